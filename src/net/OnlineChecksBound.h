#pragma once
// One bound for all online checks of one verification (OCSP, CRL download,
// LDAP, directory service). The verification opens it; it holds on the
// thread that opened it and on the progress workers that thread hands
// network work to. Once it has passed, every network wait there ends as on
// an abort, and each service's own deadline is cut to what is left.
//
// The outermost bound also remembers the services its checks could not
// connect to, so that the later checks of the same verification (the next
// signer's, asking the same responder) answer at once with the same error.
#include <chrono>
#include <memory>
#include <string>

#include "core/RefCounted.h"

class ServiceError;

class OnlineChecksBound {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kDefaultMs = 60000;
  struct Unreachable;
  // What a worker takes over from the thread that hands it work.
  struct Carried {
    Clock::time_point end = Clock::time_point::max();
    std::shared_ptr<Unreachable> unreachable;
  };

  // From now on, at most ms (nested bounds: the earlier end holds).
  explicit OnlineChecksBound(int ms = kDefaultMs);
  // Carries a bound to another thread: carried() there.
  explicit OnlineChecksBound(const Carried& from);
  ~OnlineChecksBound();
  OnlineChecksBound(const OnlineChecksBound&) = delete;
  OnlineChecksBound& operator=(const OnlineChecksBound&) = delete;

  static Carried carried();
  // The end of the calling thread's bound, Clock::time_point::max() without one.
  static Clock::time_point currentEnd();
  static bool passed();
  // A service's deadline of ms from now, cut to the bound.
  static Clock::time_point deadlineIn(int ms);
  // ms, or the milliseconds left of the bound when fewer (at least 0).
  static int cutMs(int ms);

  // The error of a service (its connect target) that could not be connected
  // to under the current bound; null when none is known or without a bound.
  static RefPtr<ServiceError> unreachable(const std::string& target);
  static void markUnreachable(const std::string& target, const RefPtr<ServiceError>& error);

 private:
  Carried previous_;
};
