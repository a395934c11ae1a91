#pragma once
// Long work on a worker thread while the calling thread keeps its windows
// answering and shows the progress dialog. An abort is only recorded; code
// on the worker asks GuiProgressHandler::shouldEscape and gives up itself.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/SMutex.h"
#include "core/ThreadQR04.h"
#include "core/UniString.h"
#include "gui/DlgProgress.h"

// The work item run on the worker.
class ProgressCallBack {
 public:
  virtual ~ProgressCallBack() = default;
  virtual void callBack(void* callBackInfo) = 0;
  // On the calling thread when the user aborts.
  virtual void onAbort() {}
};

class ProgressStateIfc {
 public:
  ProgressStateIfc() = default;
  virtual ~ProgressStateIfc();
  virtual void setTitle(const UniString& title) { title_ = title; }
  virtual void setEscapeAllowed(bool) {}
  virtual void setVisible(bool) {}
  virtual void setCancelButton(bool, const UniString&) {}
  virtual void setMinWidth(double) {}
  virtual bool shouldEscape() = 0;
  virtual bool progressBegin() = 0;
  virtual bool progressBegin(ProgressCallBack* callBack, void* callBackInfo) = 0;
  virtual void progressEnd() = 0;
  virtual void progressUpdate(const UniString& text) = 0;
  virtual uint32_t getThreadId() = 0;
  virtual bool isThreadCapable() { return false; }
  virtual std::unique_ptr<ProgressStateIfc> newInstance() = 0;
  const UniString& title() const { return title_; }

 protected:
  UniString title_;
};

struct ThreadInfo {
  ProgressCallBack* callBack = nullptr;
  void* callBackInfo = nullptr;
  WorkerThreadIfc* thread = nullptr;
};

// The worker kind that is never ended from outside; it is asked to stop
// and ends by itself.
class AfxThreadQR04 : public WorkerThreadIfc {
 public:
  AfxThreadQR04() = default;
  ~AfxThreadQR04() override { endThread(1000); }
  bool beginThread(ThreadQR04::Routine routine, void* parameter) { return inner_.beginThread(routine, parameter); }
  bool endThread(int milliseconds) override {
    inner_.endThread(milliseconds);
    return true;
  }
  // Asks the worker to stop and waits for it: it ends by itself soon after.
  void terminateThread() override { inner_.terminateThread(); }
  bool isRunning() override { return inner_.isRunning(); }
  bool stopRequested() override { return inner_.stopRequested(); }
  void closeHandle() override { inner_.closeHandle(); }
  void threadId(uint32_t& id) override { inner_.threadId(id); }

 private:
  ThreadQR04 inner_;  // its destructor waits for a thread that still runs
};

// The worker routine: runs the work item, then marks the thread finished.
unsigned progressWorkerRoutine(void* threadInfo);

class MfcUIProgressStateThread : public ProgressStateIfc {
 public:
  struct State {
    uint32_t counter = 0;
    UniString text;
    bool visible = true;
    bool cancelShown = false;
    bool abort = false;
    UniString cancelLabel;
  };

  MfcUIProgressStateThread();
  ~MfcUIProgressStateThread() override;

  void setEscapeAllowed(bool allowed) override { escapeAllowed_ = allowed; }
  void setVisible(bool visible) override;
  void setCancelButton(bool shown, const UniString& label) override;
  void setMinWidth(double width) override;
  bool shouldEscape() override;
  bool progressBegin() override;
  bool progressBegin(ProgressCallBack* callBack, void* callBackInfo) override;
  void progressEnd() override;
  void progressUpdate(const UniString& text) override;
  uint32_t getThreadId() override;
  bool isThreadCapable() override { return true; }
  std::unique_ptr<ProgressStateIfc> newInstance() override;

  bool isThread();
  State getState();
  DlgProgress& dialog() { return dialog_; }
  bool escapeAllowed() const { return escapeAllowed_; }
  // A plain thread instead of the default worker kind (tests use both).
  bool useMfcThread = true;

 private:
  class Lock {
   public:
    explicit Lock(SMutex& m) : m_(m) { m_.LockMutex(); }
    ~Lock() { m_.UnlockMutex(); }

   private:
    SMutex& m_;
  };
  void loop();
  void prepareDialog();
  void setAbort();
  void waitForWorker();

  ProgressCallBack* current_ = nullptr;
  DlgProgress dialog_;
  uint32_t counter_ = 0;
  std::atomic<WorkerThreadIfc*> chosen_{nullptr};
  ThreadQR04 plainWorker_;
  AfxThreadQR04 mfcWorker_;
  bool abort_ = false;
  bool busy_ = false;
  ThreadInfo info_;
  SMutex lock_;
  UniString text_;
  UniString cancelLabel_;
  bool escapeAllowed_ = false;
  bool visible_ = true;
  bool cancelShown_ = false;
};
