#pragma once
// Trace lines of a script run. A script's "trace" operator selects lines of
// its own run only: the selection lives in the run and is consulted beside
// the process-wide options, which a script never changes. When tracing is
// switched off for the process, a script turns nothing on.
#include "core/Trace.h"

// The options a script gave; inactive until its first "trace".
class ScriptTraceOptions {
 public:
  ScriptTraceOptions() = default;
  ~ScriptTraceOptions();
  ScriptTraceOptions(const ScriptTraceOptions&) = delete;
  ScriptTraceOptions& operator=(const ScriptTraceOptions&) = delete;

  // Applies an option text as traceParseOptions does. -1 with "too many
  // trace options" when the run's name list would pass its bound.
  int apply(const char* optionText);
  bool active() const { return active_; }
  bool selects(const char* function) const;
  int32_t nameCount() const;

  static constexpr int32_t kMaxNames = 1024;

 private:
  TraceOptions options_{};
  bool active_ = false;
};

// Makes the options the calling thread's script selection while it lives.
class ScriptTraceSelection {
 public:
  explicit ScriptTraceSelection(const ScriptTraceOptions* options) noexcept;
  ~ScriptTraceSelection();
  ScriptTraceSelection(const ScriptTraceSelection&) = delete;
  ScriptTraceSelection& operator=(const ScriptTraceSelection&) = delete;

 private:
  const ScriptTraceOptions* previous_;
};

// The scope writes its lines: the process selects it, or the running
// script does while process tracing is not off.
bool scriptTraceEnabled(TraceScopeGuard& guard) noexcept;

#define PS_TRACE(...)                                                 \
  do {                                                                \
    traceScope_.setLine(__LINE__);                                    \
    if (scriptTraceEnabled(traceScope_)) traceWriteLine(&traceScope_.scope, __VA_ARGS__); \
  } while (0)
