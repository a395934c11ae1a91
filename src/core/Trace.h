#pragma once
// Trace scopes, trace output and the thread's error text.
//
// Every function opens its scope with TRACE_SCOPE("Class::method") at its
// head. The scopes of a thread form a chain that error texts record as
// "where"; trace lines are written when the process-wide options select the
// scope. Trace and error calls take the source line from their call site;
// TRACE_LINE() records the current line before a call that can fail.
//
// The records below are shared with a host that installs its own control,
// so their fields keep this order.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <string>

#include "platform/ThreadLocal.h"

struct TraceScope;
struct TraceSink;
struct TraceThreadContext;
class ErrorInfo;

using TraceErrorHandler = int32_t (*)(TraceScope* scope, char* message);
using TracePrintFunction = void (*)(TraceSink* sink, const char* format, va_list args);

struct TraceNameNode {
  TraceNameNode* next;
  char* name;
};

struct TraceOptions {
  int32_t mode;       // 2 off, 1 everything, 0 by the name list
  uint32_t flags;     // bit 0 "multiprocess", bit 1 "nolf", bit 2 "nohdr"
  uint8_t listSense;  // 0: the list selects; 1: the list excludes
  char dirName[128];
  TraceNameNode* names;
};

enum : int32_t { kTraceByList = 0, kTraceAll = 1, kTraceOff = 2 };
enum : uint32_t { kTraceMultiprocess = 1u, kTraceNoLf = 2u, kTraceNoHeader = 4u };

struct TraceSink {
  TraceSink* next;
  const char* name;
  int32_t kind;
  int32_t muted;
  int32_t classMask;
  FILE* stream;
  TracePrintFunction print;
};

// Handler, options and sink list: every thread context points here.
struct TraceDispatch {
  TraceErrorHandler errorHandler;
  TraceOptions* options;
  TraceSink* sinks;
};

struct TraceControl {
  uint32_t tlsSlot;
  TraceDispatch dispatch;
  uint32_t reserved[11];
  TraceSink* ownSink;
  TraceOptions ownOptions;
  int32_t nextThreadNumber;
};

// Attribute-value pair list node (error tags, script dictionaries).
struct AvpNode {
  AvpNode* next;
  char* name;
  void* value;
};

struct TraceKeyword {
  TraceKeyword* next;
  const char* name;
};

enum : int32_t { kErrorTextSize = 4096 };

struct TraceThreadContext {
  char* errorText;
  int32_t errorTextSize;
  AvpNode* errorTags;
  ErrorInfo* errorRoot;
  int32_t newStyle;
  char errorBuffer[kErrorTextSize];
  int32_t threadNumber;
  int32_t mutexLocks;
  TraceScope* current;
  TraceDispatch* dispatch;
};

struct TraceScope {
  const char* function;
  TraceKeyword* keywords;
  int32_t reserved0;
  TraceScope* parent;
  int32_t line;
  char reserved[128];
  TraceThreadContext* context;
};

// Releases the thread's ErrorInfo chain when its context ends (ErrorInfo.cpp).
void traceReleaseErrorRoot(TraceThreadContext* context) noexcept;

// ---- scopes ---------------------------------------------------------------

bool traceEnableTest(TraceScope* scope, const char* name) noexcept;

// Opens a scope under the thread's current one (creating the thread's context
// for its outermost scope) and closes it on every way out.
TraceControl* traceControl() noexcept;
extern std::atomic<TraceControl*> gTraceControl;

// The context that the library made for the calling thread, so that a
// scope needs no slot look-up. It stays with the thread between its
// outermost scopes, reset and idle (no current scope), and goes when the
// thread ends. A replaced control lives on while contexts of other threads
// use it; the caller's own context moves to the new control.
extern __thread TraceThreadContext* gTraceThreadContext __attribute__((tls_model("initial-exec")));
// The own control of the thread's context while that may be kept idle; null
// for none or a context under a host's control.
extern __thread TraceControl* gTraceIdleControl __attribute__((tls_model("initial-exec")));
// The control's next thread number (for the context's trace lines).
int32_t traceNextThreadNumber(TraceThreadContext* context) noexcept;

class TraceScopeGuard {
 public:
  // Inline: opening and closing a child scope is a few loads and stores. The
  // outermost scope of a context the library made is the one without parent.
  TraceScopeGuard(const char* function, int line) noexcept {
    scope.function = function;
    scope.keywords = nullptr;
    scope.line = line;
    TraceThreadContext* context = gTraceThreadContext;
    scope.context = context;
    if (context != nullptr) [[likely]] {
      TraceScope* current = context->current;
      if (current != nullptr) [[likely]] {
        scope.parent = current;
        context->current = &scope;
        return;
      }
      // The thread's idle context under the installed control: reused, with
      // a thread number of its own, drawn at the first line when tracing is off.
      if (gTraceIdleControl != nullptr && gTraceIdleControl == gTraceControl.load(std::memory_order_acquire))
          [[likely]] {
        scope.parent = nullptr;
        context->threadNumber =
            context->dispatch->options->mode != kTraceOff ? traceNextThreadNumber(context) : -1;
        context->current = &scope;
        return;
      }
    }
    openOutermost();
  }
  ~TraceScopeGuard() {
    if (scope.keywords != nullptr) dropKeywords();
    if (scope.context == nullptr) return;
    scope.context->current = scope.parent;
    if (scope.parent == nullptr) [[unlikely]] closeOutermost();
  }
  TraceScopeGuard(const TraceScopeGuard&) = delete;
  TraceScopeGuard& operator=(const TraceScopeGuard&) = delete;

