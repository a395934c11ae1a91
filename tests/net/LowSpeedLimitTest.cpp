/*
 * Feeds LowSpeedLimit byte arrivals at made-up times and checks when it reports a transfer as too
 * slow, with no socket and no sleeping.
 */
#include "net/LowSpeedLimit.h"

#include <gtest/gtest.h>

namespace {

using Clock = LowSpeedLimit::Clock;
using std::chrono::milliseconds;

// Bytes at a time (ms after the start).
struct Arrival {
  int ms;
  size_t bytes;
};

TEST(LowSpeedLimitTest, AWindowUnderTheLeastRateIsTooSlow) {
  // This is the lowest count that still passes a window, so the rows test it and one byte less.
  const size_t enough = static_cast<size_t>(LowSpeedLimit::kBytesPerSecond * LowSpeedLimit::kWindowMs / 1000);
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    int at;
    bool tooSlow;
  } cases[] = {
      {"silence within the first window", {}, LowSpeedLimit::kWindowMs - 1, false},
      {"silence for a window", {}, LowSpeedLimit::kWindowMs, true},
      {"one byte a second", {{1000, 1}, {2000, 1}, {3000, 1}, {4000, 1}}, LowSpeedLimit::kWindowMs, true},
      {"one byte short", {{100, enough - 1}}, LowSpeedLimit::kWindowMs, true},
      {"just enough", {{4900, enough}}, LowSpeedLimit::kWindowMs, false},
      {"enough, then silence for a window", {{100, enough}}, 2 * LowSpeedLimit::kWindowMs, true},
      {"enough in each window", {{100, enough}, {LowSpeedLimit::kWindowMs + 100, enough}},
       2 * LowSpeedLimit::kWindowMs - 50, false},
  };
  for (const Case& c : cases) {
    Clock::time_point start = Clock::now();
    LowSpeedLimit limit(start);
    // Judged every 50 ms, as a socket's waits are cut at the window's end.
    bool slow = false;
    size_t next = 0;
    // Stops at the first slow verdict, so a row expecting false must pass at each step up to its
    // time.
    for (int ms = 0; ms <= c.at && !slow; ms += 50) {
      // Bytes due at this step count before the verdict; arrivals must be listed in time order.
      for (; next < c.arrivals.size() && c.arrivals[next].ms <= ms; ++next) limit.add(c.arrivals[next].bytes);
      slow = limit.tooSlow(start + milliseconds(ms));
    }
    EXPECT_EQ(slow, c.tooSlow) << c.name;
    EXPECT_GT(limit.windowEnd(), start) << c.name;
  }
}

}  // namespace
