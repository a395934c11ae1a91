#include "core/Exceptions.h"

#include <cstdint>
#include <cstdio>

#include "core/ErrorInfo.h"
#include "core/Trace.h"

BaseException::BaseException(std::string message) : message_(std::move(message)) {}

BaseException::~BaseException() = default;

namespace {

std::string indexMessage(int index, int size) {
  char text[64];
  std::snprintf(text, sizeof text, "IndexExcepiton [%d,%d]", index, size);
  return text;
}

}  // namespace

IndexException::IndexException(int index, int size, const char* /*location*/)
    : BaseException(indexMessage(index, size)) {}

EscapeException::EscapeException() {
  TRACE_SCOPE("EscapeException::EscapeException");
  TRACE("Construct new EscapeException %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  TRACE("%s", traceGetError());
}

EscapeException::EscapeException(const EscapeException& other) noexcept : std::exception(other) {}

std::atomic<bool> OperatorException::enabled{false};

OperatorException::~OperatorException() = default;

void OperatorException::throwOE() {
  TRACE_SCOPE("OperatorException::throwOE");
  bool on = enabled.load();
  TRACE("enabled=%s, @%s", on ? "true" : "false", traceScopeChain());
  if (traceNoError()) new FormlessError(false, "Unspecified problem in operator-implementation");
  if (on) throw OperatorException();
}

OperatorExceptionManager::OperatorExceptionManager(bool enable) : previous_(OperatorException::enabled.exchange(enable)) {
  TRACE_SCOPE("OperatorExceptionManager::OperatorExceptionManager");
  TRACE("OperatorException::enabled=%s", enable ? "true" : "false");
}

OperatorExceptionManager::~OperatorExceptionManager() { OperatorException::enabled.store(previous_); }
