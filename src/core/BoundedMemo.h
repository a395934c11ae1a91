#pragma once
// Results of a pure function by the bytes of its inputs, the last Capacity
// of them (the oldest goes first). The key holds every input in full, so a
// hit is never another input's result. Safe for several threads.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

// Appends one input to a memo key, behind its length, so that the parts of
// two keys never run into each other.
template <class Bytes>
void appendMemoKeyPart(std::string& key, const Bytes& part) {
  size_t n = part.size();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  // In one copy (iterators of unsigned bytes would go one by one).
  key.append(reinterpret_cast<const char*>(part.data()), n * sizeof *part.data());
}

template <class Value, size_t Capacity>
class BoundedMemo {
 public:
  bool find(const std::string& key, Value& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    out = it->second;
    return true;
  }

  void add(std::string key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = entries_.insert_or_assign(std::move(key), std::move(value));
    if (!added) return;
    order_.push_back(&it->first);
    if (order_.size() > Capacity) {
      // By its position: the key to find it by lives in the entry itself.
      entries_.erase(entries_.find(*order_.front()));
      order_.pop_front();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Value> entries_;
  // The keys in the order they came; an unordered_map's keys stay in place.
  std::deque<const std::string*> order_;
};
