/*
 * Runs a work item on a worker thread while the calling thread stays inside progressBegin, polling
 * shared state and dispatching window messages. The worker reports through progressUpdate, which
 * only stores the text and raises a counter; loop() watches that counter and updates the dialog on
 * the calling thread. An abort travels the other way, as a flag the worker has to ask for. lock_
 * guards this exchanged state, while chosen_ is atomic and read without it.
 */
#include "gui/ProgressState.h"

#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "gui/Dialog.h"
#include "gui/GuiProgressHandler.h"
#include "messages/DlgMsgMap.h"
#include "platform/Thread.h"

using namespace ui;

ProgressStateIfc::~ProgressStateIfc() { GuiProgressHandler::getInstance()->remove(this); }

// A null work item is allowed and simply ends the thread. closeHandle comes last because
// waitForWorker takes the end of isRunning as leave to let go of the work item and its ThreadInfo.
unsigned progressWorkerRoutine(void* parameter) {
  auto* info = static_cast<ThreadInfo*>(parameter);
  if (info == nullptr || info->thread == nullptr) return static_cast<unsigned>(-1);
  if (info->callBack != nullptr) info->callBack->callBack(info->callBackInfo);
  info->thread->closeHandle();
  return 0;
}

MfcUIProgressStateThread::MfcUIProgressStateThread() { lock_.setMode(SMutex::OWN_SECTION); }

MfcUIProgressStateThread::~MfcUIProgressStateThread() {
  TRACE_SCOPE("MfcUIProgressStateThread::~MfcUIProgressStateThread");
  // Out of the registry first, so no worker asks this object while it goes;
  // then the worker, which may still call progressUpdate, has ended.
  GuiProgressHandler::getInstance()->remove(this);
  waitForWorker();
  dialog_.destroy();
}

// Call this without holding lock_: a worker inside progressUpdate or shouldEscape needs it to
// finish. An abort raised here stays set until the next progressBegin clears it.
void MfcUIProgressStateThread::waitForWorker() {
  WorkerThreadIfc* thread = chosen_.load();
  if (thread == nullptr || !thread->isRunning()) return;
  thread->endThread(1000);
  thread->terminateThread();
  while (thread->isRunning()) {
    // The work item, its argument and this object must outlive the worker.
    setAbort();
    platform::sleepMs(10);
  }
  thread->closeHandle();
}

void MfcUIProgressStateThread::setAbort() {
  Lock guard(lock_);
  abort_ = true;
}

void MfcUIProgressStateThread::setVisible(bool visible) {
  Lock guard(lock_);
  if (visible_ != visible) {
    visible_ = visible;
    // loop() refreshes the dialog only when the counter has moved, so a change of visibility must
    // count as an update.
    ++counter_;
  }
}

void MfcUIProgressStateThread::setCancelButton(bool shown, const UniString& label) {
  Lock guard(lock_);
  cancelShown_ = shown;
  cancelLabel_ = label.empty() ? UniString(getDlgMsgText(DLG_BUTTON_CANCEL)) : label;
}

void MfcUIProgressStateThread::setMinWidth(double width) {
  Lock guard(lock_);
  dialog_.setMinWidth(width);
}

bool MfcUIProgressStateThread::shouldEscape() {
  Lock guard(lock_);
  return abort_;
}

bool MfcUIProgressStateThread::isThread() {
  Lock guard(lock_);
  return busy_;
}

MfcUIProgressStateThread::State MfcUIProgressStateThread::getState() {
  Lock guard(lock_);
  State s;
  s.counter = counter_;
  s.text = text_;
  s.visible = visible_;
  s.cancelShown = cancelShown_;
  s.abort = abort_;
  s.cancelLabel = cancelLabel_;
  if (s.cancelShown && s.cancelLabel.empty()) s.cancelLabel = UniString(getDlgMsgText(DLG_BUTTON_CANCEL));
  return s;
}

uint32_t MfcUIProgressStateThread::getThreadId() {
  // Only while its worker runs: an ended worker's id may be the kernel's
  // next thread, which must not see this run's abort.
  WorkerThreadIfc* thread = chosen_.load();
  if (thread == nullptr || !thread->isRunning()) return 0;
  uint32_t id = 0;
  thread->threadId(id);
  return id;
}

std::unique_ptr<ProgressStateIfc> MfcUIProgressStateThread::newInstance() {
  return std::make_unique<MfcUIProgressStateThread>();
}

// Once the dialog exists this does nothing; in later runs a changed title or button reaches it
// through the next refresh in loop().
void MfcUIProgressStateThread::prepareDialog() {
  if (dialog_.isCreated()) return;
  UniString label;
  bool shown;
  {
    Lock guard(lock_);
    if (cancelLabel_.empty()) cancelLabel_ = UniString(getDlgMsgText(DLG_BUTTON_CANCEL));
    label = cancelLabel_;
    shown = cancelShown_;
  }
  dialog_.setCancelButton(shown, label);
  dialog_.create(0);
  dialog_.setTexts(title_, UniString());
}

