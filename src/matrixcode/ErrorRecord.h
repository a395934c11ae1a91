#pragma once
// The current error's text and its result-code tags, put back after a step
// that may set its own (a diagnostic comparison, a second search).
#include <string>
#include <vector>

#include "core/ErrorInfo.h"
#include "core/Trace.h"

class ErrorRecord {
 public:
  ErrorRecord() : text_(traceGetError()) {
    for (const char* tag : kTags) present_.push_back(traceHasErrorTag(tag));
  }
  void restore() const {
    if (text_ == traceGetError()) return;
    const size_t at = text_.find('@');
    traceSetError("%s", text_.substr(0, at).c_str());
    for (size_t i = 0; i < present_.size(); ++i)
      if (present_[i]) traceAddErrorTag(kTags[i]);
  }

 private:
  static constexpr const char* kTags[3] = {"MatrixNotFound", "MatrixIncomplete", "MatrixTooManyBitErrors"};
  std::string text_;
  std::vector<bool> present_;
};
