#pragma once
// The base of the logic objects behind dialog buttons that do network work.
// It holds at most one progress display, owned or borrowed; with one, a
// work item runs on the display's worker thread while the calling thread
// shows the progress, and the display's abort reaches the worker's network
// waits. Without one, the progress calls do nothing and the work item runs
// at once on the calling thread.
#include <memory>
#include <string>

#include "core/UniString.h"
#include "gui/ProgressState.h"

class LogicBase {
 public:
  LogicBase() = default;
  LogicBase(const LogicBase&) = delete;
  LogicBase& operator=(const LogicBase&) = delete;
  virtual ~LogicBase();

  virtual bool hasProgress() const { return progress_ != nullptr; }
  // Borrowed: the caller keeps it alive while it is used.
  virtual void setProgress(ProgressStateIfc* progress);
  // Owned: a new display made from the prototype; none for a null prototype.
  virtual void setProgressFrom(ProgressStateIfc* prototype);
  virtual void setTitle(const UniString& title);
  virtual void setEscapeAllowed(bool allowed);
  virtual void setVisible(bool visible);
  virtual void setCancelButton(bool shown, const UniString& label);
  virtual void setMinWidth(double width);
  virtual bool shouldEscape();
  virtual bool progressBegin();
  // Without a display: runs the item (when there is one) and answers true.
  // With one: what the display answers; false means the item has not run.
  virtual bool progressBegin(ProgressCallBack* item, void* argument);
  virtual void progressEnd();
  virtual void progressUpdate(const UniString& text);
  void progressUpdate(const std::u16string& text) { progressUpdate(UniString(text)); }

 private:
  void drop();
  bool owns_ = false;
  ProgressStateIfc* progress_ = nullptr;
};
