/*
 * Keeps a chain of open scopes per thread and uses it to write trace lines, hold error text and
 * carry error tags. A control, made on first use or installed by a host, holds the options, the
 * sinks and a thread-local slot; a thread's context points at the control's dispatch part, from
 * which the control is found again by offset. The outermost scope takes or makes the context, and
 * closing it leaves the context idle for reuse or frees it. Trace text passes from a scope through
 * the enable test into a line buffer and on to the sinks, while errors go to the control's error
 * handler. One mutex guards the making and replacing of controls and the count of contexts that
 * keeps a replaced control alive.
 */
#include "core/Trace.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/PrivateFile.h"
#include "platform/ThreadLocal.h"

// Stored with release once the control is filled in and loaded with acquire, so the path without
// the lock in traceControl sees a complete control.
std::atomic<TraceControl*> gTraceControl{nullptr};
// The context this thread made for itself, open or idle. A context found in a host's slot is not
// cached here, and closeOutermost tells the two apart by that.
__thread TraceThreadContext* gTraceThreadContext __attribute__((tls_model("initial-exec"))) = nullptr;
// The control under which this thread's context may stay idle. Null makes closeOutermost free the
// context instead; that is the case under a host's control and after the thread's reaper has run.
__thread TraceControl* gTraceIdleControl __attribute__((tls_model("initial-exec"))) = nullptr;
// Set when the thread's idle context went at thread or process end: scopes
// opened after that (by later destructors) free their context again.
static __thread bool tContextsReaped __attribute__((tls_model("initial-exec"))) = false;

// A context stores the address of the dispatch member inside its control, so stepping back by that
// member's offset gives the control. This holds as long as dispatch points into a TraceControl and
// not at a separate copy.
int32_t traceNextThreadNumber(TraceThreadContext* context) noexcept {
  TraceControl* control = reinterpret_cast<TraceControl*>(reinterpret_cast<char*>(context->dispatch) -
                                                          offsetof(TraceControl, dispatch));
  // Answers the value before the addition, so a new control hands out 0, 1, 2. Relaxed order is
  // enough because the numbers only have to differ; they order no other data.
  return __atomic_fetch_add(&control->nextThreadNumber, 1, __ATOMIC_RELAXED);
}

