#pragma once
// A catalog block handed over by the loader and parsed on its first use.
// The first use may come from several threads at once: one parses, the
// others wait for it; afterwards a use costs one atomic load.
#include <atomic>
#include <mutex>
#include <string>

class PendingBlock {
 public:
  // Replaces what is pending; the next use parses text.
  void set(std::u16string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    state_.store(kPending, std::memory_order_release);
  }

  // An explicit load came first: what was pending is not parsed any more.
  // A no-op while the pending text is being parsed (that parse is the load).
  void drop() noexcept {
    int expected = kPending;
    state_.compare_exchange_strong(expected, kNone, std::memory_order_acq_rel);
  }

  // True while a text waits for its parse (or is being parsed).
  bool pending() const noexcept { return state_.load(std::memory_order_acquire) != kNone; }

  // Calls parse(text) once for the pending text; returns after that call
  // ended, whichever thread made it.
  template <class Parse>
  void parseOnce(Parse&& parse) {
    if (!pending()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load(std::memory_order_relaxed) != kPending) return;
    state_.store(kParsing, std::memory_order_relaxed);
    struct Done {
      std::atomic<int>& state;
      ~Done() { state.store(kNone, std::memory_order_release); }
    } done{state_};
    std::u16string text = std::move(text_);
    text_ = std::u16string();
    parse(text);
  }

 private:
  enum : int { kNone, kPending, kParsing };
  std::atomic<int> state_{kNone};
  std::mutex mutex_;
  std::u16string text_;
};
