#pragma once
// The least rate of a transfer, besides its deadline: a window of
// kWindowMs in which fewer than kBytesPerSecond per second arrived (silence
// included) ends the transfer as "too slow". A peer that sends one byte a
// second is cut after one window, whatever deadline the caller gave.
#include <chrono>
#include <cstddef>
#include <cstdint>

class LowSpeedLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int64_t kBytesPerSecond = 1024;
  static constexpr int kWindowMs = 5000;

  explicit LowSpeedLimit(Clock::time_point start = Clock::now()) noexcept : windowStart_(start) {}

  void add(size_t bytes) noexcept { inWindow_ += static_cast<int64_t>(bytes); }
  // The end of the current window: no wait goes past it unchecked.
  Clock::time_point windowEnd() const noexcept { return windowStart_ + std::chrono::milliseconds(kWindowMs); }
  // True once a whole window brought too few bytes; a window that brought
  // enough is followed by the next one.
  bool tooSlow(Clock::time_point now = Clock::now()) noexcept {
    if (now < windowEnd()) return false;
    if (inWindow_ * 1000 < kBytesPerSecond * kWindowMs) return true;
    windowStart_ = now;
    inWindow_ = 0;
    return false;
  }

 private:
  Clock::time_point windowStart_;
  int64_t inWindow_ = 0;
};