namespace {

// A control this library made. Thread contexts point into it, so a replaced
// one lives on until the last context that uses it has closed.
struct OwnControl {
  TraceControl control;  // first: an OwnControl* is its TraceControl*
  // Contexts that point into this control, open or idle. Changed with gControlMutex held.
  int32_t contexts;
  // Set when the control was replaced. Retired with no contexts left means it can be freed.
  bool retired;
  OwnControl* next;
};

// Guards the installed control's creation and replacement and the list of
// own controls with their context counts.
std::mutex gControlMutex;
// Holds the controls from createControl and no others, so absence from this list marks a control
// as the host's, which is neither counted nor freed here.
OwnControl* gOwnControls = nullptr;

constexpr size_t kLineSize = 4095;

void streamPrinter(TraceSink* sink, const char* format, va_list args) {
  if (sink->stream != nullptr) std::vfprintf(sink->stream, format, args);
}

// Called with gControlMutex held.
TraceControl* createControl() noexcept {
  // The zeroed block already gives an empty name list, no flags, no contexts and retired false;
  // only the other fields are set below.
  auto* own = static_cast<OwnControl*>(std::calloc(1, sizeof(OwnControl)));
  if (own == nullptr) return nullptr;
  TraceControl* control = &own->control;
  if (!platform::tlsAllocate(&control->tlsSlot)) {
    std::free(own);
    return nullptr;
  }
  control->dispatch.errorHandler = traceDefaultErrorHandler;
  control->dispatch.options = &control->ownOptions;
  control->ownSink = static_cast<TraceSink*>(std::calloc(1, sizeof(TraceSink)));
  // Both class bits are set, so the sink takes output of class 1 and of class 2. If the sink could
  // not be allocated the control still works, with no sinks to write to.
  if (control->ownSink != nullptr) control->ownSink->classMask = 3;
  control->dispatch.sinks = control->ownSink;
  control->ownOptions.mode = kTraceOff;
  control->ownOptions.listSense = 0;
  control->nextThreadNumber = 0;
  own->next = gOwnControls;
  gOwnControls = own;
  return control;
}

void freeNameList(TraceNameNode** head) noexcept {
  TraceNameNode* node = *head;
  while (node != nullptr) {
    TraceNameNode* next = node->next;
    std::free(node->name);
    std::free(node);
    node = next;
  }
  *head = nullptr;
}

// Called with gControlMutex held.
OwnControl* findOwn(const TraceControl* control) noexcept {
  // Compares addresses and does not read through control, so a host's pointer may be asked about
  // too.
  for (OwnControl* own = gOwnControls; own != nullptr; own = own->next)
    if (&own->control == control) return own;
  return nullptr;
}

// Called with gControlMutex held; the control is unlinked and freed.
void destroyControl(OwnControl* own) noexcept {
  for (OwnControl** link = &gOwnControls; *link != nullptr; link = &(*link)->next) {
    if (*link == own) {
      *link = own->next;
      break;
    }
  }
  TraceControl* control = &own->control;
  // Sinks are freed, their streams stay open: they may be shared.
  TraceSink* sink = control->dispatch.sinks;
  // The own sink is normally in the dispatch chain, but the chain may have been changed. This flag
  // makes sure it is freed exactly once either way.
  bool ownFreed = false;
  while (sink != nullptr) {
    TraceSink* next = sink->next;
    if (sink == control->ownSink) ownFreed = true;
    std::free(sink);
    sink = next;
  }
  if (!ownFreed) std::free(control->ownSink);
  freeNameList(&control->ownOptions.names);
  platform::tlsRelease(control->tlsSlot);
  std::free(own);
}

// The control whose dispatch triple a context points at.
TraceControl* controlOf(TraceThreadContext* context) noexcept {
  return reinterpret_cast<TraceControl*>(reinterpret_cast<char*>(context->dispatch) -
                                         offsetof(TraceControl, dispatch));
}

// Neither the slot nor the context count is touched here; the caller does both under the lock. The
// error text starts out in the context's own buffer.
TraceThreadContext* createContext(TraceControl* control) noexcept {
  auto* context = static_cast<TraceThreadContext*>(std::calloc(1, sizeof(TraceThreadContext)));
  if (context == nullptr) return nullptr;
  context->errorText = context->errorBuffer;
  context->errorTextSize = kErrorTextSize;
  context->threadNumber = __atomic_fetch_add(&control->nextThreadNumber, 1, __ATOMIC_RELAXED);
  context->dispatch = &control->dispatch;
  return context;
}

// The names are not freed, as newTraceKeyword stores the caller's pointer and makes no copy.
void freeKeywords(TraceScope* scope) noexcept {
  TraceKeyword* keyword = scope->keywords;
  scope->keywords = nullptr;
  while (keyword != nullptr) {
    TraceKeyword* next = keyword->next;
    std::free(keyword);
    keyword = next;
  }
}

bool inList(const TraceOptions* options, const char* name) noexcept {
  for (const TraceNameNode* node = options->names; node != nullptr; node = node->next)
    if (std::strcmp(node->name, name) == 0) return true;
  return false;
}

// The name lies inside the option text without a terminator, hence the length. Duplicates are not
// looked for, and when memory runs out the name is left out without a report.
void appendName(TraceOptions* options, const char* name, size_t length) noexcept {
  auto* node = static_cast<TraceNameNode*>(std::calloc(1, sizeof(TraceNameNode)));
  if (node == nullptr) return;
  node->name = static_cast<char*>(std::malloc(length + 1));
  if (node->name == nullptr) {
    std::free(node);
    return;
  }
  std::memcpy(node->name, name, length);
  node->name[length] = '\0';
  TraceNameNode** tail = &options->names;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
}

// Takes out the first match only: after "foo foo -foo" one foo is still listed. A name that is not
// listed changes nothing.
void removeName(TraceOptions* options, const char* name, size_t length) noexcept {
  for (TraceNameNode** link = &options->names; *link != nullptr; link = &(*link)->next) {
    TraceNameNode* node = *link;
    if (std::strlen(node->name) == length && std::memcmp(node->name, name, length) == 0) {
      *link = node->next;
      std::free(node->name);
      std::free(node);
      return;
    }
  }
}

// Comparing the lengths first keeps memcmp inside both texts and stops a prefix from matching:
// "allx" is not "all".
bool tokenIs(const char* token, size_t length, const char* word) noexcept {
  return std::strlen(word) == length && std::memcmp(token, word, length) == 0;
}

TraceOptions* optionsInUse() noexcept { return traceControl()->dispatch.options; }

}  // namespace

// ---- control and scopes -------------------------------------------------------

namespace {

// Called with gControlMutex held: the context leaves its control's slot and
// count (the control goes when it was replaced and this was its last one)
// and is freed.
void releaseContext(TraceThreadContext* context) noexcept {
  // Must run on the thread that owns the context, since the slot calls act on the calling thread.
  // The control is worked out before anything is freed, because the way to it leads through the
  // context.
  TraceControl* control = controlOf(context);
  if (platform::tlsGet(control->tlsSlot) == context) platform::tlsSet(control->tlsSlot, nullptr);
  OwnControl* own = findOwn(control);
  // The last context of a retired control takes the control with it. For a host's control findOwn
  // answers null and nothing is counted.
  if (own != nullptr && --own->contexts == 0 && own->retired) destroyControl(own);
  std::free(context);
}

// Called with gControlMutex held.
TraceControl* installedOrNewControl() noexcept {
  TraceControl* control = gTraceControl.load(std::memory_order_acquire);
  if (control == nullptr) {
    // When creation fails null is stored and answered, so the next call simply tries again.
    control = createControl();
    gTraceControl.store(control, std::memory_order_release);
  }
  return control;
}

}  // namespace

