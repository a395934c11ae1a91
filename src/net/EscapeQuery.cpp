#include "net/EscapeQuery.h"

#include <atomic>

#include "core/ThreadQR04.h"
#include "net/OnlineChecksBound.h"

namespace {
std::atomic<EscapeQueryIfc*> gEscapeQuery{nullptr};
}

void setEscapeQuery(EscapeQueryIfc* query) noexcept { gEscapeQuery.store(query, std::memory_order_release); }

bool netShouldEscape() {
  // A worker asked to stop ends its network work as on an abort.
  if (ThreadQR04::currentStopRequested()) return true;
  // So does the bound of the verification's online checks, once passed.
  if (OnlineChecksBound::passed()) return true;
  EscapeQueryIfc* query = gEscapeQuery.load(std::memory_order_acquire);
  return query != nullptr && query->shouldEscape();
}

ScopedEscapeQuery::ScopedEscapeQuery(EscapeQueryIfc* query) noexcept
    : previous_(gEscapeQuery.exchange(query, std::memory_order_acq_rel)) {}

ScopedEscapeQuery::~ScopedEscapeQuery() { gEscapeQuery.store(previous_, std::memory_order_release); }
