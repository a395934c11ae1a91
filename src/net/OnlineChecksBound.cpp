/*
 * Keeps a deadline per thread, together with a memo of failed connects that several threads can
 * share. Constructing a bound saves the thread's current state in the object and can only move the
 * end earlier; destroying it puts the saved state back, so bounds must end in reverse order on the
 * thread that made them. A worker joins by constructing its own bound from carried(), which shares
 * the memo.
 */
#include "net/OnlineChecksBound.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "net/ServiceError.h"

struct OnlineChecksBound::Unreachable {
  std::mutex mutex;
  std::map<std::string, RefPtr<ServiceError>> errors;
};

namespace {
thread_local OnlineChecksBound::Carried tBound;
}

OnlineChecksBound::OnlineChecksBound(int ms) : previous_(tBound) {
  tBound.end = std::min(tBound.end, Clock::now() + std::chrono::milliseconds(std::max(0, ms)));
  if (!tBound.unreachable) tBound.unreachable = std::make_shared<Unreachable>();
}

OnlineChecksBound::OnlineChecksBound(const Carried& from) : previous_(tBound) {
  tBound.end = std::min(tBound.end, from.end);
  if (from.unreachable) tBound.unreachable = from.unreachable;
}

OnlineChecksBound::~OnlineChecksBound() { tBound = previous_; }

OnlineChecksBound::Carried OnlineChecksBound::carried() { return tBound; }

OnlineChecksBound::Clock::time_point OnlineChecksBound::currentEnd() { return tBound.end; }

bool OnlineChecksBound::passed() { return tBound.end != Clock::time_point::max() && Clock::now() >= tBound.end; }

OnlineChecksBound::Clock::time_point OnlineChecksBound::deadlineIn(int ms) {
  return std::min(tBound.end, Clock::now() + std::chrono::milliseconds(std::max(0, ms)));
}

// With 5000 asked and 1200 ms left the result is 1200; once the end has passed, the negative
// remainder becomes 0.
int OnlineChecksBound::cutMs(int ms) {
  if (tBound.end == Clock::time_point::max()) return ms;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tBound.end - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, std::min<long long>(ms, left)));
}

RefPtr<ServiceError> OnlineChecksBound::unreachable(const std::string& target) {
  Unreachable* memo = tBound.unreachable.get();
  if (memo == nullptr) return RefPtr<ServiceError>();
  std::lock_guard<std::mutex> lock(memo->mutex);
  auto found = memo->errors.find(target);
  return found == memo->errors.end() ? RefPtr<ServiceError>() : found->second;
}

void OnlineChecksBound::markUnreachable(const std::string& target, const RefPtr<ServiceError>& error) {
  Unreachable* memo = tBound.unreachable.get();
  if (memo == nullptr || !error) return;
  std::lock_guard<std::mutex> lock(memo->mutex);
  // emplace keeps the first error recorded for a target and drops later ones.
  memo->errors.emplace(target, error);
}
