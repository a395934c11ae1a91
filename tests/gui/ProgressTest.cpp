// The progress machinery: work on a worker thread, progress shown by the
// calling thread's loop, aborts that reach the worker through the registry.
// Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "gui/GuiProgressHandler.h"
#include "gui/GuiTestSupport.h"
#include "gui/ProgressState.h"
#include "platform/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns a lambda into the callback that progressBegin() runs on the worker. The body and onAbort()
// run on different threads: the body belongs to the worker, and aborts is counted on the calling
// thread.
class Work : public ProgressCallBack {
 public:
  explicit Work(std::function<void()> body) : body_(std::move(body)) {}
  // The argument is ignored, since the lambdas reach their data through their captures.
  void callBack(void*) override { body_(); }
  void onAbort() override { ++aborts; }
  int aborts = 0;  // the calling thread's

 private:
  std::function<void()> body_;
};

// On the worker: polls the registry as network code does; false on time-out.
bool waitForEscape(int limitMs = 5000) {
  auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  // The registry is asked before the clock, so an abort that is already there is seen even with
  // the time used up.
  while (!GuiProgressHandler::getInstance()->shouldEscape()) {
    if (Clock::now() > end) return false;
    platform::sleepMs(1);
  }
  return true;
}

class Progress : public ::testing::Test {
 protected:
  // The tests compare captions such as "&Cancel", so the English catalogue is loaded before each
  // of them.
  void SetUp() override { initMsgMaps(kCatalogEnglish); }
  // Set when gtest creates the fixture, on the thread that later calls progressBegin(). The
  // workers post their messages to this id.
  uint32_t gui = platform::currentThreadId();
};