TraceControl* traceControl() noexcept {
  TraceControl* control = gTraceControl.load(std::memory_order_acquire);
  if (control != nullptr) return control;
  // Two threads may both have seen null above; the second to get the lock finds the control of the
  // first, because installedOrNewControl loads the pointer again.
  std::lock_guard<std::mutex> lock(gControlMutex);
  return installedOrNewControl();
}

// Passing null uninstalls the control; a new one is then made at the next need, which is at once
// if the caller has an open context to move.
void traceReplaceControl(TraceControl* control) noexcept {
  std::lock_guard<std::mutex> lock(gControlMutex);
  TraceControl* old = gTraceControl.load(std::memory_order_acquire);
  if (old == control) return;
  // Stored before the caller's context is moved, so that installedOrNewControl below answers the
  // new control and not the old one.
  gTraceControl.store(control, std::memory_order_release);
  OwnControl* own = old != nullptr ? findOwn(old) : nullptr;
  // The caller's own open context goes on under the new control; the
  // contexts of other threads stay with the old one.
  TraceThreadContext* mine = gTraceThreadContext;
  if (mine != nullptr && mine->current == nullptr && own != nullptr && controlOf(mine) == old) {
    // Idle: it goes; the next scope makes one under the new control.
    gTraceThreadContext = nullptr;
    gTraceIdleControl = nullptr;
    releaseContext(mine);  // not destroyed here: retired below
  } else if (mine != nullptr && own != nullptr && controlOf(mine) == old) {
    TraceControl* next = installedOrNewControl();
    // A thread can have one context per slot. If the new control already has one for this thread,
    // the open context stays with the old control, whose count then keeps it alive.
    if (next != nullptr && platform::tlsGet(next->tlsSlot) == nullptr) {
      platform::tlsSet(old->tlsSlot, nullptr);
      platform::tlsSet(next->tlsSlot, mine);
      mine->dispatch = &next->dispatch;
      // Counted down directly, without the check for the last context, because the end of this
      // function makes that check once the control is retired.
      --own->contexts;
      OwnControl* nextOwn = findOwn(next);
      if (nextOwn != nullptr) ++nextOwn->contexts;
      gTraceIdleControl = nextOwn != nullptr && !tContextsReaped ? next : nullptr;
    }
  }
  // A host's control stays the host's; one of ours goes once no context uses it.
  if (own == nullptr) return;
  // With open contexts on two threads the count is 2; moving the caller's leaves 1, so the control
  // lives on until the other thread's releaseContext brings it to 0.
  own->retired = true;
  if (own->contexts == 0) destroyControl(own);
}

namespace {

// Frees the thread's idle context when the thread ends.
struct IdleContextReaper {
  // Empty on purpose: using the thread_local object is what constructs it and registers its
  // destructor for this thread.
  void arm() noexcept {}
  ~IdleContextReaper() {
    // Set before anything else, so that a context made by a later destructor is freed at its
    // close, as no reaper will run for it.
    tContextsReaped = true;
    gTraceIdleControl = nullptr;
    TraceThreadContext* context = gTraceThreadContext;
    // A context with an open scope is left alone. With gTraceIdleControl now null, closing its
    // outermost scope frees it.
    if (context == nullptr || context->current != nullptr) return;
    gTraceThreadContext = nullptr;
    std::lock_guard<std::mutex> lock(gControlMutex);
    releaseContext(context);
  }
};
thread_local IdleContextReaper tIdleContextReaper;

}  // namespace

void TraceScopeGuard::openOutermost() noexcept {
  scope.parent = nullptr;
  // The inline part reused an idle context of the installed control; here
  // one is made, or the idle one of a replaced control goes.
  TraceThreadContext* idle = gTraceThreadContext;
  // Stays null on the early returns below. A scope without context is inert: the enable test
  // answers false and nothing is written for it.
  scope.context = nullptr;
  std::lock_guard<std::mutex> lock(gControlMutex);
  if (idle != nullptr) {
    // Idle under a control that was replaced since.
    gTraceThreadContext = nullptr;
    // If this was the last context of a retired control, the control is destroyed here as well.
    releaseContext(idle);
  }
  TraceControl* control = installedOrNewControl();
  if (control == nullptr) return;
  // A host may have put its own context into the slot of its control, which is why the slot is
  // asked before a context is made.
  auto* context = static_cast<TraceThreadContext*>(platform::tlsGet(control->tlsSlot));
  if (context == nullptr) {
    context = createContext(control);
    if (context == nullptr) return;
    platform::tlsSet(control->tlsSlot, context);
    OwnControl* own = findOwn(control);
    if (own != nullptr) ++own->contexts;
    gTraceThreadContext = context;
    gTraceIdleControl = own != nullptr && !tContextsReaped ? control : nullptr;
    // Not armed again after the reaper ran, because the object has already been destroyed by then.
    if (!tContextsReaped) tIdleContextReaper.arm();
  } else {
    // A host's context: chained onto, never cached (the host ends it).
    scope.parent = context->current;
  }
  scope.context = context;
  context->current = &scope;
}

