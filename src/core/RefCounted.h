#pragma once
// Intrusive reference counting. A new object (a copy included) starts at 0;
// the release that leaves the count below 1 deletes it (through releaseRef
// or RefPtr). The count is atomic, so handles may move between threads.
#include <atomic>
#include <cstdint>
#include <utility>

class RefCounted {
 public:
  RefCounted() noexcept : count_(0) {}
  RefCounted(const RefCounted&) noexcept : count_(0) {}
  RefCounted& operator=(const RefCounted&) noexcept { return *this; }
  virtual ~RefCounted() = default;

  virtual void addRef() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  // Never deletes; the caller decides on the returned count.
  virtual int32_t release() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t refCount() const noexcept { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> count_;
};

// Releases p and deletes it when the count falls below 1; null gives 0.
inline int32_t releaseRef(RefCounted* p) noexcept {
  if (p == nullptr) return 0;
  int32_t count = p->release();
  if (count < 1) delete p;
  return count;
}

// Holds one reference of its object.
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  RefPtr(T* p) noexcept : p_(p) {
    if (p_ != nullptr) p_->addRef();
  }
  RefPtr(const RefPtr& other) noexcept : p_(other.p_) {
    if (p_ != nullptr) p_->addRef();
  }
  RefPtr(RefPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <class U>
  RefPtr(const RefPtr<U>& other) noexcept : p_(other.get()) {
    if (p_ != nullptr) p_->addRef();
  }
  ~RefPtr() { releaseRef(p_); }

  RefPtr& operator=(T* p) noexcept {
    if (p == p_) return *this;
    if (p != nullptr) p->addRef();
    T* old = p_;
    p_ = p;
    releaseRef(old);
    return *this;
  }
  RefPtr& operator=(const RefPtr& other) noexcept {
    if (this == &other) return *this;
    return *this = other.p_;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      T* old = p_;
      p_ = other.p_;
      other.p_ = nullptr;
      releaseRef(old);
    }
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool isNull() const noexcept { return p_ == nullptr; }
  void reset() noexcept { *this = static_cast<T*>(nullptr); }

  friend bool operator==(const RefPtr& a, const RefPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const RefPtr& a, const T* b) noexcept { return a.p_ == b; }
  friend bool operator==(const RefPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};