  // The cheap test that every trace call makes first.
  bool enabled() noexcept {
    if (scope.keywords == nullptr &&
        (scope.context == nullptr || scope.context->dispatch->options->mode == kTraceOff))
      return false;
    return traceEnableTest(&scope, scope.function);
  }
  void setLine(int line) noexcept { scope.line = line; }

  TraceScope scope;

 private:
  void openOutermost() noexcept;
  void closeOutermost() noexcept;
  void dropKeywords() noexcept;
};

// While one lives, nothing the calling thread does is traced: for work on
// secrets whose helpers trace what they read.
class TraceQuietGuard {
 public:
  TraceQuietGuard() noexcept;
  ~TraceQuietGuard();
  TraceQuietGuard(const TraceQuietGuard&) = delete;
  TraceQuietGuard& operator=(const TraceQuietGuard&) = delete;
};

// The innermost open scope of the calling thread, or null.
TraceScope* traceCurrentScope() noexcept;

#define TRACE_SCOPE(name) TraceScopeGuard traceScope_((name), __LINE__)
#define TRACE_LINE() traceScope_.setLine(__LINE__)
#define TRACE(...)                                                   \
  do {                                                               \
    traceScope_.setLine(__LINE__);                                   \
    if (traceScope_.enabled()) traceWriteLine(&traceScope_.scope, __VA_ARGS__); \
  } while (0)
#define TRACE_HEX(bytes, length)                                     \
  do {                                                               \
    traceScope_.setLine(__LINE__);                                   \
    if (traceScope_.enabled()) traceWriteHexDump(&traceScope_.scope, (bytes), (length)); \
  } while (0)
// Reports a failure; the value is the handler's result (-1 by default).
#define TRACE_ERROR(...) (traceScope_.setLine(__LINE__), traceSetError(__VA_ARGS__))
// Attaches a keyword for the scope's next enable test.
#define TRACE_KEYWORD(name) \
  (traceScope_.scope.keywords = newTraceKeyword((name), traceScope_.scope.keywords))

// ---- enable tests -----------------------------------------------------------

bool traceIsOn() noexcept;                   // current scope, its function name
bool traceIsOnFor(const char* name) noexcept;  // current scope, the given name
bool traceKeywordsSelected() noexcept;       // the current scope's keywords alone
bool traceNameSelected(const TraceOptions* options, const char* name) noexcept;

// ---- output ---------------------------------------------------------------

void tracePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceVPrintf(const char* format, va_list args);
void traceScopePrintf(TraceScope* scope, const char* format, ...) __attribute__((format(printf, 2, 3)));
void traceScopeVPrintf(TraceScope* scope, const char* format, va_list args);
void traceHexDump(const void* bytes, int32_t length);
// Write without the enable test, for callers that just made it.
void traceWriteLine(TraceScope* scope, const char* format, ...) __attribute__((format(printf, 2, 3)));
void traceWriteHexDump(TraceScope* scope, const void* bytes, int32_t length);
void traceScopeHexDump(TraceScope* scope, const void* bytes, int32_t length);
// One dump line; the text stays valid until the thread's next call.
const char* formatHexDumpLine(const unsigned char** cursor, int32_t* remaining, bool advance) noexcept;

void sinkPrintf(TraceSink* first, int32_t outputClass, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void sinkVPrintf(TraceSink* first, int32_t outputClass, const char* format, va_list args);

// 0 when the text fitted, 1 when it was cut (ending in "..."), -1 when cut and
// the region is shorter than 4 bytes (checked form only).
int formatBounded(char* buffer, size_t size, bool unchecked, const char* format, va_list args) noexcept;
int formatBoundedF(char* buffer, size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// ---- configuration ----------------------------------------------------------

// traceControl(): the control in use, created on first use (declared above).
void traceSetStream(FILE* stream) noexcept;
int setTraceFile(const char* fileName, const char* mode, std::string* errorText);
void traceSetOptions(const char* optionText) noexcept;
void traceParseOptions(TraceOptions* options, const char* optionText) noexcept;
int32_t traceSetMode(int32_t mode) noexcept;
int traceSetDirName(const char* dirName);
const char* traceGetDirName() noexcept;
void traceReplaceControl(TraceControl* control) noexcept;

// ---- error text -------------------------------------------------------------

int traceSetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int traceScopeSetError(TraceScope* scope, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t traceDefaultErrorHandler(TraceScope* scope, char* message);
void traceClearError() noexcept;
const char* traceGetError() noexcept;
void tracePrintError();
bool traceNoError() noexcept;
bool traceIsOldStyleError() noexcept;
char* traceFormatScopeChain(TraceScope* scope, char* buffer, size_t size) noexcept;
const char* traceScopeChain() noexcept;  // per-thread 512-byte text

// ---- error tags and attribute-value lists -----------------------------------

int traceAddErrorTag(const char* tag);
bool traceHasErrorTag(const char* tag) noexcept;

struct AvpAtom {
  int32_t words[4];  // words[0] == 5: a name without value
};
int atomAvp(const char* name, AvpNode** head);
void avpPush(AvpNode** head, AvpNode* node) noexcept;
void* avpFind(AvpNode* list, const char* name) noexcept;
AvpNode* avpRemove(AvpNode** head, const char* name) noexcept;
void avpFreeList(AvpNode** head) noexcept;

// ---- trace keywords ---------------------------------------------------------

TraceKeyword* newTraceKeyword(const char* name, TraceKeyword* next) noexcept;

// ---- allocation with error report -------------------------------------------

void* eMalloc(size_t size);
void* eCalloc(size_t count, size_t size);
void* eRealloc(void* block, size_t size);
char* eStrdup(const char* text);
