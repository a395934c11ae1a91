#pragma once
// Elapsed milliseconds on the monotonic clock.
#include <chrono>
#include <cstdint>

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  // Restarts; true.
  bool queryCounter() {
    start_ = std::chrono::steady_clock::now();
    return true;
  }
  // Milliseconds since the start, truncated to 32 bits.
  int32_t elapsedMs() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
  }

 private:
  std::chrono::steady_clock::time_point start_;
};
