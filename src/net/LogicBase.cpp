/*
 * Passes title, escape, visibility, width and text calls on to the progress display the object
 * holds, and runs work items through it. progressBegin with an item is the central path: it
 * installs an escape query for the network waits, wraps the item so that the starting thread's
 * online-check bound goes along, and hands it to the display. Ownership is kept in owns_, which
 * drop() consults before a display is replaced or the object ends.
 */
#include "net/LogicBase.h"

#include "gui/GuiProgressHandler.h"
#include "net/EscapeQuery.h"
#include "net/OnlineChecksBound.h"

namespace {

// The network waits of a progress run's worker ask the run's abort flag.
class ProgressEscape : public EscapeQueryIfc {
 public:
  bool shouldEscape() override { return GuiProgressHandler::getInstance()->shouldEscape(); }
};

// Runs the work on the worker under the bound of the thread that started it.
class BoundWork : public ProgressCallBack {
 public:
  // Must be constructed on the starting thread, because carried() takes the bound there;
  // callBack() then sets it up again on whichever thread runs the work.
  explicit BoundWork(ProgressCallBack* work) : work_(work), bound_(OnlineChecksBound::carried()) {}
  void callBack(void* argument) override {
    OnlineChecksBound bound(bound_);
    work_->callBack(argument);
  }
  void onAbort() override { work_->onAbort(); }

 private:
  ProgressCallBack* work_;
  OnlineChecksBound::Carried bound_;
};

}  // namespace

LogicBase::~LogicBase() { drop(); }

void LogicBase::drop() {
  if (owns_) delete progress_;
  owns_ = false;
  progress_ = nullptr;
}

void LogicBase::setProgress(ProgressStateIfc* progress) {
  drop();
  progress_ = progress;
}

void LogicBase::setProgressFrom(ProgressStateIfc* prototype) {
  drop();
  if (prototype == nullptr) return;
  // newInstance() may yield nothing; owns_ then stays false and the object behaves as one without
  // a display.
  progress_ = prototype->newInstance().release();
  owns_ = progress_ != nullptr;
}

void LogicBase::setTitle(const UniString& title) {
  if (progress_ != nullptr) progress_->setTitle(title);
}

void LogicBase::setEscapeAllowed(bool allowed) {
  if (progress_ != nullptr) progress_->setEscapeAllowed(allowed);
}

void LogicBase::setVisible(bool visible) {
  if (progress_ != nullptr) progress_->setVisible(visible);
}

void LogicBase::setCancelButton(bool shown, const UniString& label) {
  if (progress_ != nullptr) progress_->setCancelButton(shown, label);
}

void LogicBase::setMinWidth(double width) {
  if (progress_ != nullptr) progress_->setMinWidth(width);
}

bool LogicBase::shouldEscape() { return progress_ != nullptr && progress_->shouldEscape(); }

bool LogicBase::progressBegin() { return progress_ == nullptr || progress_->progressBegin(); }

bool LogicBase::progressBegin(ProgressCallBack* item, void* argument) {
  if (progress_ == nullptr) {
    if (item != nullptr) item->callBack(argument);
    return true;
  }
  static ProgressEscape escape;
  ScopedEscapeQuery scoped(&escape);
  // A null item goes through unwrapped, since BoundWork would dereference it.
  if (item == nullptr) return progress_->progressBegin(item, argument);
  BoundWork work(item);
  return progress_->progressBegin(&work, argument);
}

void LogicBase::progressEnd() {
  if (progress_ != nullptr) progress_->progressEnd();
}

void LogicBase::progressUpdate(const UniString& text) {
  if (progress_ != nullptr) progress_->progressUpdate(text);
}
