#include "core/ProgressInfo.h"

#include "core/Exceptions.h"
#include "core/Trace.h"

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