void TraceScopeGuard::dropKeywords() noexcept { freeKeywords(&scope); }

void TraceScopeGuard::closeOutermost() noexcept {
  TraceThreadContext* context = scope.context;
  if (context != gTraceThreadContext) return;  // a host's context without scope
  // Scopes opened by the released errors are children of this one, never a
  // second outermost scope of the context.
  if (context->errorRoot != nullptr || context->errorTags != nullptr) [[unlikely]] {
    context->current = &scope;
    traceReleaseErrorRoot(context);
    avpFreeList(&context->errorTags);
  }
  if (controlOf(context) != gTraceIdleControl) [[unlikely]] {
    // Under a host's control: freed, as the host may free its control.
    context->current = nullptr;
    gTraceThreadContext = nullptr;
    std::lock_guard<std::mutex> lock(gControlMutex);
    releaseContext(context);
    return;
  }
  // Idle until the thread's next outermost scope, as a new context would be.
  context->current = nullptr;
  // The error text may have been pointed at another buffer, so it is set back to the built-in one.
  // The thread number is kept, so a thread shows the same number in all its outermost scopes while
  // the context lives.
  context->errorText = context->errorBuffer;
  context->errorTextSize = kErrorTextSize;
  context->errorBuffer[0] = '\0';
  context->newStyle = 0;
  context->mutexLocks = 0;
}

TraceScope* traceCurrentScope() noexcept {
  // The cached context answers without touching the slot. The slot is needed for a host's context,
  // and no control is created just to ask.
  if (gTraceThreadContext != nullptr && gTraceThreadContext->current != nullptr) return gTraceThreadContext->current;
  TraceControl* control = gTraceControl.load(std::memory_order_acquire);
  if (control == nullptr) return nullptr;
  auto* context = static_cast<TraceThreadContext*>(platform::tlsGet(control->tlsSlot));
  return context != nullptr ? context->current : nullptr;
}

// ---- enable tests -----------------------------------------------------------

bool traceNameSelected(const TraceOptions* options, const char* name) noexcept {
  // With listSense 0 the list names what is traced, otherwise what is left out. After "all -foo"
  // foo is not selected and bar is. A null name counts as not listed, so it is selected in the
  // second case.
  bool listed = name != nullptr && inList(options, name);
  return options->listSense == 0 ? listed : !listed;
}

namespace {
// A counter, not a flag, so nested quiet guards work and tracing resumes when the outermost one
// ends.
thread_local int tQuiet = 0;
}  // namespace

TraceQuietGuard::TraceQuietGuard() noexcept { ++tQuiet; }
TraceQuietGuard::~TraceQuietGuard() { --tQuiet; }

// Uses up the scope's keywords: once the scope and its context are known to exist, the list is
// freed whatever the answer is. Keywords therefore count for one test, and a second test of the
// same scope goes by the name alone.
bool traceEnableTest(TraceScope* scope, const char* name) noexcept {
  if (scope == nullptr || scope->context == nullptr) return false;
  if (tQuiet > 0) {
    freeKeywords(scope);
    return false;
  }
  const TraceOptions* options = scope->context->dispatch->options;
  bool keywordHit = false;
  for (TraceKeyword* k = scope->keywords; k != nullptr && !keywordHit; k = k->next)
    keywordHit = traceNameSelected(options, k->name);
  // Freed after the hits were worked out but before the mode is looked at, so keywords do not pile
  // up on a scope while tracing is off.
  freeKeywords(scope);
  if (options->mode == kTraceOff) return false;
  if (options->mode == kTraceAll) return true;
  // One selected keyword is enough, even if the function itself is not selected. In the "all but
  // these" sense any keyword that is not listed counts as a hit.
  return traceNameSelected(options, name) || keywordHit;
}

bool traceIsOn() noexcept {
  TraceScope* scope = traceCurrentScope();
  return scope != nullptr && traceEnableTest(scope, scope->function);
}

bool traceIsOnFor(const char* name) noexcept { return traceEnableTest(traceCurrentScope(), name); }

// Only looks: the keywords stay on the scope, and neither the mode nor a quiet guard is
// considered.
bool traceKeywordsSelected() noexcept {
  TraceScope* scope = traceCurrentScope();
  if (scope == nullptr || scope->context == nullptr) return false;
  const TraceOptions* options = scope->context->dispatch->options;
  bool hit = false;
  for (TraceKeyword* k = scope->keywords; k != nullptr && !hit; k = k->next)
    hit = traceNameSelected(options, k->name);
  return hit;
}

