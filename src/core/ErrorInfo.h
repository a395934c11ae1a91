#pragma once
// Structured errors: a chain per thread, rooted in the thread's trace
// context. The function that detects a failure creates a concrete error
// (insert = false); callers further out may add context errors around it
// (insert = true). Errors are made with new and belong to the chain.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/RefCounted.h"
#include "core/UniString.h"

struct TraceThreadContext;

class ErrorInfo : public RefCounted {
 public:
  struct CallSite {
    std::string function;
    int32_t line;
  };

  ErrorInfo(bool insert, const std::type_info& classTag);
  explicit ErrorInfo(bool insert);
  ~ErrorInfo() override;
  ErrorInfo(const ErrorInfo&) = delete;
  ErrorInfo& operator=(const ErrorInfo&) = delete;

  // The error's message; empty for the base class.
  virtual UniString describe() const;
  // The text for internal reports; the message by default.
  virtual UniString internalReport() const;

  // Call sites joined by ".", innermost first: "name(line).name(line)".
  UniString callSiteText() const;

  const std::type_info& classTag() const noexcept { return *classTag_; }
  ErrorInfo* prev() const noexcept { return prev_; }
  ErrorInfo* inner() const noexcept { return inner_; }
  const std::vector<CallSite>& callSites() const noexcept { return callSites_; }

 protected:
  // Links the error into the calling thread's chain.
  void connect(bool insert);

 private:
  friend void dropErrorChain(TraceThreadContext* context) noexcept;

  const std::type_info* classTag_;
  ErrorInfo* prev_ = nullptr;   // older error
  ErrorInfo* inner_ = nullptr;  // newer error, counted
  std::vector<CallSite> callSites_;
};

// Stands in when context is added and the thread has no concrete error.
class FallbackError : public ErrorInfo {
 public:
  FallbackError();
  UniString internalReport() const override;

  int32_t logged = 0;
  std::string capturedText;
};

// A concrete or context error with a printf-style message (at most 4095
// bytes; a longer one ends in "...").
class FormlessError : public ErrorInfo {
 public:
  FormlessError(bool insert, const char* format, ...) __attribute__((format(printf, 3, 4)));
  UniString describe() const override;
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

class ErrorManager {
 public:
  static ErrorInfo* root();
  // The newest error of the chain whose class is tag, or null.
  static ErrorInfo* findErrorByName(const std::type_info& tag);
  template <class E>
  static E* find() {
    return static_cast<E*>(findErrorByName(typeid(E)));
  }
  static UniString getReport();
  static UniString getInternalReport();
};

// Drops the thread's chain and empties its error text.
void traceClearErrorInfo();
// Releases every error of the context's chain; the root becomes null.
void dropErrorChain(TraceThreadContext* context) noexcept;
