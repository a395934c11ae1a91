#include "core/ErrorInfo.h"

#include <cstring>

#include "core/Trace.h"

namespace {

TraceThreadContext* currentContext() noexcept {
  TraceScope* scope = traceCurrentScope();
  return scope != nullptr ? scope->context : nullptr;
}

}  // namespace

void dropErrorChain(TraceThreadContext* context) noexcept {
  if (context == nullptr) return;
  ErrorInfo* error = context->errorRoot;
  context->errorRoot = nullptr;
  // Newest first: each release drops the chain's own reference; an older
  // error's destructor then lets go of the newer ones it holds.
  while (error != nullptr) {
    ErrorInfo* older = error->prev_;
    error->prev_ = nullptr;  // a holder that keeps it must not reach dropped errors
    releaseRef(error);
    error = older;
  }
}

void traceReleaseErrorRoot(TraceThreadContext* context) noexcept { dropErrorChain(context); }

ErrorInfo::ErrorInfo(bool insert, const std::type_info& classTag) : classTag_(&classTag) { connect(insert); }

ErrorInfo::ErrorInfo(bool insert) : classTag_(&typeid(ErrorInfo)) { connect(insert); }

ErrorInfo::~ErrorInfo() {
  callSites_.clear();
  ErrorInfo* inner = inner_;
  inner_ = nullptr;
  releaseRef(inner);
}

UniString ErrorInfo::describe() const { return UniString(); }

UniString ErrorInfo::internalReport() const { return describe(); }

UniString ErrorInfo::callSiteText() const {
  std::string text;
  for (const CallSite& site : callSites_) {
    if (!text.empty()) text += '.';
    text += site.function;
    text += '(';
    text += std::to_string(site.line);
    text += ')';
  }
  return UniString(text);
}

void ErrorInfo::connect(bool insert) {
  TraceScope* given = traceCurrentScope();
  if (given == nullptr || given->context == nullptr) {
    // No open scope, so no thread context to hold the chain: the error
    // stays unlinked and belongs to its creator.
    return;
  }
  TRACE_SCOPE("ErrorInfo::connect");
  TraceThreadContext* context = given->context;
  if (traceScope_.enabled())
    TRACE("insert=%s, root=%#lx, @%s", insert ? "true" : "false",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(context->errorRoot)), traceScopeChain());
  if (insert) {
    if (context->errorRoot == nullptr) {
      TRACE("Missing concrete error");
      // Made under the given scope; its own connect makes it the root.
      TraceScope* self = context->current;
      context->current = given;
      new FallbackError();
      context->current = self;
    }
    ErrorInfo* root = context->errorRoot;
    if (root != nullptr) {
      addRef();  // the older error's counted link to this one
      ErrorInfo* old = root->inner_;
      root->inner_ = this;
      releaseRef(old);
      prev_ = root;
    }
  } else {
    context->newStyle = 1;
    dropErrorChain(context);
    for (TraceScope* s = given; s != nullptr; s = s->parent)
      callSites_.push_back({s->function != nullptr ? s->function : "", s->line});
    prev_ = nullptr;
  }
  ErrorInfo* inner = inner_;
  inner_ = nullptr;
  releaseRef(inner);
  TRACE("prev=%#lx, this=%#lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(prev_)),
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  if (traceEnableTest(given, given->function)) traceWriteLine(given, "new Error");
  addRef();  // the chain's own reference
  context->errorRoot = this;
}

FallbackError::FallbackError() : ErrorInfo(false, typeid(ErrorInfo)) {
  capturedText = traceGetError();
}

UniString FallbackError::internalReport() const {
  std::string text = "There is a problem at sampling error information";
  if (logged == 0) text += ". The problem causing the error was not logged";
  if (!capturedText.empty()) {
    text += ". The following (possibly unreliable) internal message was found: \n";
    text += capturedText;
  }
  text += ".";
  return UniString(text);
}

FormlessError::FormlessError(bool insert, const char* format, ...) : ErrorInfo(insert, typeid(FormlessError)) {
  char buffer[4096];
  buffer[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    formatBounded(buffer, sizeof buffer, false, format, args);
    va_end(args);
  }
  message_ = buffer;
}

UniString FormlessError::describe() const { return UniString(message_); }

ErrorInfo* ErrorManager::root() {
  TraceThreadContext* context = currentContext();
  return context != nullptr ? context->errorRoot : nullptr;
}

ErrorInfo* ErrorManager::findErrorByName(const std::type_info& tag) {
  for (ErrorInfo* error = root(); error != nullptr; error = error->prev())
    if (error->classTag() == tag) return error;
  return nullptr;
}

UniString ErrorManager::getReport() {
  ErrorInfo* error = root();
  if (error == nullptr) return UniString(traceGetError());
  UniString result;
  ErrorInfo* oldest = error;
  for (; error != nullptr; error = error->prev()) {
    oldest = error;
    UniString internal = error->internalReport();
    if (!internal.empty()) result = internal;
    UniString message = error->describe();
    if (!message.empty()) result = message;
  }
  result.append(" at ");
  result.append(oldest->callSiteText());
  return result;
}

UniString ErrorManager::getInternalReport() {
  TRACE_SCOPE("ErrorManager::getInternalReport");
  UniString result;
  TraceThreadContext* context = currentContext();
  if (context == nullptr) return result;
  if (context->newStyle != 0) {
    ErrorInfo* oldest = nullptr;
    for (ErrorInfo* error = context->errorRoot; error != nullptr; error = error->prev()) {
      oldest = error;
      UniString text = error->describe();
      if (text.empty()) text = error->internalReport();
      if (text.empty()) text = "no error information available";
      TRACE("err=%#lx, tmp=%s", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(error)), text.toString().c_str());
      if (!result.empty()) result.append("\n<=\n");
      result.append(text);
    }
    if (oldest != nullptr) {
      result.append("\nat ");
      result.append(oldest->callSiteText());
    }
  } else if (context->errorText[0] != '\0') {
    result = "Old style information:\n";
    result.append(context->errorText);
  }
  TRACE("rv=%s", result.toString().c_str());
  return result;
}

void traceClearErrorInfo() {
  dropErrorChain(currentContext());
  traceClearError();
}