TraceKeyword* newTraceKeyword(const char* name, TraceKeyword* next) noexcept {
  auto* keyword = static_cast<TraceKeyword*>(std::calloc(1, sizeof(TraceKeyword)));
  // Without memory the keyword is dropped and the rest of the list is answered, so the caller can
  // assign the result to its list head unconditionally.
  if (keyword == nullptr) return next;
  // Not copied, so the text must live until the keyword is used up by an enable test or freed with
  // its scope.
  keyword->name = name;
  keyword->next = next;
  return keyword;
}

// ---- output ---------------------------------------------------------------

int formatBounded(char* buffer, size_t size, bool unchecked, const char* format, va_list args) noexcept {
  if (buffer == nullptr) return -1;
  // Answers 0 when the text fits, 1 when it was cut and -1 when there is no buffer or no room for
  // the mark. "abcdefghij" into 8 bytes becomes "abcd..." with result 1.
  if (size > 0) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    // A length equal to size is already too long, as the terminator needs a byte. A formatting
    // failure, n below 0, is treated as a cut.
    if (n >= 0 && static_cast<size_t>(n) < size) return 0;
  }
  if (size < 4 && !unchecked) return -1;
  // The region is cut: "..." and the terminator take its last four bytes,
  // which for the unchecked form may reach before the region.
  std::memcpy(buffer + size - 4, "...", 4);
  return 1;
}

int formatBoundedF(char* buffer, size_t size, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int result = formatBounded(buffer, size, false, format, args);
  va_end(args);
  return result;
}

void sinkVPrintf(TraceSink* first, int32_t outputClass, const char* format, va_list args) {
  for (TraceSink* sink = first; sink != nullptr; sink = sink->next) {
    bool selected;
    // Bit 2 is looked at before bit 1, so a class with both set goes to the sinks that take class
    // 2. With neither bit set the text goes to the sinks that are not muted.
    if (outputClass & 2)
      selected = (sink->classMask & 2) != 0;
    else if (outputClass & 1)
      selected = (sink->classMask & 1) != 0;
    else
      selected = sink->muted == 0;
    if (!selected || sink->print == nullptr) continue;
    va_list copy;
    // Printing uses up a va_list, so the next sink in the chain needs its own copy.
    va_copy(copy, args);
    sink->print(sink, format, copy);
    va_end(copy);
  }
}

void sinkPrintf(TraceSink* first, int32_t outputClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  sinkVPrintf(first, outputClass, format, args);
  va_end(args);
}

namespace {

void writeTraceLine(TraceScope* scope, const char* format, va_list args) {
  TraceThreadContext* context = scope->context;
  const TraceOptions* options = context->dispatch->options;
  char line[kLineSize];
  size_t used = 0;
  if ((options->flags & kTraceNoHeader) == 0) {
    // A negative number means that none was given yet; it is drawn at the first line that shows a
    // header.
    if (context->threadNumber < 0) context->threadNumber = traceNextThreadNumber(context);
    int n = std::snprintf(line, sizeof line, "%d.%s[%d]:", context->threadNumber,
                          scope->function != nullptr ? scope->function : "", scope->line);
    // snprintf answers the length the whole text would have had. A header of 5000 characters is
    // clamped to 4094, and the test below then leaves the message out, as just the terminator's
    // byte remains.
    used = n < 0 ? 0 : (static_cast<size_t>(n) >= sizeof line ? sizeof line - 1 : static_cast<size_t>(n));
  }
  if (used + 1 < sizeof line) formatBounded(line + used, sizeof line - used, false, format, args);
  // The finished line is passed as an argument, not as the format, so percent signs in it are
  // printed as they are.
  sinkPrintf(context->dispatch->sinks, 2, "%s\n", line);
}

}  // namespace

// Makes no enable test, for callers that have already decided; the test would use up the keywords
// a second time.
void traceWriteLine(TraceScope* scope, const char* format, ...) {
  if (scope == nullptr || scope->context == nullptr) return;
  va_list args;
  va_start(args, format);
  writeTraceLine(scope, format, args);
  va_end(args);
}

void traceScopeVPrintf(TraceScope* scope, const char* format, va_list args) {
  if (!traceEnableTest(scope, scope != nullptr ? scope->function : nullptr)) return;
  writeTraceLine(scope, format, args);
}

void traceScopePrintf(TraceScope* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceScopeVPrintf(scope, format, args);
  va_end(args);
}

void traceVPrintf(const char* format, va_list args) { traceScopeVPrintf(traceCurrentScope(), format, args); }

void tracePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceVPrintf(format, args);
  va_end(args);
}

