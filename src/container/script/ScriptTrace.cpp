#include "container/script/ScriptTrace.h"

namespace {
thread_local const ScriptTraceOptions* tSelection = nullptr;
}  // namespace

ScriptTraceOptions::~ScriptTraceOptions() {
  // "-all" empties the name list, which frees its nodes.
  traceParseOptions(&options_, "-all");
}

int32_t ScriptTraceOptions::nameCount() const {
  int32_t n = 0;
  for (const TraceNameNode* node = options_.names; node != nullptr; node = node->next) ++n;
  return n;
}

int ScriptTraceOptions::apply(const char* optionText) {
  TRACE_SCOPE("ScriptTraceOptions::apply");
  if (optionText == nullptr) return 0;
  options_.mode = kTraceByList;
  traceParseOptions(&options_, optionText);
  active_ = true;
  if (nameCount() > kMaxNames) {
    traceParseOptions(&options_, "-all");
    return TRACE_ERROR("too many trace options");
  }
  return 0;
}

bool ScriptTraceOptions::selects(const char* function) const {
  return active_ && traceNameSelected(&options_, function);
}

ScriptTraceSelection::ScriptTraceSelection(const ScriptTraceOptions* options) noexcept : previous_(tSelection) {
  tSelection = options;
}

ScriptTraceSelection::~ScriptTraceSelection() { tSelection = previous_; }

bool scriptTraceEnabled(TraceScopeGuard& guard) noexcept {
  if (guard.enabled()) return true;
  const ScriptTraceOptions* selection = tSelection;
  if (selection == nullptr || !selection->active()) return false;
  TraceThreadContext* context = guard.scope.context;
  if (context == nullptr || context->dispatch == nullptr || context->dispatch->options->mode == kTraceOff)
    return false;
  return selection->selects(guard.scope.function);
}
