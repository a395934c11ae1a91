// Dialogs on the GTK backend under a private X server: the widgets read back
// give the same tree as the records and as a headless run, the window is on
// the screen at the layout's size, and keys typed into it end the run as the
// dialog's messages say.
#include <gtest/gtest.h>

#include <regex>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "DialogLogicStandIn.h"
#include "gui/CertDlgFixtures.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/QvtData.h"
#include "container/QvtReadIO.h"
#include "core/SecureString.h"
#include "core/TraceTestSupport.h"
#include "gui/DlgUserAuth.h"
#include "gui/GuiTestSupport.h"
#include "gui/MsgBox.h"
#include "gui/dialogs/ItemDialog.h"
#include "gui/ProgressState.h"
#include "platform/DesktopUi.h"
#include "support/FixtureDir.h"
#include "gui/DesktopTestSupport.h"

extern char** environ;

namespace {

using namespace desktop;

// Someone at the desktop: waits for the next run's window, keeps a
// screenshot of it and presses the key. Join it after the run.
std::thread personPressing(const std::string& key, const std::string& shotName, Shot& shot) {
  int runs = ui::backend()->runsUp.load();
  return std::thread([runs, key, shotName, &shot] {
    std::string window = waitForWindow(runs);
    if (window.empty()) return;
    shot = screenshot(window, artefact(shotName));
    sh("xdotool windowfocus --sync " + window + " key " + key);
  });
}

// A native dump without what only the widgets tell: the own height of a
// combo box or list, the laid-out widths of a list's columns and its rows,
// a button's caption, the lines of a multi-line field.
std::string withoutNativeOnly(const std::string& dump) {
  return std::regex_replace(dump,
                            std::regex(R"( box-height=\d+| columns=\[[^\]]*\]| row-height=\d+ view-height=\d+ vbar=\w+ hbar=\w+| text-height=\d+/\d+)"
                                       R"(| caption-width=\d+| display-lines=\d+ hscroll=\d+/\d+/\d+)"),
                            "");
}

// The run's widgets read back equal its records and the headless run's dump.
void expectMirrored(const std::string& headlessDump) {
  ui::Backend* b = ui::backend();
  ASSERT_FALSE(b->shown.empty());
  EXPECT_EQ(withoutNativeOnly(b->shownNative.back()), b->shown.back());
  EXPECT_EQ(b->shown.back(), headlessDump);
}

// First in the program: the others load the module for good.
TEST(GtkBackendSelection, HeadlessWithoutDisplayOrWithoutModule) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(ui::displayNamed());
  EXPECT_FALSE(ui::useDesktop(kModule));
  EXPECT_EQ(ui::backend(), nullptr);
  // With a display named but no module beside the library: headless too.
  setenv("DISPLAY", ":99", 1);
  EXPECT_FALSE(ui::useDesktop(std::string(QV_BINARY_DIR) + "/no-such-dir/libQuorvantUiGtk.so"));
  EXPECT_FALSE(ui::useDesktop("libQuorvantUiGtk.so"));  // never a path the loader searches
  EXPECT_EQ(ui::backend(), nullptr);
  // A dialog then ends at once as cancel, as on any host without a display.
  MsgBoxTestIcons icons;
  EXPECT_FALSE(MfcGui::RunMsgBox(icons, UniString("Note"), UniString("Hello"), 1));
}

// A driver the host installed (here a test's script) is never replaced by the desktop.
TEST(GtkBackendSelection, AHostsDriverStaysInCharge) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ui::ScriptedDriver scripted;
  ui::setDriver(&scripted);
  EXPECT_FALSE(ui::useDesktop(kModule));
  EXPECT_EQ(ui::backend(), nullptr);
  EXPECT_EQ(&ui::driver(), &scripted);
  ui::setDriver(nullptr);
}

class GtkBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    initMsgMaps(kCatalogEnglish);
    // One server for the process: GTK stays connected to the display it started on.
    static Xvfb* x = new Xvfb();
    ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(ui::useDesktop(kModule));
    ASSERT_NE(ui::backend(), nullptr);
  }
  // The same dialog on the headless layer: its first dump.
  template <typename Show>
  std::string headless(Show show) {
    ui::ScriptedDriver scripted;
    ui::setDriver(&scripted);
    show();
    ui::setBackend(ui::backend());
    return scripted.shown.empty() ? std::string() : scripted.shown.front();
  }
};

TEST_F(GtkBackend, MessageBoxMirrorsTheRecordsAndEndsByKey) {
  MsgBoxTestIcons icons;
  const UniString title("Pr\xc3\xbc" "fung"), text("Die Signatur ist g\xc3\xbcltig.\nZweite Zeile");
  std::string expected = headless([&] { MfcGui::RunMsgBox(icons, title, text, 1); });
  ASSERT_FALSE(expected.empty());
  struct Case {
    const char* key;
    bool result;
  } cases[] = {{"Escape", false}, {"Return", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Shot shot;
    std::thread user = personPressing(c.key, std::string("msgbox-") + c.key, shot);
    bool result = MfcGui::RunMsgBox(icons, title, text, 1);
    user.join();
    EXPECT_EQ(result, c.result);
    expectMirrored(expected);
    ui::Backend* b = ui::backend();
    if (std::getenv("QV_SHOW_DUMPS")) std::fprintf(stderr, "%s---\n%s", b->shownNative.back().c_str(), b->shown.back().c_str());
    // The screen shows the window at the client size the layout gave.
    int left = 0, top = 0, right = 0, bottom = 0;
    std::sscanf(expected.c_str(), "#32770 id=0 \"%*[^\"]\" (%d,%d,%d,%d)", &left, &top, &right, &bottom);
    EXPECT_EQ(shot.width, right - left - ui::kFrameWidth);
    EXPECT_EQ(shot.height, bottom - top - ui::kFrameHeight);
    EXPECT_GT(shot.deviation, 0.01) << "the window's part of the screen is blank";
  }
}

TEST_F(GtkBackend, TypedPasswordReachesTheSecureStringAndNeverTheTrace) {
  TraceCapture capture("all");
  std::string expected = headless([] {
    UniString user;
    SecureString password;
    DlgUserAuth::userAuthDlg(UniString("Proxy wants credentials"), user, password);
  });
  Shot shot;
  int runs = ui::backend()->runsUp.load();
  std::thread person([&] {
    std::string window = waitForWindow(runs);
    if (window.empty()) return;
    sh("xdotool windowfocus --sync " + window + " type --delay 30 alice");
    sh("xdotool key --delay 30 Tab");
    sh("xdotool type --delay 30 s3cr3t");
    shot = screenshot(window, artefact("credentials"));
    sh("xdotool key Return");
  });
  UniString user("previous");
  SecureString password;
  bool ok = DlgUserAuth::userAuthDlg(UniString("Proxy wants credentials"), user, password);
  person.join();
  ui::Backend* b = ui::backend();
  ASSERT_FALSE(b->shown.empty());
  EXPECT_EQ(withoutNativeOnly(b->shownNative.back()), b->shown.back());
  EXPECT_EQ(b->shown.back(), expected);
  // At the end the widgets still agree with the records, typed text included.
  EXPECT_EQ(withoutNativeOnly(b->endedNative), b->endedRecords);
  EXPECT_TRUE(ok);
  EXPECT_EQ(user.toString(), "alice");
  EXPECT_EQ(std::string(password.c_str()), "s3cr3t");
  EXPECT_GT(shot.deviation, 0.01);
  std::string trace = capture.text();
  EXPECT_EQ(trace.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(b->endedNative.find("s3cr3t"), std::string::npos);
}

// The verification result of a file with two signers, one of them on an
// untrusted path (tests/fixtures/make_resultdlg_fixtures.sh).
RefPtr<QvtData> twoSigners() {
  static const std::string dir = makeFixtureDir("resultdlg", "make_resultdlg_fixtures.sh", FixtureLocking::LockAndWait);
  connectCertStore();
  X509Manager::getInstance()->addIssuerCertificateFolder(dir + "/install");
  for (const char* name : {"inter.cer", "inter.crl"}) {
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(dir + "/" + name);
    reader.read();
  }
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/mixed.p7m");
  EXPECT_TRUE(reader.read());
  RefPtr<QvtData> item;
  reader.items.getData(0, item);
  if (item) item->verify();
  return item;
}

TEST_F(GtkBackend, ResultDialogWithTwoSignersMirrorsTheRecords) {
  RefPtr<QvtData> item = twoSigners();
  ASSERT_TRUE(item);
  ASSERT_EQ(item->getCertItemCount(), 2);
  RecordingGui gui;
  StandInLogic logic;
  StandInIcons icons;
  logic.gui = &gui;
  logic.view.item = item.get();
  std::string expected = headless([&] {
    ItemDialog dialog(&gui, &logic, &icons, nullptr);
    dialog.DoModalLeavingParent();
  });
  ASSERT_FALSE(expected.empty());
  Shot shot;
  std::thread person = personPressing("Escape", "result-two-signers", shot);
  ItemDialog dialog(&gui, &logic, &icons, nullptr);
  dialog.DoModalLeavingParent();
  person.join();
  expectMirrored(expected);
  EXPECT_GT(shot.width, 0);
  EXPECT_GT(shot.deviation, 0.01);
}

TEST_F(GtkBackend, GermanCertificateDetailsMirrorTheRecords) {
  bindLibraryIcons();
  installCertDlgRoot();
  initMsgMaps(kCatalogGerman);
  X509Certificate v1 = certDlgCert("v1");
  TimeItem time(false, "20300101120000Z");
  CertVerifyStatus status;
  std::string expected = headless([&] { DlgCertViewWex().showCertDialog(0, v1, status, time); });
  ASSERT_FALSE(expected.empty());
  Shot shot;
  std::thread person = personPressing("Escape", "certificate-details-de", shot);
  CertVerifyStatus shownStatus;
  DlgCertViewWex().showCertDialog(0, v1, shownStatus, time);
  person.join();
  initMsgMaps(kCatalogEnglish);
  expectMirrored(expected);
  EXPECT_GT(shot.width, 0);
  EXPECT_GT(shot.deviation, 0.01);
}

class CountedWork : public ProgressCallBack {
 public:
  explicit CountedWork(ProgressStateIfc& state) : state_(state) {}
  void callBack(void*) override {
    for (int i = 1; i <= 40 && !stop.load(); ++i) {
      state_.progressUpdate(UniString(("Pr\xc3\xbc" "fe Seite " + std::to_string(i)).c_str()));
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The window must have come up before the work ends.
    for (int i = 0; i < 400 && !seen.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::atomic<bool> stop{false};
  std::atomic<bool> seen{false};

 private:
  ProgressStateIfc& state_;
};

TEST_F(GtkBackend, ProgressDialogUpdatesFromTheWorkerThroughTheUiThread) {
  MfcUIProgressStateThread progress;
  progress.setTitle(UniString("Verifying"));
  CountedWork work(progress);
  Shot shot;
  std::string window;
  std::thread watcher([&] {
    window = findWindow("--name '^Verifying$'");
    if (!window.empty()) shot = screenshot(window, artefact("progress"));
    work.seen.store(true);
  });
  EXPECT_TRUE(progress.progressBegin(&work, nullptr));
  watcher.join();
  EXPECT_FALSE(window.empty()) << "the progress window never came up";
  EXPECT_GT(shot.width, 0);
  EXPECT_GT(shot.deviation, 0.01);
}

TEST_F(GtkBackend, WidgetsAreTouchedOnTheDialogsThreadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread other([] { ui::backend()->nativeDump(1); });
        other.join();
      },
      "not the dialogs' thread");
}

}  // namespace