const char* formatHexDumpLine(const unsigned char** cursor, int32_t* remaining, bool advance) noexcept {
  // One buffer per thread: the text is valid until the same thread formats its next line. Columns
  // take 47 characters, then a space, up to 16 characters of text and the terminator.
  thread_local char text[16 * 3 + 1 + 16 + 1];
  const unsigned char* bytes = *cursor;
  int32_t n = *remaining < 16 ? (*remaining < 0 ? 0 : *remaining) : 16;
  char* out = text;
  for (int32_t i = 0; i < 16; ++i) {
    if (i > 0) *out++ = ' ';
    // Missing bytes are filled with blanks so that the text column starts at the same place. The
    // bytes 41 42 0a give "41 42 0a", padding and then "AB.".
    if (i < n) {
      static const char digits[] = "0123456789abcdef";
      *out++ = digits[bytes[i] >> 4];
      *out++ = digits[bytes[i] & 15];
    } else {
      *out++ = ' ';
      *out++ = ' ';
    }
  }
  *out++ = ' ';
  for (int32_t i = 0; i < n; ++i) *out++ = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
  *out = '\0';
  if (advance) {
    *cursor += n;
    *remaining -= n;
  }
  return text;
}

void traceWriteHexDump(TraceScope* scope, const void* bytes, int32_t length) {
  if (bytes == nullptr || scope == nullptr || scope->context == nullptr) return;
  const auto* cursor = static_cast<const unsigned char*>(bytes);
  int32_t remaining = length;
  // Twenty bytes give a line of 16 and one of 4. A length of zero or below writes nothing.
  while (remaining > 0) {
    const char* line = formatHexDumpLine(&cursor, &remaining, true);
    traceWriteLine(scope, "%s", line);
  }
}

void traceScopeHexDump(TraceScope* scope, const void* bytes, int32_t length) {
  // Tested once for the whole dump: testing line by line would lose a keyword hit after the first
  // line.
  if (traceEnableTest(scope, scope != nullptr ? scope->function : nullptr)) traceWriteHexDump(scope, bytes, length);
}

void traceHexDump(const void* bytes, int32_t length) { traceScopeHexDump(traceCurrentScope(), bytes, length); }

// ---- configuration ----------------------------------------------------------

void traceSetStream(FILE* stream) noexcept {
  TraceControl* control = traceControl();
  if (control == nullptr || control->ownSink == nullptr) return;
  // The stream set before is not closed here; it stays with whoever opened it. A null stream makes
  // streamPrinter drop the text.
  control->ownSink->stream = stream;
  control->ownSink->kind = 1;
  control->ownSink->print = streamPrinter;
}

int setTraceFile(const char* fileName, const char* mode, std::string* errorText) {
  TRACE_SCOPE("setTraceFile");
  FILE* stream = platform::openPrivateStream(fileName, mode);
  if (stream == nullptr) {
    TRACE_ERROR("could not open %s with mode %s", fileName != nullptr ? fileName : "", mode != nullptr ? mode : "");
    // Copied while this scope is open, because closing a thread's outermost scope empties the
    // built-in error buffer.
    if (errorText != nullptr) *errorText = traceGetError();
    return -1;
  }
  // Has to come before any output on the stream. Without buffering a line reaches the file at
  // once, even if the process ends abruptly afterwards.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  traceSetStream(stream);
  return 0;
}

// Applies the words from left to right on top of what is already set. From an empty list "foo bar
// -foo" leaves bar, while "all -foo" leaves foo in a list of exceptions.
void traceParseOptions(TraceOptions* options, const char* optionText) noexcept {
  if (options == nullptr || optionText == nullptr) return;
  const char* p = optionText;
  auto isSeparator = [](char c) { return c == ' ' || c == ';' || c == '\n' || c == '\r'; };
  while (*p != '\0') {
    while (*p != '\0' && isSeparator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !isSeparator(*p)) ++p;
    size_t length = static_cast<size_t>(p - start);
    // Happens when only separators were left; p is then at the terminator and the loop ends.
    if (length == 0) continue;
    if (tokenIs(start, length, "multiprocess")) {
      options->flags |= kTraceMultiprocess;
    } else if (tokenIs(start, length, "nolf")) {
      options->flags |= kTraceNoLf;
    } else if (tokenIs(start, length, "nohdr")) {
      options->flags |= kTraceNoHeader;
    } else if (tokenIs(start, length, "-all")) {
      freeNameList(&options->names);
      options->listSense = 0;
    } else if (tokenIs(start, length, "all")) {
      freeNameList(&options->names);
      options->listSense = 1;
    } else if (start[0] == '-') {
      // In the "all but these" sense switching a name off means listing it, and in the other sense
      // it means taking it off the list. The branch below is the mirror image.
      if (options->listSense == 1)
        appendName(options, start + 1, length - 1);
      else
        removeName(options, start + 1, length - 1);
    } else {
      if (options->listSense == 0)
        appendName(options, start, length);
      else
        removeName(options, start, length);
    }
  }
}

void traceSetOptions(const char* optionText) noexcept {
  TraceControl* control = traceControl();
  if (control == nullptr) return;
  // Writes the control's own options, whereas traceSetMode and the directory name go to those the
  // dispatch points at. Names from earlier calls stay unless the text holds "all" or "-all".
  control->ownOptions.mode = kTraceByList;
  traceParseOptions(&control->ownOptions, optionText);
}

