#include "net/OnlineChecksBound.h"

#include <algorithm>

namespace {
thread_local OnlineChecksBound::Clock::time_point tEnd = OnlineChecksBound::Clock::time_point::max();
}

OnlineChecksBound::OnlineChecksBound(int ms) : previous_(tEnd) {
  tEnd = std::min(tEnd, Clock::now() + std::chrono::milliseconds(std::max(0, ms)));
}

OnlineChecksBound::OnlineChecksBound(Clock::time_point end) : previous_(tEnd) { tEnd = std::min(tEnd, end); }

OnlineChecksBound::~OnlineChecksBound() { tEnd = previous_; }

OnlineChecksBound::Clock::time_point OnlineChecksBound::currentEnd() { return tEnd; }

bool OnlineChecksBound::passed() { return tEnd != Clock::time_point::max() && Clock::now() >= tEnd; }

OnlineChecksBound::Clock::time_point OnlineChecksBound::deadlineIn(int ms) {
  return std::min(tEnd, Clock::now() + std::chrono::milliseconds(std::max(0, ms)));
}

int OnlineChecksBound::cutMs(int ms) {
  if (tEnd == Clock::time_point::max()) return ms;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, std::min<long long>(ms, left)));
}
