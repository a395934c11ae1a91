#pragma once
// One bound for all online checks of one verification (OCSP, CRL download,
// LDAP, directory service). The verification opens it; it holds on the
// thread that opened it and on the progress workers that thread hands
// network work to. Once it has passed, every network wait there ends as on
// an abort, and each service's own deadline is cut to what is left.
#include <chrono>

class OnlineChecksBound {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kDefaultMs = 60000;

  // From now on, at most ms (nested bounds: the earlier end holds).
  explicit OnlineChecksBound(int ms = kDefaultMs);
  // Carries a bound to another thread: the end of currentEnd() there.
  explicit OnlineChecksBound(Clock::time_point end);
  ~OnlineChecksBound();
  OnlineChecksBound(const OnlineChecksBound&) = delete;
  OnlineChecksBound& operator=(const OnlineChecksBound&) = delete;

  // The end of the calling thread's bound, Clock::time_point::max() without one.
  static Clock::time_point currentEnd();
  static bool passed();
  // A service's deadline of ms from now, cut to the bound.
  static Clock::time_point deadlineIn(int ms);
  // ms, or the milliseconds left of the bound when fewer (at least 0).
  static int cutMs(int ms);

 private:
  Clock::time_point previous_;
};