int32_t traceSetMode(int32_t mode) noexcept {
  TraceOptions* options = optionsInUse();
  // The old mode is answered so that a caller can put it back, as tracePrintError does.
  int32_t previous = options->mode;
  options->mode = mode;
  return previous;
}

int traceSetDirName(const char* dirName) {
  TRACE_SCOPE("traceSetDirName");
  if (dirName == nullptr) dirName = "";
  size_t length = std::strlen(dirName);
  // At most 127 characters plus the terminator, 128 bytes, are copied; a longer name leaves the
  // old one in place.
  if (length > 127) return TRACE_ERROR("dirname(%s) too long", dirName);
  std::memcpy(optionsInUse()->dirName, dirName, length + 1);
  return 0;
}

// Points at the stored text itself, so a later traceSetDirName changes what the caller sees.
const char* traceGetDirName() noexcept { return optionsInUse()->dirName; }

// ---- error text -------------------------------------------------------------

namespace {

int scopeVSetError(TraceScope* scope, const char* format, va_list args) {
  if (scope == nullptr) return -1;
  // Lives on this stack frame, so an error handler has to copy what it wants to keep, as the
  // default one does.
  char message[kErrorTextSize + 1];
  formatBounded(message, sizeof message, false, format, args);
  traceScopePrintf(scope, "%s", message);  // as text: no second formatting
  if (scope->context == nullptr) return -1;
  // The handler's answer becomes the result. With the default handler that is -1, so a caller can
  // return the result of setting an error directly.
  return scope->context->dispatch->errorHandler(scope, message);
}

TraceThreadContext* currentContext() noexcept {
  TraceScope* scope = traceCurrentScope();
  return scope != nullptr ? scope->context : nullptr;
}

}  // namespace

int traceScopeSetError(TraceScope* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = scopeVSetError(scope, format, args);
  va_end(args);
  return result;
}

int traceSetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = scopeVSetError(traceCurrentScope(), format, args);
  va_end(args);
  return result;
}

int32_t traceDefaultErrorHandler(TraceScope* scope, char* message) {
  if (scope == nullptr || scope->context == nullptr || message == nullptr) return -1;
  TraceThreadContext* context = scope->context;
  // Marks the error as plain text, so that traceNoError judges by the text and not by errorRoot.
  context->newStyle = 0;
  // The message gets at most three quarters of the buffer so that the scope chain keeps some room.
  // With 400 bytes the message is cut at 300, and after the "@" 99 bytes remain for the chain.
  size_t limit = static_cast<size_t>(context->errorTextSize) * 3 / 4;
  size_t length = std::strlen(message);
  if (length > limit) length = limit;
  char* text = context->errorText;
  std::memcpy(text, message, length);
  text[length] = '@';
  text[length + 1] = '\0';
  traceFormatScopeChain(scope, text + length + 1, static_cast<size_t>(context->errorTextSize) - length - 1);
  // The tags belonged to the previous error. A tag for this error must therefore be added after
  // the error is set, or it is lost here.
  avpFreeList(&context->errorTags);
  return -1;
}

char* traceFormatScopeChain(TraceScope* scope, char* buffer, size_t size) noexcept {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  size_t used = 0;
  // Runs from the given scope outwards, for example "inner/12:outer/40".
  for (TraceScope* s = scope; s != nullptr; s = s->parent) {
    int cut = formatBoundedF(buffer + used, size - used, "%s%s/%d", s == scope ? "" : ":",
                             s->function != nullptr ? s->function : "", s->line);
    if (cut != 0) {
      // Cut entries end in "..." at the end of the whole buffer.
      if (size >= 4) std::memcpy(buffer + size - 4, "...", 4);
      break;
    }
    used += std::strlen(buffer + used);
  }
  return buffer;
}

const char* traceScopeChain() noexcept {
  // One buffer per thread, overwritten by the thread's next call.
  thread_local char chain[512];
  return traceFormatScopeChain(traceCurrentScope(), chain, sizeof chain);
}

void traceClearError() noexcept {
  TraceThreadContext* context = currentContext();
  // Empties the text alone; the style, errorRoot and the tags are left as they are.
  if (context != nullptr) context->errorText[0] = '\0';
}

const char* traceGetError() noexcept {
  TraceThreadContext* context = currentContext();
  // Points into the context, so the text changes with the next error and is emptied when the
  // outermost scope closes. Callers that need it longer must copy it.
  return context != nullptr ? context->errorText : "";
}

void tracePrintError() {
  TraceScope* scope = traceCurrentScope();
  if (scope == nullptr || scope->context == nullptr) return;
  // Forces the line out whatever names are selected; a quiet guard still holds it back, as it is
  // tested before the mode.
  int32_t previous = traceSetMode(kTraceAll);
  traceScopePrintf(scope, "%s", scope->context->errorText);
  traceSetMode(previous);
}

