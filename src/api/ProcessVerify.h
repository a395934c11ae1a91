#pragma once
// The in-library verification of the one file of a context: read it, verify
// every data item, record how far it got and report it like a run of the
// main application.
#include <memory>

#include "api/ProcessFileData.h"
#include "api/QvtAPIData.h"

class QuorvantAPIContext;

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
