#include "core/ProgressInfo.h"

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "platform/ChildProcess.h"

#include <string>

ProgressInfo::ProgressInfo(const ProgressInfo& parent, double a, double b)
    : value_(parent.value_), handler_(parent.handler_), from_(parent.at(a)), to_(parent.at(b)) {}

void ProgressInfo::set(unsigned current, unsigned maximum) const {
  TRACE_SCOPE("ProgressInfo::set");
  if (current > maximum || maximum == 0) return;
  double reported = at(static_cast<double>(current) / static_cast<double>(maximum));
  if (handler_ != nullptr) {
    if (handler_->shouldEscape()) throw EscapeException();
    handler_->set(reported);
  } else if (value_ != nullptr) {
    if (!(*value_ >= 0.0)) throw EscapeException();
    *value_ = reported;
  }
}

namespace {
thread_local const ProgressInfo* gCurrentProgress = nullptr;
}  // namespace

ProgressScope::ProgressScope(const ProgressInfo& info) : info_(info), previous_(gCurrentProgress) {
  gCurrentProgress = &info_;
}

ProgressScope::ProgressScope(double a, double b)
    : info_(gCurrentProgress != nullptr ? ProgressInfo(*gCurrentProgress, a, b) : ProgressInfo()),
      previous_(gCurrentProgress) {
  gCurrentProgress = &info_;
}

ProgressScope::~ProgressScope() { gCurrentProgress = previous_; }

const ProgressInfo* ProgressScope::current() { return gCurrentProgress; }

void ProgressScope::reportBytes(size_t done, size_t total) {
  if (gCurrentProgress == nullptr || total == 0) return;
  // In thousandths: the step counts fit the record's unsigned steps.
  gCurrentProgress->set(static_cast<unsigned>(done * 1000.0 / static_cast<double>(total)), 1000u);
}

void ProgressLineHandler::set(double fraction) {
  int percent = static_cast<int>(fraction * 100.0);
  if (percent < 0 || percent > 100 || percent == last_ || fd_ < 0) return;
  last_ = percent;
  std::string line = std::to_string(percent) + "\n";
  if (!platform::writeWhole(fd_, line)) fd_ = -1;
}

int ProgressLineHandler::inheritedDescriptor() { return platform::inheritedResultFd("QUORVANT_PROGRESS_FD"); }