bool traceNoError() noexcept {
  TraceThreadContext* context = currentContext();
  if (context == nullptr) return true;
  // A new-style error shows in errorRoot, an old-style one in the text. Without a context there is
  // nowhere to keep an error, so the answer is true.
  if (context->newStyle != 0) return context->errorRoot == nullptr;
  return context->errorText[0] == '\0';
}

bool traceIsOldStyleError() noexcept {
  TraceThreadContext* context = currentContext();
  return context == nullptr || context->newStyle == 0;
}

// ---- error tags and attribute-value lists -----------------------------------

int traceAddErrorTag(const char* tag) {
  TraceThreadContext* context = currentContext();
  if (context == nullptr) return -1;
  return atomAvp(tag, &context->errorTags);
}

bool traceHasErrorTag(const char* tag) noexcept {
  TraceThreadContext* context = currentContext();
  return context != nullptr && avpFind(context->errorTags, tag) != nullptr;
}

int atomAvp(const char* name, AvpNode** head) {
  TRACE_SCOPE("atomAvp");
  auto* node = static_cast<AvpNode*>(eCalloc(1, sizeof(AvpNode)));
  if (node == nullptr) return -1;
  node->name = eStrdup(name != nullptr ? name : "");
  auto* atom = static_cast<AvpAtom*>(eCalloc(1, sizeof(AvpAtom)));
  // One check covers both allocations, as free accepts null for the one that failed. Name and
  // value must be heap blocks of their own because avpFreeList frees them separately.
  if (node->name == nullptr || atom == nullptr) {
    std::free(node->name);
    std::free(atom);
    std::free(node);
    return -1;
  }
  atom->words[0] = 5;
  node->value = atom;
  avpPush(head, node);
  return 0;
}

// The list takes over the node. A new node goes in second place and the head stays put: pushing a,
// b and c gives a, c, b.
void avpPush(AvpNode** head, AvpNode* node) noexcept {
  if (*head == nullptr) {
    node->next = nullptr;
    *head = node;
  } else {
    node->next = (*head)->next;
    (*head)->next = node;
  }
}

// The first match in list order wins. The value still belongs to the list, so the caller must not
// free it.
void* avpFind(AvpNode* list, const char* name) noexcept {
  if (name == nullptr) return nullptr;
  for (AvpNode* node = list; node != nullptr; node = node->next)
    if (node->name != nullptr && std::strcmp(node->name, name) == 0) return node->value;
  return nullptr;
}

AvpNode* avpRemove(AvpNode** head, const char* name) noexcept {
  if (name == nullptr) return nullptr;
  for (AvpNode** link = head; *link != nullptr; link = &(*link)->next) {
    AvpNode* node = *link;
    if (node->name != nullptr && std::strcmp(node->name, name) == 0) {
      *link = node->next;
      // The node now belongs to the caller together with its name and value. Cut off from the
      // list, it can be passed to avpFreeList as a list of one.
      node->next = nullptr;
      return node;
    }
  }
  return nullptr;
}

void avpFreeList(AvpNode** head) noexcept {
  AvpNode* node = *head;
  while (node != nullptr) {
    AvpNode* next = node->next;
    std::free(node->name);
    // Released as a single block, so a value must come from the malloc family and anything it
    // points at is not followed.
    std::free(node->value);
    std::free(node);
    node = next;
  }
  *head = nullptr;
}

// ---- allocation with error report -------------------------------------------

void* eMalloc(size_t size) {
  TRACE_SCOPE("eMalloc");
  void* block = std::malloc(size);
  // malloc may answer null for size 0 without having failed, so that case is not reported.
  if (block == nullptr && size != 0) TRACE_ERROR("Out of memory. Couldn't allocate %d bytes", static_cast<int>(size));
  return block;
}

void* eCalloc(size_t count, size_t size) {
  TRACE_SCOPE("eCalloc");
  void* block = std::calloc(count, size);
  // A product of zero may also give null without a failure and is not reported.
  if (block == nullptr && count != 0 && size != 0)
    TRACE_ERROR("Out of memory. Couldn't allocate %d bytes", static_cast<int>(count * size));
  return block;
}

void* eRealloc(void* block, size_t size) {
  TRACE_SCOPE("eRealloc");
  void* moved = std::realloc(block, size);
  // On failure the old block is still valid and still the caller's, so the result should not
  // overwrite the sole pointer to it before the check.
  if (moved == nullptr && size != 0) TRACE_ERROR("Out of memory. Couldn't allocate %d bytes", static_cast<int>(size));
  return moved;
}

char* eStrdup(const char* text) {
  TRACE_SCOPE("eStrdup");
  // A null text gives null without an error, so null alone does not tell a caller that memory ran
  // out.
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    TRACE_ERROR("Out of memory. Couldn't allocate %d bytes", static_cast<int>(length));
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}
