#pragma once
// The in-library verification of the one file of a context: read it, verify
// every data item, record how far it got and report it like a run of the
// main application.
#include <memory>

#include "api/ProcessFileData.h"
#include "api/QvtAPIData.h"

struct QuorvantAPIContext;

// Refuses a documentation folder the context could not take (none named, a
// name that cannot be passed): the reason goes into the context's message.
// True when the context holds the folder asked for.
bool acceptDocumentationFolder(QuorvantAPIContext* context, const char* folder);

class ProcessVerify {
 public:
  explicit ProcessVerify(QuorvantAPIContext* context) : context_(context) {}
  bool processVerify();
  QvtAPIData* reader() const noexcept { return reader_.get(); }
  const ProcessFileData& record() const noexcept { return record_; }

 private:
  QuorvantAPIContext* context_;
  std::unique_ptr<QvtAPIData> reader_;
  ProcessFileData record_;
  JobData job_;
};