// Run once for each kind of worker thread, with the same expectations for both.
TEST_F(Progress, UpdatesReachTheDialogAndTheTopWindowIsDisabled) {
  for (bool mfc : {true, false}) {
    ui::Handle main = ui::createWindow("Main", u"", ui::WS_VISIBLE, 0, ui::Rect{0, 0, 400, 300}, 0, 0);
    ui::setMainWindow(main);
    MfcUIProgressStateThread p;
    p.useMfcThread = mfc;
    p.setTitle(UniString("Fetching"));
    // Written on the worker and read by the test's thread, hence atomic.
    std::atomic<bool> disabledDuring{false};
    Work work([&] {
      disabledDuring = !ui::isWindowEnabled(main);
      p.progressUpdate(UniString("step one"));
      platform::sleepMs(60);
      p.progressUpdate(UniString("step two\nsecond line"));
      // Leaves the calling thread's loop time to show the second text and to move the bar, which
      // the paints count below relies on.
      platform::sleepMs(250);
      p.progressEnd();  // on the worker: the run ends by itself
    });
    // With a callback the call returns only when the run is over, so the lines below look at the
    // state after it.
    ASSERT_TRUE(p.progressBegin(&work, nullptr));
    EXPECT_TRUE(disabledDuring.load());
    EXPECT_TRUE(ui::isWindowEnabled(main));
    EXPECT_FALSE(p.isThread());
    ui::Window* dialog = win(p.dialog().window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_GE(dialog->shows, 1);
    EXPECT_FALSE(dialog->visible());
    EXPECT_EQ(dialog->text, u"Fetching");
    EXPECT_EQ(ui::getText(p.dialog().label()->windowHandle()), u"step two\nsecond line");
    // Two lines plus one.
    EXPECT_NEAR(p.dialog().label()->getSize(false).height, 3.0, 1e-9);
    // The bar keeps its pixel width and moved while the text was shown.
    EXPECT_NEAR(p.dialog().bar()->getMaxSize().width, 202.0 / 13.0, 1e-9);
    EXPECT_GE(p.dialog().bar()->paints, 1);
    EXPECT_EQ(p.getThreadId(), 0u);  // no worker any more
    // The main window is deregistered before it is destroyed, so its handle doesn't stay behind
    // for the second pass.
    ui::setMainWindow(0);
    ui::destroyWindow(main);
  }
}

TEST_F(Progress, WorkWithoutUpdatesNeverShowsTheDialog) {
  MfcUIProgressStateThread p;
  Work work([] { platform::sleepMs(30); });
  ASSERT_TRUE(p.progressBegin(&work, nullptr));
  // The window exists but was never shown: only a progress update brings it up.
  EXPECT_EQ(win(p.dialog().window())->shows, 0);
}

TEST_F(Progress, EscapeAbortsWithinThePollInterval) {
  MfcUIProgressStateThread p;
  p.setEscapeAllowed(true);
  bool escaped = false;
  long ms = -1;
  uint32_t gui = this->gui;
  Work work([&] {
    auto start = Clock::now();
    // The worker plays the user: it posts the key to the calling thread, whose loop turns it into
    // an abort that the worker then finds through the registry.
    ui::postThreadMessage(gui, ui::WM_KEYUP, ui::VK_ESCAPE);
    escaped = waitForEscape();
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  });
  ASSERT_TRUE(p.progressBegin(&work, nullptr));
  EXPECT_TRUE(escaped);
  EXPECT_LT(ms, 5000);
  EXPECT_TRUE(p.shouldEscape());
  EXPECT_EQ(work.aborts, 1);

  // The next run starts without the old abort.
  bool escapedAtStart = true;
  Work second([&] { escapedAtStart = GuiProgressHandler::getInstance()->shouldEscape(); });
  ASSERT_TRUE(p.progressBegin(&second, nullptr));
  EXPECT_FALSE(escapedAtStart);
  EXPECT_FALSE(p.shouldEscape());
}

// With Escape not allowed, the worker has to wait out its full 80 ms without seeing an abort.
TEST_F(Progress, EscapeNotAllowedIsSwallowed) {
  MfcUIProgressStateThread p;
  bool escaped = true;
  uint32_t gui = this->gui;
  Work work([&] {
    ui::postThreadMessage(gui, ui::WM_KEYUP, ui::VK_ESCAPE);
    escaped = waitForEscape(80);
  });
  ASSERT_TRUE(p.progressBegin(&work, nullptr));
  EXPECT_FALSE(escaped);
  EXPECT_FALSE(p.shouldEscape());
  ui::Message m;
  EXPECT_FALSE(ui::peekMessage(m, false));  // the key-up went nowhere else
}

TEST_F(Progress, CancelClickedTwiceAbortsOnce) {
  MfcUIProgressStateThread p;
  p.setCancelButton(true, UniString());
  // An empty run creates the dialog, so that the handles and the id of its button can be read
  // before the real work begins.
  Work warmUp([] {});
  ASSERT_TRUE(p.progressBegin(&warmUp, nullptr));  // the dialog exists from now on
  ui::Handle host = p.dialog().host()->getWnd();
  int id = p.dialog().cancelButton()->getId();
  ui::Handle button = p.dialog().cancelButton()->windowHandle();
  // The empty label given above stands for the catalogue's own caption.
  EXPECT_EQ(ui::getText(button), u"&Cancel");
  bool escaped = false;
  Work work([&] {
    p.progressUpdate(UniString("working"));
    platform::sleepMs(20);
    for (int i = 0; i < 2; ++i) {
      // The same message that a real button sends to its parent when clicked.
      ui::postMessage(host, ui::WM_COMMAND, ui::makeWParam(id, ui::BN_CLICKED), static_cast<intptr_t>(button));
      // The pause lets the loop handle the first click before the second arrives, so these are two
      // clicks and still only one abort.
      platform::sleepMs(20);
    }
    escaped = waitForEscape();
  });
  ASSERT_TRUE(p.progressBegin(&work, nullptr));
  EXPECT_TRUE(escaped);
  EXPECT_EQ(work.aborts, 1);
  EXPECT_TRUE(p.shouldEscape());  // until the next run
}

TEST_F(Progress, CloseEndsTheRunAtOnceAndLeavesAQuit) {
  MfcUIProgressStateThread p;
  uint32_t gui = this->gui;
  bool escaped = false;
  Work work([&] {
    // The 7 is there to be recognised: it must come back as the wParam of the WM_QUIT that the run
    // leaves in the queue.
    ui::postThreadMessage(gui, ui::WM_CLOSE, 7);
    escaped = waitForEscape();
  });
  ASSERT_TRUE(p.progressBegin(&work, nullptr));
  EXPECT_TRUE(escaped);
  EXPECT_TRUE(p.shouldEscape());
  ui::Message m;
  ASSERT_TRUE(ui::peekMessage(m, true));
  EXPECT_EQ(m.msg, static_cast<uint32_t>(ui::WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(Progress, BusyRules) {
  MfcUIProgressStateThread p;
  bool nested = true, plainNested = true;
  Work inner([] {});
  Work work([&] {
    // Called from inside the running work. Both forms must refuse at once, and inner is never run.
    nested = p.progressBegin(&inner, nullptr);
    plainNested = p.progressBegin();
  });
  ASSERT_TRUE(p.progressBegin(&work, nullptr));
  EXPECT_FALSE(nested);
  EXPECT_FALSE(plainNested);

  // A run without a worker ends with progressEnd, also before any threaded run.
  MfcUIProgressStateThread q;
  // Without a callback there is no worker: the call returns at once, and the object stays busy
  // until progressEnd().
  ASSERT_TRUE(q.progressBegin());
  EXPECT_TRUE(q.isThread());
  EXPECT_FALSE(q.progressBegin());
  q.progressEnd();
  EXPECT_FALSE(q.isThread());
  EXPECT_TRUE(q.progressBegin());
  q.progressEnd();
}

TEST_F(Progress, StateBeforeRunsAndNewInstances) {
  MfcUIProgressStateThread p;
  p.progressUpdate(UniString("ignored"));  // no threaded run yet
  // The counter goes up only when the state really changes, so neither the ignored update nor
  // setting the same visibility moves it.
  EXPECT_EQ(p.getState().counter, 0u);
  EXPECT_TRUE(p.getState().text.empty());
  p.setVisible(true);  // unchanged: no bump
  EXPECT_EQ(p.getState().counter, 0u);
  p.setVisible(false);
  EXPECT_EQ(p.getState().counter, 1u);
  p.setCancelButton(true, UniString());
  EXPECT_EQ(p.getState().cancelLabel.toString(), "&Cancel");
  // These settings differ from the defaults on purpose, so that the checks on the new instance can
  // tell a fresh object from a copy.
  p.setCancelButton(true, UniString("Stop"));
  p.setEscapeAllowed(true);
  EXPECT_TRUE(p.isThreadCapable());
  std::unique_ptr<ProgressStateIfc> fresh = p.newInstance();
  // A borrowed pointer, valid as long as fresh owns the object.
  auto* other = dynamic_cast<MfcUIProgressStateThread*>(fresh.get());
  ASSERT_NE(other, nullptr);
  MfcUIProgressStateThread::State s = other->getState();
  EXPECT_FALSE(s.cancelShown);
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(other->escapeAllowed());
  EXPECT_EQ(other->getThreadId(), 0u);
}

TEST_F(Progress, DialogLayoutFollowsTheCancelButton) {
  DlgProgress dialog;
  EXPECT_FALSE(dialog.show(true));  // no window yet
  // The button can be set before the window exists, and create() then picks it up.
  dialog.setCancelButton(true, UniString("Stop"));
  ASSERT_TRUE(dialog.create(0));
  dialog.setTexts(UniString("Title"), UniString("one line"));
  dialog.updateLayout();
  ui::Window* button = win(dialog.cancelButton()->windowHandle());
  EXPECT_NEAR(dialog.cancelButton()->getSize(false).width, 6.0, 1e-9);  // short label: the minimum
  EXPECT_TRUE(button->visible());
  int withButton = win(dialog.window())->rect.height();

  dialog.setCancelButton(true, UniString("Abort the whole operation"));
  dialog.updateLayout();
  // The label has 25 characters of 6 pixels each, 150 in all. Divided by 13 pixels a unit, plus
  // one unit, that is about 12.54, above the minimum of 6.
  EXPECT_NEAR(dialog.cancelButton()->getSize(false).width, 25 * 6.0 / 13.0 + 1.0, 1e-9);
  EXPECT_EQ(ui::getText(dialog.cancelButton()->windowHandle()), u"Abort the whole operation");

  dialog.setCancelButton(false, UniString("Abort the whole operation"));
  dialog.updateLayout();
  EXPECT_FALSE(button->visible());
  // Without the button the bottom margin is a whole unit, and with it only half of one.
  EXPECT_NEAR(dialog.host()->bottom, 1.0, 1e-9);
  EXPECT_LT(win(dialog.window())->rect.height(), withButton);
  dialog.setCancelButton(true, UniString("Stop"));
  dialog.updateLayout();
  EXPECT_TRUE(button->visible());
  EXPECT_NEAR(dialog.host()->bottom, 0.5, 1e-9);

  dialog.setMinWidth(40.0);
  dialog.updateLayout();
  // 40 units of 13 pixels are 520. The window may be wider, because its frame comes on top.
  EXPECT_GE(win(dialog.window())->rect.width(), 40 * 13);
  dialog.onClick(dialog.label());  // not the Cancel button
  EXPECT_FALSE(dialog.wasAbortPressed());
  dialog.onClick(dialog.cancelButton());
  EXPECT_TRUE(dialog.wasAbortPressed());
  EXPECT_FALSE(dialog.wasAbortPressed());  // once per click
  EXPECT_TRUE(dialog.show(true));
  EXPECT_TRUE(win(dialog.window())->visible());
}

// A progress object whose thread and abort flag a test sets.
class FakeProgress : public ProgressStateIfc {
 public:
  bool shouldEscape() override { return abort; }
  bool progressBegin() override { return false; }
  bool progressBegin(ProgressCallBack*, void*) override { return false; }
  void progressEnd() override {}
  void progressUpdate(const UniString&) override {}
  uint32_t getThreadId() override { return thread; }
  std::unique_ptr<ProgressStateIfc> newInstance() override { return std::make_unique<FakeProgress>(); }
  // Zero is also what a real progress object reports when it has no worker.
  uint32_t thread = 0;
  bool abort = false;
};

// The registry looks for the entry whose thread id is that of the caller, and only that entry's
// abort flag counts.
TEST_F(Progress, RegistryFindsTheEntryOfTheAskingThread) {
  GuiProgressHandler* registry = GuiProgressHandler::getInstance();
  // Other objects may already be listed, so the counts below are relative to this one.
  int before = registry->count();
  {
    FakeProgress mine, other;
    mine.thread = gui;
    // Any id other than the calling thread's will do, and no such thread has to exist.
    other.thread = gui + 1;
    other.abort = true;
    registry->add(&other);
    registry->add(&other);  // listed once
    registry->add(nullptr);
    EXPECT_EQ(registry->count(), before + 1);
    EXPECT_FALSE(registry->shouldEscape());  // no entry of this thread
    registry->add(&mine);
    EXPECT_FALSE(registry->shouldEscape());  // the other's abort does not reach it
    mine.abort = true;
    EXPECT_TRUE(registry->shouldEscape());
    FakeProgress never;
    // Removing an object that was never added changes nothing, so mine and other are still
    // counted.
    registry->remove(&never);
    EXPECT_EQ(registry->count(), before + 2);
    registry->remove(&mine);
    // The flag in mine is still set, but an entry that has been taken out is no longer asked.
    EXPECT_FALSE(registry->shouldEscape());
  }
  EXPECT_EQ(registry->count(), before);  // the destructors took them out
}

}  // namespace
