#pragma once
// Trace by the keywords of options while it lives; afterwards every keyword
// off and the trace off.
#include "core/Trace.h"

struct TraceOptionsGuard {
  explicit TraceOptionsGuard(const char* options) {
    traceSetMode(kTraceByList);
    traceSetOptions(options);
  }
  ~TraceOptionsGuard() {
    traceSetOptions("-all");
    traceSetMode(kTraceOff);
  }
  TraceOptionsGuard(const TraceOptionsGuard&) = delete;
  TraceOptionsGuard& operator=(const TraceOptionsGuard&) = delete;
};
