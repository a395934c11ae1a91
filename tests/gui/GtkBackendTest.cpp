// Dialogs on the GTK backend under a private X server: the widgets read back
// give the same tree as the records and as a headless run, the window is on
// the screen at the layout's size, and keys typed into it end the run as the
// dialog's messages say.
#include <gtest/gtest.h>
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

extern char** environ;

// GTK, GLib and fontconfig keep their caches to the end of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libgio-2\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libatk\nleak:libatk-bridge\nleak:libdbus\n"
         "leak:libX11\nleak:libxkbcommon\nleak:libgdk_pixbuf\nleak:librsvg\nleak:libepoxy\nleak:libfreetype\n"
         "leak:libpixman\n";
}

namespace {

const char* kModule = QV_BINARY_DIR "/libQuorvantUiGtk.so";

// An X server of its own on a free display; -displayfd tells the number
// once the server takes clients. Without auto-repeat: on a loaded machine
// the release of a typed key can reach the server after the repeat delay,
// and the key would then be typed again.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-r", nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp("Xvfb", const_cast<char**>(argv));
      _exit(127);
    }
    if (pid_ < 0) pid_ = 0;
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ != 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
    }
  }
  ~Xvfb() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Runs a command line of the X tools; its standard output.
std::string sh(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int s = pclose(p);
  if (status != nullptr) *status = s;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The first visible window that an xdotool search names, asked again until
// the deadline: a search may fail on a window that goes while it looks.
std::string findWindow(const std::string& search) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string id;
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    id = sh("xdotool search --onlyvisible " + search + " 2>/dev/null | head -n 1");
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return id;
}

// The window of this process once its run answers input.
std::string waitForWindow(int runsBefore) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ui::backend()->runsUp.load() <= runsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return findWindow("--pid " + std::to_string(getpid()));
}

std::string artefact(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "artefacts" / "gtk";
  std::filesystem::create_directories(dir);
  return (dir / (name + ".png")).string();
}

struct Shot {
  int width = 0, height = 0;
  double deviation = 0;  // of the window's part of the screen
};

// A picture of the whole screen, kept; the window's size and how much its
// part of the picture varies. The picture is taken into a file of this
// process's own and only then put in place, so that test programs running
// side by side in one build tree never read each other's half-written file.
Shot screenshot(const std::string& window, const std::string& file) {
  Shot shot;
  std::filesystem::path target(file);
  std::string own = (target.parent_path() / ("." + target.stem().string() + "-XXXXXX.png")).string();
  int fd = mkstemps(own.data(), 4);
  if (fd < 0) return shot;
  close(fd);
  sh("import -window root " + own);
  std::string geometry = sh("xwininfo -id " + window + " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} "
                            "/Width:/{w=$2} /Height:/{h=$2} END{print w, h, x, y}'");
  int x = 0, y = 0;
  std::sscanf(geometry.c_str(), "%d %d %d %d", &shot.width, &shot.height, &x, &y);
  std::string crop = std::to_string(shot.width) + "x" + std::to_string(shot.height) + "+" + std::to_string(x) + "+" +
                     std::to_string(y);
  shot.deviation = std::atof(sh("convert " + own + " -crop " + crop + " +repage -format '%[fx:standard_deviation]' info:").c_str());
  std::error_code ec;
  if (std::filesystem::file_size(own, ec) > 0 && !ec) std::filesystem::rename(own, target, ec);
  std::filesystem::remove(own, ec);
  return shot;
}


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

// The run's widgets read back equal its records and the headless run's dump.
void expectMirrored(const std::string& headlessDump) {
  ui::Backend* b = ui::backend();
  ASSERT_FALSE(b->shown.empty());
  EXPECT_EQ(b->shownNative.back(), b->shown.back());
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
  EXPECT_EQ(b->shownNative.back(), b->shown.back());
  EXPECT_EQ(b->shown.back(), expected);
  // At the end the widgets still agree with the records, typed text included.
  EXPECT_EQ(b->endedNative, b->endedRecords);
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
