#include "core/Trace.h"

// Placeholder until the ErrorInfo chain lands: the thread has no chain yet.
void traceReleaseErrorRoot(TraceThreadContext* context) noexcept { context->errorRoot = nullptr; }