// Starts a run without a worker: the state is reset, but nothing is registered and no loop runs.
// The object refuses further starts until progressEnd is called.
bool MfcUIProgressStateThread::progressBegin() {
  TRACE_SCOPE("MfcUIProgressStateThread::progressBegin");
  {
    Lock guard(lock_);
    if (busy_) {
      TRACE("isProgress");
      return false;
    }
    busy_ = true;
    counter_ = 0;
    text_ = UniString();
    abort_ = false;
  }
  prepareDialog();
  return true;
}

bool MfcUIProgressStateThread::progressBegin(ProgressCallBack* callBack, void* callBackInfo) {
  TRACE_SCOPE("MfcUIProgressStateThread::progressBegin");
  {
    Lock guard(lock_);
    if (busy_) {
      TRACE("isThread");
      return false;
    }
    busy_ = true;
    counter_ = 0;
    text_ = UniString();
    abort_ = false;
  }
  GuiProgressHandler::getInstance()->add(this);
  WorkerThreadIfc* thread = useMfcThread ? static_cast<WorkerThreadIfc*>(&mfcWorker_) : &plainWorker_;
  // info_ is a member and is filled, like chosen_, before the thread starts: the routine reads it
  // on the worker, and progressUpdate drops texts while chosen_ is null.
  info_ = ThreadInfo{callBack, callBackInfo, thread};
  chosen_.store(thread);
  prepareDialog();
  Handle top = DlgContextHandler::getDefaultContext()->getTopMost();
  if (!isWindow(top)) top = mainWindow();
  if (!isWindow(top)) top = 0;
  // loop() dispatches messages, so without this the user could work in the window underneath
  // during the run. Each way out below has to enable it again.
  if (top != 0) enableWindow(top, false);
  bool started = useMfcThread ? mfcWorker_.beginThread(&progressWorkerRoutine, &info_)
                              : plainWorker_.beginThread(&progressWorkerRoutine, &info_);
  if (!started) {
    TRACE("beginThread () : failed");
    if (top != 0) enableWindow(top, true);
    Lock guard(lock_);
    busy_ = false;
    return false;
  }
  current_ = callBack;
  loop();
  current_ = nullptr;
  waitForWorker();
  {
    Lock guard(lock_);
    busy_ = false;
  }
  // Enabled before the dialog is hidden, so that Windows finds a window of this program it can
  // activate next.
  if (top != 0) enableWindow(top, true);
  dialog_.show(false);
  return true;
}

void MfcUIProgressStateThread::loop() {
  TRACE_SCOPE("MfcUIProgressStateThread::loop");
  thread_local Stopwatch stopwatch;
  stopwatch.queryCounter();
  WorkerThreadIfc* thread = chosen_.load();
  if (thread == nullptr) return;
  uint32_t last = 0;
  while (thread->isRunning() && isThread()) {
    platform::sleepMs(5);
    if (!thread->isRunning() || !isThread()) break;
    State s = getState();
    // Counter 0 means nothing was reported yet, and the dialog is left alone. Updates between two
    // passes merge: with last at 3 and two more calls, s.counter is 5 and only the newer text is
    // shown.
    if (s.counter != last && s.counter != 0) {
      if (s.visible) {
        dialog_.setTexts(title_, s.text);
        dialog_.setCancelButton(s.cancelShown, s.cancelLabel);
        dialog_.updateLayout();
        dialog_.show(true);
      } else {
        dialog_.show(false);
      }
    }
    if (stopwatch.elapsedMs() > 100) {
      if (last != 0) dialog_.step();
      stopwatch.queryCounter();
    }
    last = s.counter;
    if (dialog_.wasAbortPressed()) {
      // s was copied before this abort is recorded, so onAbort is called now but not again on
      // later passes.
      if (current_ != nullptr && !s.abort) current_->onAbort();
      setAbort();
    }
    Message m;
    if (peekMessage(m, true)) {
      if (m.msg == WM_TIMER) continue;
      // Leaves the loop at once, but progressBegin still waits for the worker before it returns.
      if (m.msg == WM_CLOSE) {
        setAbort();
        postQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (m.msg == WM_KEYUP) {
        if (m.wParam == VK_ESCAPE && escapeAllowed_) {
          if (current_ != nullptr && !s.abort) current_->onAbort();
          setAbort();
        }
        continue;
      }
      if (m.msg == WM_QUIT) {
        // Stays for the caller's own loop.
        postQuitMessage(static_cast<int>(m.wParam));
        continue;
      }
      dispatchMessage(m);
    }
  }
}

void MfcUIProgressStateThread::progressEnd() {
  WorkerThreadIfc* thread = chosen_.load();
  if (thread != nullptr && thread->isRunning()) return;  // the worker's own call; the run ends itself
  // Also a run without a worker ends here, so the object is not busy for ever.
  dialog_.show(false);
  Lock guard(lock_);
  busy_ = false;
}

void MfcUIProgressStateThread::progressUpdate(const UniString& text) {
  if (chosen_.load() == nullptr) return;
  Lock guard(lock_);
  ++counter_;
  text_ = text;
}
