#include "net/EscapeQuery.h"

#include <atomic>

namespace {
std::atomic<EscapeQueryIfc*> gEscapeQuery{nullptr};
}

void setEscapeQuery(EscapeQueryIfc* query) noexcept { gEscapeQuery.store(query, std::memory_order_release); }

bool netShouldEscape() {
  EscapeQueryIfc* query = gEscapeQuery.load(std::memory_order_acquire);
  return query != nullptr && query->shouldEscape();
}
