// The result dialog of QuorvantAPIVerify on the GTK backend under a private
// X server, as a user meets it: every child window of the result and the
// details dialogs opened and closed by its button, by Esc and (with openbox)
// by the window manager, after which OK still ends the call with its
// result; screenshots of the valid, tampered, untrusted and two-signer
// cases in English and German.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "ApiFixtures.h"
#include "HostFixtures.h"
#include "api/StartUp.h"
#include "certstore/X509Manager.h"
#include "gui/DesktopTestSupport.h"
#include "gui/Dialog.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "platform/DesktopUi.h"
#include "platform/UiToolkit.h"
#include "tools/mainapp/MainAppPin.h"

namespace {

using namespace desktop;

std::string desktopFixture(const std::string& name) {
  static const std::string dir = makeFixtureDir("desktop", "make_desktop_fixtures.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name;
}

// The text of the first push button of a dump whose id is one of the ids.
std::string buttonWithId(const std::string& dump, std::initializer_list<int> ids) {
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find_first_not_of(' ');
    if (line.compare(at, 7, "BUTTON ") != 0) continue;
    for (int id : ids) {
      std::string mark = "BUTTON id=" + std::to_string(id) + " \"";
      if (line.compare(at, mark.size(), mark) != 0) continue;
      size_t start = at + mark.size();
      return line.substr(start, line.find('"', start) - start);
    }
  }
  return std::string();
}

// Until the window has left the screen (its run has ended by then).
bool waitGone(const std::string& window) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (windowsOfProcess().count(window) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The dump of the run that is up now.
std::string currentDump() { return ui::backend()->shownNative.back(); }

enum class CloseBy { Button, Escape, WindowManager };
const char* nameOf(CloseBy how) {
  return how == CloseBy::Button ? "button" : how == CloseBy::Escape ? "Esc" : "window manager";
}

// Ends the child window as asked and waits until it is gone.
void closeWindow(const std::string& window, const std::string& dump, CloseBy how) {
  switch (how) {
    case CloseBy::Button: {
      std::string text = buttonWithId(dump, {ui::IDOK, ui::IDCANCEL});
      EXPECT_FALSE(text.empty()) << "no closing button in\n" << dump;
      EXPECT_TRUE(clickOn(window, dump, text)) << text;
      break;
    }
    case CloseBy::Escape: sh("xdotool windowfocus --sync " + window + " key Escape"); break;
    case CloseBy::WindowManager: sh("xdotool windowfocus --sync " + window + " key alt+F4"); break;
  }
  EXPECT_TRUE(waitGone(window)) << "the child window stays after " << nameOf(how);
}

// Clicks the owner's button and waits for the window it opens (empty when
// none came); dump receives that window's dump.
std::string openBy(const std::string& owner, const std::string& ownerDump, const std::string& button,
                   std::string& dump) {
  int before = ui::backend()->runsUp.load();
  std::set<std::string> windows = windowsOfProcess();
  if (!clickOn(owner, ownerDump, button)) return std::string();
  std::string window = waitForNewWindow(before, windows);
  dump = currentDump();
  return window;
}

// A language with the captions of the buttons that open dialogs.
struct Language {
  int catalog;
  const char* code;
  const char* issuer;
  const char* install;
  const char* protocol;
  const char* openFile;
};
const Language kLanguages[] = {
    {kCatalogEnglish, "en", "Issuer certificate", "Install certificate...", "Generate protocol", "Open file"},
    {kCatalogGerman, "de", "Ausstellerzertifikat", "Zertifikat installieren...", "Protokoll erzeugen",
     "Datei \xc3\xb6" "ffnen"},
};

class ResultDialogDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // One server for the process: GTK stays connected to the display it started on.
    static Xvfb* x = new Xvfb();
    ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
    X509Manager::getInstance()->addCertFiles({desktopFixture("root.der")},
                                             std::filesystem::path(desktopFixture("root.der")).parent_path());
    app = installationWith("desktop_app", "");
    // The process's own installation, named by its registry before the first
    // acquisition: its issuer folder holds the fixtures' root.
    std::filesystem::create_directories(app + "certificates/issuer_certificates");
    std::filesystem::copy_file(desktopFixture("root.der"), app + "certificates/issuer_certificates/root.cer",
                               std::filesystem::copy_options::overwrite_existing);
    writeText(apiWorkDir() + "/registry/local-machine.reg", "[SOFTWARE\\Quorvant]\nQuorvant=" + app + "\n");
    ApiContext startUp(app);
    // The module the library loads beside itself: here the build tree's.
    ASSERT_TRUE(ui::useDesktop(kModule));
    initMsgMaps(kCatalogEnglish);
  }
  void TearDown() override { initMsgMaps(kCatalogEnglish); }

  // QuorvantAPIVerify with its dialogs on this thread while the person works
  // the windows from another; a call that does not return after the person
  // is done is a frozen dialog, and the program ends with that message.
  // With a documentation folder the call is QuorvantAPIVerifyDocumentation.
  int verify(const std::string& file, const std::function<void(int runsBefore)>& person,
             const std::string& documentation = std::string()) {
    int runs = ui::backend()->runsUp.load();
    std::atomic<bool> returned{false};
    std::thread user([&] {
      person(runs);
      exitUnlessReturned(returned, std::chrono::seconds(30));
    });
    ApiContext ctx(app);
    int result = 0;
    int rc = documentation.empty()
                 ? QuorvantAPIVerify(ctx, file.c_str(), 1)
                 : QuorvantAPIVerifyDocumentation(ctx, file.c_str(), 1, documentation.c_str(), &result);
    returned.store(true);
    user.join();
    return rc;
  }

  // verify with the person at the result dialog: body gets its window and its dump.
  int onResultDialog(const std::string& file,
                     const std::function<void(const std::string& window, const std::string& dump)>& body,
                     const std::string& documentation = std::string()) {
    return verify(
        file,
        [&](int runs) {
          const std::string result = waitForNewWindow(runs, {});
          ASSERT_FALSE(result.empty());
          body(result, currentDump());
        },
        documentation);
  }

  // Opens a child of the window by its button and closes it as asked.
  void childRoundTrip(const std::string& owner, const std::string& button, CloseBy how, const char* shot = nullptr) {
    SCOPED_TRACE(button + " closed by " + nameOf(how));
    int runs = ui::backend()->runsUp.load();
    std::set<std::string> before = windowsOfProcess();
    ASSERT_TRUE(clickOn(owner, currentDump(), button)) << button << " not in\n" << currentDump();
    std::string child = waitForNewWindow(runs, before);
    ASSERT_FALSE(child.empty()) << button << " opened no window";
    if (shot != nullptr) screenshot(child, artefact(shot));
    closeWindow(child, currentDump(), how);
  }

  std::vector<std::pair<std::string, std::string>> everyDialog(const Language& l, const std::string& folder);

  std::string app;
  // everyDialog also walks each dialog by Tab and measures it; what is wrong, per dialog.
  bool walkEveryDialog = false;
  std::vector<std::pair<std::string, std::string>> walkFaults;
};

const std::string kOk = "OK";

// The freeze: after any child window of the result dialog, OK still ends it.
TEST_F(ResultDialogDesktop, EveryChildWindowClosesAndOkStillEndsTheCall) {
  const std::string file = desktopFixture("valid.p7m");
  for (CloseBy how : {CloseBy::Button, CloseBy::Escape}) {
    for (const char* child : {"Details", "Information"}) {
      SCOPED_TRACE(child);
      int rc = verify(file, [&](int runs) {
        std::string result = waitForNewWindow(runs, {});
        ASSERT_FALSE(result.empty());
        std::string dump = currentDump();
        childRoundTrip(result, child, how);
        EXPECT_TRUE(clickOn(result, dump, kOk)) << dump;
      });
      EXPECT_EQ(rc, 0);
    }
  }
}

// One level down: the issuer's certificate out of a signer's details, then
// the details, then the result dialog, each still ending.
TEST_F(ResultDialogDesktop, IssuerCertificateOfTheDetailsClosesAndBothOwnersStillEnd) {
  const std::string file = desktopFixture("valid.p7m");
  for (CloseBy how : {CloseBy::Button, CloseBy::Escape}) {
    int rc = verify(file, [&](int runs) {
      std::string result = waitForNewWindow(runs, {});
      ASSERT_FALSE(result.empty());
      std::string resultDump = currentDump();
      int detailsRuns = ui::backend()->runsUp.load();
      std::set<std::string> before = windowsOfProcess();
      ASSERT_TRUE(clickOn(result, resultDump, "Details"));
      std::string details = waitForNewWindow(detailsRuns, before);
      ASSERT_FALSE(details.empty());
      std::string detailsDump = currentDump();
      std::string issuer = widgetIn(detailsDump, "Issuer certificate", "BUTTON").found ? "Issuer certificate" : "";
      ASSERT_FALSE(issuer.empty()) << detailsDump;
      childRoundTrip(details, issuer, how);
      closeWindow(details, detailsDump, CloseBy::Button);
      EXPECT_TRUE(clickOn(result, resultDump, kOk));
    });
    EXPECT_EQ(rc, 0);
  }
}

// The same under a window manager, closing by its own close action too.
TEST_F(ResultDialogDesktop, UnderAWindowManagerEveryCloseWayLeavesTheOwnerWorking) {
  Openbox wm;
  ASSERT_TRUE(wm.up()) << "openbox did not start";
  const std::string file = desktopFixture("valid.p7m");
  for (CloseBy how : {CloseBy::Button, CloseBy::Escape, CloseBy::WindowManager}) {
    for (const char* child : {"Details", "Information"}) {
      SCOPED_TRACE(child);
      int rc = verify(file, [&](int runs) {
        std::string result = waitForNewWindow(runs, {});
        ASSERT_FALSE(result.empty());
        std::string dump = currentDump();
        childRoundTrip(result, child, how);
        // Keys reach the owner again: Esc ends it as cancel does.
        sh("xdotool windowfocus --sync " + result + " key Escape");
      });
      EXPECT_EQ(rc, 0);
    }
  }
  // The window manager's close ends the result dialog itself too.
  int rc = verify(file, [&](int runs) {
    std::string result = waitForNewWindow(runs, {});
    ASSERT_FALSE(result.empty());
    sh("xdotool windowfocus --sync " + result + " key alt+F4");
  });
  EXPECT_EQ(rc, 0);
}

// The state an icon says, from its colour on the screen.
enum class Shown { Ok, Failed, Qualified, Information, Other };
const char* nameOf(Shown s) {
  switch (s) {
    case Shown::Ok: return "ok";
    case Shown::Failed: return "failed";
    case Shown::Qualified: return "qualified";
    case Shown::Information: return "information";
    default: return "other";
  }
}
Shown stateOfResource(int id) {
  switch (id) {
    case 3007: return Shown::Ok;
    case 3008: return Shown::Failed;
    case 3009: return Shown::Qualified;
    case 3010: return Shown::Information;
    default: return Shown::Other;
  }
}

// The disc of a status icon just below its glyph, in a screenshot of the
// whole screen: green for ok, red for failed, blue for qualified, slate grey
// for information.
Shown shownAt(const std::string& png, int x, int y) {
  std::string rgb = sh("convert " + png + " -crop 2x1+" + std::to_string(x) + "+" + std::to_string(y) +
                       " +repage -scale 1x1! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:");
  int r = 0, g = 0, b = 0;
  if (std::sscanf(rgb.c_str(), "%d %d %d", &r, &g, &b) != 3) return Shown::Other;
  if (g > r + 50 && g > b + 20) return Shown::Ok;
  if (r > g + 80 && r > b + 80) return Shown::Failed;
  if (b > r + 60 && b > g + 30) return Shown::Qualified;
  if (std::max({r, g, b}) - std::min({r, g, b}) < 40 && std::max({r, g, b}) < 140) return Shown::Information;
  return Shown::Other;
}

struct Line {
  int resource = 0;
  WidgetSpot spot;
};

// The status lines' icons of a dump: the 16-pixel icons in their order.
std::vector<Line> statusIcons(const std::string& dump) {
  std::vector<Line> out;
  std::istringstream lines(dump);
  std::vector<WidgetSpot> spots = widgetsWith(dump, " icon=", "STATIC");
  size_t k = 0;
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(" icon=");
    if (at == std::string::npos || line.find("STATIC") == std::string::npos) continue;
    if (line.find_first_not_of(' ') == 0) continue;  // the window's own icon
    WidgetSpot spot = k < spots.size() ? spots[k++] : WidgetSpot{};
    if (spot.width == 16) out.push_back(Line{std::atoi(line.c_str() + at + 6), spot});
  }
  return out;
}

struct Case {
  const char* file;
  const char* shot;
  bool valid;
  std::vector<int> icons;  // of the three status lines
};

// Each status line carries the icon of its own state, drawn distinctly on
// the screen, in both languages. No CRL is handed over: the valid
// signer's revocation is not known, and its validity carries the
// information mark, never the ok mark of a verified signer (a changed
// file's certificate is shown as it stands).
TEST_F(ResultDialogDesktop, StatusLinesShowTheStateOfTheSignerInTheirOwnIcons) {
  const Case cases[] = {
      {"valid.p7m", "valid", true, {3007, 3010, 3010}},
      {"tampered.p7m", "tampered", false, {3007, 3007, 3010}},
      {"untrusted.p7m", "untrusted", false, {3007, 3008, 3010}},
  };
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    const char* language = catalog == kCatalogGerman ? "de" : "en";
    initMsgMaps(catalog);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " " + language);
      std::string png = artefact(std::string("result-") + c.shot + "-" + language);
      std::string dump;
      int rc = verify(desktopFixture(c.file), [&](int runs) {
        std::string result = waitForNewWindow(runs, {});
        ASSERT_FALSE(result.empty());
        dump = currentDump();
        screenshot(result, png);
        auto origin = windowOrigin(result);
        std::vector<Line> icons = statusIcons(dump);
        ASSERT_EQ(icons.size(), 3u) << dump;
        for (size_t i = 0; i < icons.size(); ++i) {
          SCOPED_TRACE("status line " + std::to_string(i + 1));
          EXPECT_EQ(icons[i].resource, c.icons[i]);
          const WidgetSpot& s = icons[i].spot;
          Shown seen = shownAt(png, origin.first + s.x + s.width / 2 - 1, origin.second + s.y + s.height / 2 + 6);
          EXPECT_STREQ(nameOf(seen), nameOf(stateOfResource(icons[i].resource)));
        }
        sh("xdotool windowfocus --sync " + result + " key Escape");
      });
      EXPECT_EQ(rc == 0, c.valid) << rc;
    }
  }
}

// Enter on a fresh result dialog is OK: the content is not opened.
TEST_F(ResultDialogDesktop, EnterOnAFreshDialogIsOkNotOpenFile) {
  ui::RecordingShellOpener opener;
  ui::setShellOpener(&opener);
  std::string dump;
  int rc = verify(desktopFixture("doc.p7m"), [&](int runs) {
    std::string result = waitForNewWindow(runs, {});
    ASSERT_FALSE(result.empty());
    dump = currentDump();
    sh("xdotool windowfocus --sync " + result + " key Return");
    if (!waitGone(result)) {
      ADD_FAILURE() << "Enter did not end the result dialog";
      sh("xdotool windowfocus --sync " + result + " key Escape");
    }
  });
  ui::setShellOpener(nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(widgetIn(dump, "Open file", "BUTTON").found) << dump;
  EXPECT_TRUE(opener.opened.empty()) << opener.opened.front();
}

// "Open file" hands the content to the opener under its own name, a PDF
// as its signed revision in a PDF file; a script is refused in a message
// box, after which OK still ends the call.
TEST_F(ResultDialogDesktop, OpenFileHandsTheContentOverUnderItsOwnNameAndRefusesAProgram) {
  ui::RecordingShellOpener opener;
  ui::setShellOpener(&opener);
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  struct Opened {
    const char* file;
    const char* named;   // the opened file's name
    const char* starts;  // its first bytes
  };
  for (const Opened& c : {Opened{"doc.p7m", "doc", "Notiz ohne Endung.\n"},
                          Opened{"two-signers.pdf", "two-signers_Revision_02.pdf", "%PDF-"}}) {
    SCOPED_TRACE(c.file);
    opener.opened.clear();
    int rc = verify(desktopFixture(c.file), [&](int runs) {
      std::string result = waitForNewWindow(runs, {});
      ASSERT_FALSE(result.empty());
      std::string dump = currentDump();
      EXPECT_TRUE(clickOn(result, dump, "Open file")) << dump;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (opener.opened.empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(clickOn(result, dump, kOk));
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(opener.opened.size(), 1u);
    const std::filesystem::path opened = opener.opened[0];
    EXPECT_EQ(opened.filename(), c.named);
    EXPECT_EQ(bytesOf(opened).rfind(c.starts, 0), 0u);
    if (std::string(c.file) == "doc.p7m") {
      EXPECT_EQ(bytesOf(opened), bytesOf(desktopFixture("doc")));
    }
    std::filesystem::remove_all(opened.parent_path());
  }
  opener.opened.clear();
  std::string box;
  int rc = verify(desktopFixture("tool.p7m"), [&](int runs) {
    std::string result = waitForNewWindow(runs, {});
    ASSERT_FALSE(result.empty());
    std::string dump = currentDump();
    std::string child = openBy(result, dump, "Open file", box);
    ASSERT_FALSE(child.empty()) << "no message box\n" << dump;
    screenshot(child, artefact("open-file-refused-en"));
    closeWindow(child, box, CloseBy::Button);
    EXPECT_TRUE(clickOn(result, dump, kOk));
  });
  ui::setShellOpener(nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_NE(box.find("\"tool\" is an executable file and will not be opened"), std::string::npos) << box;
}

// openssl's SHA-256 fingerprint of a DER certificate, as blank-separated pairs.
std::string sha256Of(const std::string& der) {
  std::string out = sh("openssl x509 -inform DER -noout -fingerprint -sha256 -in " + der);
  out = out.substr(out.find('=') + 1);
  for (char& c : out)
    if (c == ':') c = ' ';
  return out;
}

// A text without its white space: the backend wraps long labels, also
// inside a long word.
std::string squeezed(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
             text.end());
  return text;
}

// "Install certificate..." of the untrusted signer's root, reached through
// the signer's details: the question names the certificate and its
// fingerprint; declined (Enter), nothing is written; confirmed, the root goes into
// the installation's issuer folder, the user is told where, and the file
// verifies as trusted from then on.
TEST_F(ResultDialogDesktop, InstallCertificateAsksThenPutsTheRootAmongTheTrustedIssuers) {
  const std::filesystem::path folder = app + "certificates/issuer_certificates";
  auto installed = [&] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename() != "root.cer") files.push_back(entry.path());
    return files;
  };
  ASSERT_TRUE(installed().empty());
  std::vector<std::string> questions;
  std::string told;
  int rc = verify(desktopFixture("untrusted.p7m"), [&](int runs) {
    std::string result = waitForNewWindow(runs, {});
    ASSERT_FALSE(result.empty());
    const std::string resultDump = currentDump();
    std::string detailsDump, rootDump;
    std::string details = openBy(result, resultDump, "Details", detailsDump);
    ASSERT_FALSE(details.empty());
    std::string root = openBy(details, detailsDump, "Issuer certificate", rootDump);
    ASSERT_FALSE(root.empty()) << detailsDump;
    for (const char* answer : {"&No", "&Yes"}) {
      SCOPED_TRACE(answer);
      std::string boxDump;
      std::string box = openBy(root, rootDump, "Install certificate...", boxDump);
      ASSERT_FALSE(box.empty()) << rootDump;
      questions.push_back(boxDump);
      if (std::string(answer) == "&Yes") screenshot(box, artefact("install-certificate-question-en"));
      int before = ui::backend()->runsUp.load();
      std::set<std::string> windows = windowsOfProcess();
      // Enter answers No: trust is given only by the Yes button.
      if (std::string(answer) == "&No")
        sh("xdotool windowfocus --sync " + box + " key Return");
      else
        ASSERT_TRUE(clickOn(box, boxDump, answer)) << boxDump;
      ASSERT_TRUE(waitGone(box));
      if (std::string(answer) == "&Yes") {
        std::string info = waitForNewWindow(before, windows);
        ASSERT_FALSE(info.empty()) << "nothing told";
        told = currentDump();
        closeWindow(info, told, CloseBy::Button);
      } else {
        EXPECT_TRUE(installed().empty());
      }
    }
    closeWindow(root, rootDump, CloseBy::Button);
    closeWindow(details, detailsDump, CloseBy::Button);
    EXPECT_TRUE(clickOn(result, resultDump, kOk));
  });
  EXPECT_EQ(rc, -1);  // not trusted when verified
  ASSERT_EQ(questions.size(), 2u);
  const std::string question = squeezed(questions[1]);
  EXPECT_NE(question.find(squeezed("Add the certificate \"Container Test Root\" to the trusted issuer certificates?")),
            std::string::npos)
      << questions[1];
  EXPECT_NE(question.find(squeezed("Fingerprint (SHA-256):" + sha256Of(desktopFixture("rogueroot.der")))),
            std::string::npos)
      << questions[1] << sha256Of(desktopFixture("rogueroot.der"));
  std::vector<std::filesystem::path> files = installed();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(readText(files[0].string()), readText(desktopFixture("rogueroot.der")));
  EXPECT_NE(squeezed(told).find(squeezed("was added to the trusted issuer certificates as \"" + files[0].string() + "\"")),
            std::string::npos)
      << told;
  // The root is trusted now: the same file verifies.
  rc = verify(desktopFixture("untrusted.p7m"), [&](int runs) {
    std::string result = waitForNewWindow(runs, {});
    ASSERT_FALSE(result.empty());
    sh("xdotool windowfocus --sync " + result + " key Escape");
  });
  EXPECT_EQ(rc, 0);
  std::filesystem::remove(files[0]);
}

// "Generate protocol" is offered when the caller names a documentation
// folder: it writes the verification documentation into a folder of its
// own there and its dialog says which; without a folder the button stays
// disabled.
TEST_F(ResultDialogDesktop, GenerateProtocolWritesIntoTheDocumentationFolderAndSaysWhere) {
  const std::string folder = apiWorkDir() + "/protocol-docs";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string resultDump, protocolDump;
  int rc = verify(
      desktopFixture("valid.p7m"),
      [&](int runs) {
        std::string result = waitForNewWindow(runs, {});
        ASSERT_FALSE(result.empty());
        resultDump = currentDump();
        std::string protocol = openBy(result, resultDump, "Generate protocol", protocolDump);
        ASSERT_FALSE(protocol.empty()) << "no protocol dialog\n" << resultDump;
        screenshot(protocol, artefact("protocol-en"));
        closeWindow(protocol, protocolDump, CloseBy::Button);
        EXPECT_TRUE(clickOn(result, resultDump, kOk));
      },
      folder);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(resultDump.find("\"Generate protocol\""), std::string::npos) << resultDump;
  std::string line = resultDump.substr(resultDump.find("\"Generate protocol\""));
  EXPECT_EQ(line.substr(0, line.find('\n')).find(" disabled"), std::string::npos) << line;
  // The protocol dialog names where the protocol went: inside the folder, and there.
  const std::string pathLine = protocolDump.substr(protocolDump.find("EDIT id="));
  const size_t open = pathLine.find('"') + 1;
  const std::string shown = pathLine.substr(open, pathLine.find('"', open) - open);
  EXPECT_EQ(shown.rfind(folder + "/", 0), 0u) << protocolDump;
  EXPECT_TRUE(std::filesystem::exists(shown + "/valid.p7m.xml")) << shown;
  // Without a folder: disabled.
  rc = verify(desktopFixture("valid.p7m"), [&](int runs) {
    std::string result = waitForNewWindow(runs, {});
    ASSERT_FALSE(result.empty());
    resultDump = currentDump();
    sh("xdotool windowfocus --sync " + result + " key Escape");
  });
  EXPECT_EQ(rc, 0);
  ASSERT_NE(resultDump.find("\"Generate protocol\""), std::string::npos) << resultDump;
  line = resultDump.substr(resultDump.find("\"Generate protocol\""));
  EXPECT_NE(line.substr(0, line.find('\n')).find(" disabled"), std::string::npos) << line;
}

// The widths of a report list's columns in a dump: each column's laid-out
// width and the width its widest cell needs.
std::vector<std::pair<int, int>> columnsOf(const std::string& line) {
  std::vector<std::pair<int, int>> out;
  size_t at = line.find(" columns=[");
  if (at == std::string::npos) return out;
  std::istringstream cells(line.substr(at + 10, line.find(']', at) - at - 10));
  for (std::string cell; std::getline(cells, cell, '|');) {
    int width = 0, needed = 0;
    if (std::sscanf(cell.c_str(), "%d/%d", &width, &needed) == 2) out.emplace_back(width, needed);
  }
  return out;
}

std::string lineWith(const std::string& dump, const std::string& part) {
  size_t at = dump.find(part);
  if (at == std::string::npos) return std::string();
  size_t start = dump.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return dump.substr(start, dump.find('\n', at) - start);
}

// The signer's and its issuer's details in both languages: the fingerprint
// columns are as wide as their texts and the list shows them without
// scrolling (the SHA-256 value wrapped into two lines), the "Display:" box shows its value
// at its own height, the validity sentences are apart and the time they
// were judged at names what it belongs to.
TEST_F(ResultDialogDesktop, CertificateDetailsShowTheirTextsWhole) {
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    const bool german = catalog == kCatalogGerman;
    SCOPED_TRACE(german ? "de" : "en");
    initMsgMaps(catalog);
    std::vector<std::string> dumps;
    int rc = verify(desktopFixture("valid.p7m"), [&](int runs) {
      std::string result = waitForNewWindow(runs, {});
      ASSERT_FALSE(result.empty());
      const std::string resultDump = currentDump();
      std::string detailsDump, issuerDump;
      std::string details = openBy(result, resultDump, "Details", detailsDump);
      ASSERT_FALSE(details.empty()) << resultDump;
      dumps.push_back(detailsDump);
      screenshot(details, artefact(std::string("certificate-details-") + (german ? "de" : "en")));
      std::string issuer = openBy(details, detailsDump, german ? "Ausstellerzertifikat" : "Issuer certificate", issuerDump);
      ASSERT_FALSE(issuer.empty()) << detailsDump;
      dumps.push_back(issuerDump);
      screenshot(issuer, artefact(std::string("issuer-details-") + (german ? "de" : "en")));
      closeWindow(issuer, dumps.back(), CloseBy::Button);
      closeWindow(details, detailsDump, CloseBy::Button);
      EXPECT_TRUE(clickOn(result, resultDump, kOk));
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(dumps.size(), 2u);
    for (const std::string& dump : dumps) {
      const std::string list = lineWith(dump, "SysListView32");
      std::vector<std::pair<int, int>> columns = columnsOf(list);
      ASSERT_EQ(columns.size(), 2u) << dump;
      for (const auto& [width, needed] : columns) {
        EXPECT_GT(needed, 0) << dump;
        EXPECT_GE(width, needed) << list;
      }
      // The fingerprints show whole without scrolling sideways: a long one
      // wraps into lines of its bytes.
      EXPECT_NE(list.find("hbar=none"), std::string::npos) << list;
      EXPECT_NE(list.find("vbar=none"), std::string::npos) << list;
      const std::string combo = lineWith(dump, "COMBOBOX");
      const size_t box = combo.find(" box-height=");
      ASSERT_NE(box, std::string::npos) << combo;
      EXPECT_LT(std::atoi(combo.c_str() + box + 12), 40) << combo;
      EXPECT_NE(lineWith(dump, "COMBOBOX").find(" sel="), std::string::npos);
      const std::string text = squeezed(dump);
      EXPECT_EQ(text.find("\"\")"), std::string::npos) << dump;
      EXPECT_EQ(text.find("\"\"\""), std::string::npos) << dump;
    }
    if (!german) {
      // The sentences apart (the dump wraps them anew, so the blank is looked for before the wrap).
      EXPECT_EQ(dumps[1].find("valid.The"), std::string::npos) << dumps[1];
      EXPECT_NE(squeezed(dumps[1]).find(squeezed("was valid. The certificate path is valid.")), std::string::npos);
      for (const std::string& dump : dumps)
        EXPECT_NE(squeezed(dump).find(squeezed("(signature over the file \"valid\")")), std::string::npos) << dump;
    }
  }
}

// An X display name no server listens on.
std::string absentDisplay() {
  int number = 60000;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  return ":" + std::to_string(number);
}

// quorvant verify --ui: with a display the host shows the result dialog and
// prints the verdict once it is closed; without one it says so and verifies
// all the same.
TEST_F(ResultDialogDesktop, HostVerifyWithUiShowsTheResultDialogWhereThereIsADisplay) {
  const std::string registry = registryFor("host_ui_registry", app);
  const std::string args = "verify --ui '" + desktopFixture("valid.p7m") + "'";
  HostRun run{};
  std::thread host([&] { run = runHost(registry, args); });
  const std::string window = findWindow("--name 'Document Certificate'");
  if (!window.empty()) {
    screenshot(window, artefact("host-verify-ui-en"));
    sh("xdotool windowfocus --sync " + window + " key Escape");
  }
  host.join();
  EXPECT_FALSE(window.empty()) << "the host showed no result dialog\n" << run.output;
  EXPECT_EQ(run.status, 3) << run.output;  // no revocation check: locally only
  EXPECT_NE(run.output.find("result: verified locally only"), std::string::npos) << run.output;

  run = runHost(registry, args, "DISPLAY= WAYLAND_DISPLAY= ");
  EXPECT_EQ(run.status, 3) << run.output;  // no revocation check: locally only
  EXPECT_NE(run.output.find("--ui: no display (DISPLAY is not set): the result dialog is not shown"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("result: verified locally only"), std::string::npos) << run.output;

  // A display named where no server listens is told as well, in both languages.
  const std::string absent = absentDisplay();
  run = runHost(registry, args, "DISPLAY=" + absent + " WAYLAND_DISPLAY= ");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("--ui: the display " + absent + " cannot be opened: the result dialog is not shown"),
            std::string::npos)
      << run.output;
  run = runHost(registry, "--lang de " + args, "DISPLAY=" + absent + " WAYLAND_DISPLAY= ");
  EXPECT_NE(run.output.find("--ui: die Anzeige " + absent +
                            " l\xC3\xA4sst sich nicht \xC3\xB6" "ffnen: der Ergebnisdialog wird nicht gezeigt"),
            std::string::npos)
      << run.output;
}

// quorvant sign --ui: the main application asks for the PIN in its PIN entry
// dialog (the environment gives none); the typed PIN signs, Cancel ends the
// job as a user abort and a wrong PIN as "Wrong pin.", without an output and
// without the PIN in anything the run prints; English and German.
TEST_F(ResultDialogDesktop, HostSignWithUiAsksForThePinInThePinEntryDialog) {
  const std::string signing = mainInstallation("desktop_sign_app", apiFixture("signer.p12"));
  // The window module where an installation has it for its main application.
  std::filesystem::remove(signing + ui::kBackendModuleName);
  std::filesystem::create_symlink(kModule, signing + ui::kBackendModuleName);
  const std::string registry = registryFor("desktop_sign_registry", signing);
  const std::string in = workFile("desktop_sign_letter.txt", "A letter signed with the PIN typed in.\n");
  const std::string out = apiWorkDir() + "/desktop_sign_letter.p7m";
  struct Case {
    const char* name;
    const char* language;
    std::string keys;  // xdotool's words once the dialog is there, calls apart by "|"
    std::string typed;
    int status;
    std::string text;
    bool signs;
  };
  const Case cases[] = {
      {"right PIN, Enter", "en", "type --delay 30 1234", "1234", 0, "ok", true},
      {"right PIN, OK", "de", "type --delay 30 1234", "1234", 0, "ok", true},
      {"Cancel by Esc", "en", "key Escape", "", 1, "User abort.", false},
      {"Cancel by Esc", "de", "key Escape", "", 1, "Abbruch durch den Benutzer.", false},
      // Tab passes the disabled OK button; Enter presses the focused Cancel.
      {"Cancel by Tab+Enter", "en", "key Tab Return", "", 1, "User abort.", false},
      {"Cancel by Tab+Enter", "de", "key Tab Return", "", 1, "Abbruch durch den Benutzer.", false},
      // A wrong PIN is told in the dialog, which stays for the next try.
      {"wrong PIN, then the right one", "en", "type --delay 30 9876|key Return|type --delay 30 1234", "9876", 0, "ok",
       true},
      {"wrong PIN, then the right one", "de", "type --delay 30 9876|key Return|type --delay 30 1234", "9876", 0, "ok",
       true},
      // The tries used up: the job fails with the wrong PIN.
      {"three wrong PINs", "en", "type --delay 30 9876|key Return|type --delay 30 5555|key Return|type --delay 30 4444",
       "9876", 1, "Wrong pin.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool german = std::string(c.language) == "de";
    std::filesystem::remove(out);
    HostRun run{};
    std::thread host([&] {
      run = runHost(registry, std::string("sign --ui --lang ") + c.language + " " + q(in) + " " + q(out), "QUORVANT_PIN= ");
    });
    const std::string window = findWindow(german ? "--name '^PIN-Eingabe$'" : "--name '^PIN entry$'");
    if (!window.empty()) {
      // One xdotool call per step: "type" types every word after it.
      std::istringstream steps(c.keys);
      for (std::string step; std::getline(steps, step, '|');) sh("xdotool windowfocus --sync " + window + " " + step);
      if (c.status == 0) {
        screenshot(window, artefact(std::string("pin-entry-") + (c.typed.empty() ? "" : "retried-") + c.language));
        if (german)
          sh("xdotool windowfocus --sync " + window + " key Tab Return");  // to OK, pressed
        else
          sh("xdotool windowfocus --sync " + window + " key Return");
      } else if (!c.typed.empty()) {
        sh("xdotool windowfocus --sync " + window + " key Return");
      }
    }
    host.join();
    ASSERT_FALSE(window.empty()) << "no PIN entry dialog\n" << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    if (!c.typed.empty()) {
      EXPECT_EQ(run.output.find(c.typed), std::string::npos) << run.output;
    }
    EXPECT_EQ(std::filesystem::exists(out), c.signs) << run.output;
    if (c.signs) {
      EXPECT_EQ(::run("openssl cms -verify -binary -inform DER -CAfile '" + apiFixture("root.pem") + "' -in '" + out +
                      "' -out /dev/null 2>/dev/null"),
                0);
    }
  }

  // Without a display: the host says so and the PIN comes from the environment.
  std::filesystem::remove(out);
  HostRun run = runHost(registry, "sign --ui " + q(in) + " " + q(out), "DISPLAY= WAYLAND_DISPLAY= ");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("--ui: no display (DISPLAY is not set): the PIN entry dialog is not shown"), std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::exists(out)) << run.output;
  // A display named where no server listens: the same, and it says which.
  std::filesystem::remove(out);
  const std::string absent = absentDisplay();
  run = runHost(registry, "sign --ui " + q(in) + " " + q(out), "DISPLAY=" + absent + " WAYLAND_DISPLAY= ");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("--ui: the display " + absent + " cannot be opened: the PIN entry dialog is not shown"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::exists(out)) << run.output;
}

bool hiddenLine(const std::string& line) { return line.find(") hidden") != std::string::npos; }

// The labels of a native dump whose text needs more height than the
// layout gave them, or that run into a control beside them (GTK draws the
// text over what stands below).
std::string cutTexts(const std::string& dump) {
  struct Entry {
    size_t depth = 0;
    int parent = -1;
    int l = 0, t = 0, r = 0, b = 0;
    int needed = -1;
    std::string line;
  };
  std::vector<Entry> entries;
  std::vector<int> lastAt;  // per depth: the entry last seen there
  std::istringstream lines(dump);
  std::vector<std::string> joined;
  for (std::string line; std::getline(lines, line);) {
    // A wrapped text goes on in a line of its own, without indentation.
    if (!joined.empty() && !line.empty() && line[0] != ' ' && joined.size() > 1) joined.back() += "\n" + line;
    else joined.push_back(line);
  }
  std::string faults;
  for (const std::string& line : joined) {
    Entry e;
    e.depth = line.find_first_not_of(' ') / 2;
    e.line = line;
    const size_t rect = line.rfind(" (");
    if (rect == std::string::npos || std::sscanf(line.c_str() + rect, " (%d,%d,%d,%d)", &e.l, &e.t, &e.r, &e.b) != 4)
      continue;
    const size_t at = line.find(" text-height=");
    int allocated = 0;
    if (at != std::string::npos) std::sscanf(line.c_str() + at, " text-height=%d/%d", &e.needed, &allocated);
    lastAt.resize(e.depth + 1, -1);
    e.parent = e.depth > 0 ? lastAt[e.depth - 1] : -1;
    lastAt[e.depth] = static_cast<int>(entries.size());
    entries.push_back(e);
  }
  for (const Entry& a : entries) {
    if (a.needed < 0 || hiddenLine(a.line)) continue;
    const int bottom = a.t + a.needed;
    if (a.needed > a.b - a.t)
      faults += "a text needs " + std::to_string(a.needed) + " px in " + std::to_string(a.b - a.t) + ": " + a.line + "\n";
    for (const Entry& o : entries) {
      if (&o == &a || o.parent != a.parent || hiddenLine(o.line) || o.r <= o.l || o.b <= o.t) continue;
      const bool overlaps = a.l < o.r && o.l < a.r && a.t < o.b && o.t < bottom && o.t >= a.t;
      if (overlaps && o.line.find("BUTTON") != std::string::npos && o.line.find("BUTTON") < o.line.find('"'))
        faults += "a text runs into a button: " + a.line + " / " + o.line + "\n";
    }
  }
  return faults;
}

// The dialog that runs now, as the records know it.
ui::Handle topDialog() { return DlgContextHandler::getDefaultContext()->getTopMost(); }

// The PIN entry of a software certificate, here in this process: its prompt
// names the certificate; a PIN the check refuses is told in the dialog,
// which stays for the next try, until the tries are used up.
TEST_F(ResultDialogDesktop, PinEntryTellsAWrongPinInTheDialogAndStaysForTheNextTry) {
  const PinCheck check = [](const SecureString& pin) { return pin.wc_str() == std::u16string(u"1234"); };
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.code);
    setenv(kLanguageVariable, l.code, 1);
    initMsgMaps(l.catalog);
    const std::string prompt = utf16ToUtf8(wformat(getDlgMsgText(DLG_PASSIN_SOFTCERT_MSG).c_str(), u"signer.p12"));
    const std::string wrong = utf16ToUtf8(wformat(getDlgMsgText(DLG_PININPUT_WRONG).c_str(), u"2"));
    std::string prompted, refused;
    int runs = ui::backend()->runsUp.load();
    std::thread person([&] {
      const std::string window = waitForWindow(runs);
      if (window.empty()) return;
      prompted = ui::dump(topDialog());
      sh("xdotool windowfocus --sync " + window + " type --delay 30 9876");
      sh("xdotool windowfocus --sync " + window + " key Return");
      // The dialog is still there, the message in it and the field empty again.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        refused = ui::dump(topDialog());
      } while (squeezed(refused).find(squeezed(wrong)) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline);
      screenshot(window, artefact(std::string("pin-entry-wrong-") + l.code));
      sh("xdotool windowfocus --sync " + window + " type --delay 30 1234");
      sh("xdotool windowfocus --sync " + window + " key Return");
    });
    SecureString pin;
    EXPECT_EQ(askPinOnDesktop(app, pin, "signer.p12", check), PinAnswer::Given);
    person.join();
    EXPECT_EQ(std::string(pin.c_str()), "1234");
    EXPECT_NE(squeezed(prompted).find(squeezed(prompt)), std::string::npos) << prompted;
    EXPECT_EQ(squeezed(prompted).find(squeezed(wrong)), std::string::npos) << prompted;
    EXPECT_NE(squeezed(refused).find(squeezed(wrong)), std::string::npos) << refused;
    EXPECT_EQ(refused.find("9876"), std::string::npos);
    // The message has the room it needs on the screen.
    EXPECT_NE(ui::backend()->endedNative.find(wrong.substr(0, 7)), std::string::npos) << ui::backend()->endedNative;
    EXPECT_EQ(cutTexts(ui::backend()->endedNative), "");

    // Three refused PINs: no try is left.
    runs = ui::backend()->runsUp.load();
    std::thread tries([&] {
      const std::string window = waitForWindow(runs);
      if (window.empty()) return;
      // xdotool types every word after "type": the key is a call of its own.
      for (const char* typed : {"1111", "2222", "3333"}) {
        sh("xdotool windowfocus --sync " + window + " type --delay 30 " + typed);
        sh("xdotool windowfocus --sync " + window + " key Return");
      }
    });
    SecureString none;
    EXPECT_EQ(askPinOnDesktop(app, none, "signer.p12", check), PinAnswer::WrongPin);
    tries.join();
    EXPECT_TRUE(none.empty());
  }
  unsetenv(kLanguageVariable);
  initMsgMaps(kCatalogEnglish);
}

// ---- every dialog the result dialog reaches, read from its widgets ----------

// A visible push button of a dump: where it stands in its window and the
// width its caption needs.
struct PushButton {
  std::string caption;
  WidgetSpot spot;
  int needed = 0;
};
std::vector<PushButton> pushButtons(const std::string& dump) {
  std::vector<WidgetSpot> spots = widgetsWith(dump, " caption-width=", "BUTTON");
  std::vector<PushButton> out;
  std::istringstream lines(dump);
  size_t k = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" caption-width=");
    if (at == std::string::npos || line.compare(line.find_first_not_of(' '), 7, "BUTTON ") != 0) continue;
    if (k >= spots.size()) break;
    PushButton b{std::string(), spots[k++], std::atoi(line.c_str() + at + 15)};
    const size_t open = line.find('"');
    if (open != std::string::npos) b.caption = line.substr(open + 1, line.find('"', open + 1) - open - 1);
    if (line.find(") hidden") == std::string::npos) out.push_back(b);
  }
  return out;
}

// What is wrong with the push buttons of a dump: a caption wider than its
// button, two buttons that overlap or touch (frames closer than kApart
// pixels read as one).
std::string buttonFaults(const std::string& dump) {
  constexpr int kApart = 4;
  std::string faults;
  const std::vector<PushButton> buttons = pushButtons(dump);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const PushButton& a = buttons[i];
    if (a.spot.width < a.needed)
      faults += "\"" + a.caption + "\" is " + std::to_string(a.spot.width) + " px wide, its caption needs " +
                std::to_string(a.needed) + "\n";
    for (size_t j = i + 1; j < buttons.size(); ++j) {
      const WidgetSpot& p = a.spot;
      const WidgetSpot& q = buttons[j].spot;
      const bool apart = p.x + p.width + kApart <= q.x || q.x + q.width + kApart <= p.x ||
                         p.y + p.height + kApart <= q.y || q.y + q.height + kApart <= p.y;
      if (!apart) faults += "\"" + a.caption + "\" and \"" + buttons[j].caption + "\" touch\n";
    }
  }
  return faults;
}

// What is wrong with the lists of a dump: a row shown in part. Counts the
// lists that show rows.
std::string listFaults(const std::string& dump, int& lists) {
  std::string faults;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" row-height=");
    if (at == std::string::npos) continue;
    int row = 0, view = 0;
    if (std::sscanf(line.c_str() + at, " row-height=%d view-height=%d", &row, &view) != 2) {
      faults += "unreadable: " + line + "\n";
      continue;
    }
    if (row == 0) continue;  // an empty list
    ++lists;
    if (view < row || view % row != 0)
      faults += "rows of " + std::to_string(row) + " px in " + std::to_string(view) + " px: " + line + "\n";
  }
  return faults;
}

// Until the records' focus is the control (or the deadline).
bool focusReaches(ui::Handle control) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ui::focus() != control && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ui::focus() == control;
}

// Tab typed into the window as often as the dialog has controls: each press
// moves the focus to the next control of the layout, every control is
// reached and the last press comes back to where the walk began. Then
// the window fits a 1280x800 screen and holds every widget whole.
std::string walkAndMeasure(const std::string& window, const std::string& dump) {
  std::string faults;
  const ui::Handle dialog = topDialog();
  const std::vector<ui::Handle> stops = ui::tabStops(dialog);
  if (stops.empty()) faults += "no control takes the focus\n";
  std::set<ui::Handle> reached;
  ui::Handle at = ui::focus();
  for (size_t i = 0; i < stops.size(); ++i) {
    const ui::Handle expected = ui::nextTabStop(dialog, at, false);
    sh("xdotool windowfocus --sync " + window + " key Tab");
    if (!focusReaches(expected)) {
      faults += "Tab " + std::to_string(i + 1) + " went to " + std::to_string(ui::focus()) + ", not to \"" +
                utf16ToUtf8(ui::getText(expected)) + "\" (" + ui::find(expected)->className + ")\n";
      break;
    }
    reached.insert(expected);
    at = expected;
  }
  if (faults.empty() && reached.size() != stops.size())
    faults += std::to_string(stops.size() - reached.size()) + " controls not reached by Tab\n";
  const Shot shot = screenshot(window, artefact("tab-walk"));
  if (shot.width > 1280 || shot.height > 800)
    faults += "the window is " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + "\n";
  // Every label's text has the room it needs.
  faults += cutTexts(dump);
  for (const WidgetSpot& w : widgetsWith(dump, " (")) {
    if (w.width <= 0 || w.height <= 0) continue;
    if (w.x < 0 || w.y < 0 || w.x + w.width > shot.width || w.y + w.height > shot.height)
      faults += "a widget at " + std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) +
                "x" + std::to_string(w.height) + " leaves the window\n";
  }
  return faults;
}

// Every dialog the result dialog reaches in the language, opened by its
// button as a user does, photographed and read back as it came up: name and
// dump, in the order they were opened.
std::vector<std::pair<std::string, std::string>> ResultDialogDesktop::everyDialog(const Language& l,
                                                                                 const std::string& folder) {
  initMsgMaps(l.catalog);
  std::vector<std::pair<std::string, std::string>> dumps;
  auto keep = [&](const std::string& name, const std::string& window, const std::string& dump) {
    dumps.emplace_back(name, dump);
    screenshot(window, artefact("dialog-" + name + "-" + l.code));
    if (walkEveryDialog) walkFaults.emplace_back(name + " " + l.code, walkAndMeasure(window, dump));
  };
  int rc = onResultDialog(
      desktopFixture("valid.p7m"),
      [&](const std::string& result, const std::string& resultDump) {
        keep("result", result, resultDump);
        std::string detailsDump, issuerDump, boxDump, protocolDump;
        const std::string details = openBy(result, resultDump, "Details", detailsDump);
        ASSERT_FALSE(details.empty()) << resultDump;
        keep("details", details, detailsDump);
        const std::string issuer = openBy(details, detailsDump, l.issuer, issuerDump);
        ASSERT_FALSE(issuer.empty()) << detailsDump;
        keep("issuer", issuer, issuerDump);
        const std::string question = openBy(issuer, issuerDump, l.install, boxDump);
        ASSERT_FALSE(question.empty()) << issuerDump;
        keep("install-question", question, boxDump);
        closeWindow(question, boxDump, CloseBy::Escape);
        closeWindow(issuer, issuerDump, CloseBy::Button);
        closeWindow(details, detailsDump, CloseBy::Button);
        const std::string information = openBy(result, resultDump, "Information", boxDump);
        ASSERT_FALSE(information.empty()) << resultDump;
        keep("information", information, boxDump);
        closeWindow(information, boxDump, CloseBy::Button);
        const std::string protocol = openBy(result, resultDump, l.protocol, protocolDump);
        ASSERT_FALSE(protocol.empty()) << resultDump;
        keep("protocol", protocol, protocolDump);
        const std::string note = openBy(protocol, protocolDump, "Information", boxDump);
        ASSERT_FALSE(note.empty()) << protocolDump;
        keep("protocol-information", note, boxDump);
        closeWindow(note, boxDump, CloseBy::Button);
        closeWindow(protocol, protocolDump, CloseBy::Button);
        EXPECT_TRUE(clickOn(result, resultDump, kOk));
      },
      folder);
  EXPECT_EQ(rc, 0);
  rc = onResultDialog(desktopFixture("tool.p7m"), [&](const std::string& result, const std::string& resultDump) {
    std::string boxDump;
    const std::string refused = openBy(result, resultDump, l.openFile, boxDump);
    ASSERT_FALSE(refused.empty()) << resultDump;
    keep("open-file-refused", refused, boxDump);
    closeWindow(refused, boxDump, CloseBy::Button);
    EXPECT_TRUE(clickOn(result, resultDump, kOk));
  });
  EXPECT_EQ(rc, 0);
  // The main application's PIN entry dialog, here in this process.
  setenv(kLanguageVariable, l.code, 1);
  const int runs = ui::backend()->runsUp.load();
  std::thread person([&] {
    const std::string window = waitForWindow(runs);
    if (window.empty()) return;
    keep("pin-entry", window, currentDump());
    sh("xdotool windowfocus --sync " + window + " key Escape");
  });
  SecureString pin;
  EXPECT_EQ(askPinOnDesktop(app, pin), PinAnswer::Cancelled);
  person.join();
  unsetenv(kLanguageVariable);
  initMsgMaps(l.catalog);
  return dumps;
}

// No two buttons of any of these dialogs overlap or touch and every caption
// fits its button whole, in both languages (a wide caption widens its
// button, the buttons after it in the row move right and the window grows).
TEST_F(ResultDialogDesktop, EveryDialogKeepsItsButtonsApartWithTheirCaptionsWhole) {
  const std::string folder = apiWorkDir() + "/buttons-docs";
  std::filesystem::create_directories(folder);
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.code);
    const auto dumps = everyDialog(l, folder);
    EXPECT_EQ(dumps.size(), 9u);
    for (const auto& [name, dump] : dumps) {
      SCOPED_TRACE(name);
      EXPECT_GE(pushButtons(dump).size(), 1u) << dump;
      EXPECT_EQ(buttonFaults(dump), "") << dump;
    }
  }
}

// Each of these dialogs, in both languages, is walked by Tab through every
// control in the order of its layout and fits a 1280x800 screen whole.
TEST_F(ResultDialogDesktop, EveryDialogIsWalkedByTabThroughEveryControlAndFitsTheScreen) {
  const std::string folder = apiWorkDir() + "/tab-docs";
  std::filesystem::create_directories(folder);
  walkEveryDialog = true;
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.code);
    EXPECT_EQ(everyDialog(l, folder).size(), 9u);
  }
  walkEveryDialog = false;
  EXPECT_EQ(walkFaults.size(), 18u);
  for (const auto& [name, faults] : walkFaults) EXPECT_EQ(faults, "") << name;
}

// No list of these dialogs shows a row in part: the part that shows rows
// holds whole rows, in both languages.
TEST_F(ResultDialogDesktop, EveryListShowsWholeRowsOnly) {
  const std::string folder = apiWorkDir() + "/lists-docs";
  std::filesystem::create_directories(folder);
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.code);
    int lists = 0;
    for (const auto& [name, dump] : everyDialog(l, folder)) {
      SCOPED_TRACE(name);
      EXPECT_EQ(listFaults(dump, lists), "") << dump;
    }
    // The signers of the result dialog, the fingerprints and the contents of both details dialogs.
    EXPECT_EQ(lists, 5);
  }
}

// The protocol dialog's folder field: one line, scrolled by the user to the
// end of its path (the field itself cannot be edited), in both languages.
TEST_F(ResultDialogDesktop, ProtocolFolderReadsAsOneLineThatScrollsToTheEndOfItsPath) {
  const std::string folder = apiWorkDir() + "/protocol-folder-field";
  std::filesystem::create_directories(folder);
  // " display-lines=N hscroll=value/upper/page" of the field that shows the folder.
  struct Field {
    int lines = 0, value = -1, upper = 0, page = 0;
  };
  auto fieldIn = [&](const std::string& dump) {
    Field f;
    const std::string line = lineWith(dump, "\"" + folder + "/");
    const size_t at = line.find(" display-lines=");
    if (at != std::string::npos)
      std::sscanf(line.c_str() + at, " display-lines=%d hscroll=%d/%d/%d", &f.lines, &f.value, &f.upper, &f.page);
    return f;
  };
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.code);
    initMsgMaps(l.catalog);
    std::string shownDump, endedDump;
    int rc = onResultDialog(
        desktopFixture("valid.p7m"),
        [&](const std::string& result, const std::string& resultDump) {
          const std::string protocol = openBy(result, resultDump, l.protocol, shownDump);
          ASSERT_FALSE(protocol.empty()) << resultDump;
          screenshot(protocol, artefact(std::string("protocol-folder-") + l.code));
          const WidgetSpot field = widgetsWith(shownDump, "\"" + folder + "/", "EDIT").at(0);
          auto [x, y] = windowOrigin(protocol);
          // Scrolled sideways with the wheel, as far as it goes.
          sh("xdotool mousemove --sync " + std::to_string(x + field.x + field.width / 2) + " " +
             std::to_string(y + field.y + field.height / 2) + " click --repeat 60 --delay 10 7");
          screenshot(protocol, artefact(std::string("protocol-folder-scrolled-") + l.code));
          closeWindow(protocol, shownDump, CloseBy::Button);
          endedDump = ui::backend()->endedNative;
          EXPECT_TRUE(clickOn(result, resultDump, kOk));
        },
        folder);
    EXPECT_EQ(rc, 0);
    const Field shown = fieldIn(shownDump), ended = fieldIn(endedDump);
    EXPECT_EQ(shown.lines, 1) << lineWith(shownDump, folder);
    EXPECT_EQ(shown.value, 0) << lineWith(shownDump, folder);
    EXPECT_GT(shown.upper, shown.page) << "the path fits: the case needs a longer one\n" << lineWith(shownDump, folder);
    EXPECT_TRUE(lineWith(shownDump, folder).find(" readonly") != std::string::npos) << lineWith(shownDump, folder);
    EXPECT_EQ(ended.lines, 1) << lineWith(endedDump, folder);
    EXPECT_GT(ended.value, 0) << lineWith(endedDump, folder);
    EXPECT_EQ(ended.value + ended.page, ended.upper) << lineWith(endedDump, folder);
  }
}

// The line of the dump that shows the signers.
std::string signerList(const std::string& dump) { return lineWith(dump, "SysListView32"); }

// A PDF signed four times: more signers than the list shows at once, so
// its scrollbar is on the screen (not only under the pointer) and every
// row is reached by it; the serial numbers that tell the rows of one
// issuer apart are whole. Two signers fit: no scrollbar. Both languages.
TEST_F(ResultDialogDesktop, FourSignersAreReachedByTheListsScrollbar) {
  struct Case {
    const char* file;
    const char* vbar;
  } cases[] = {{"four-signers.pdf", " vbar=shown"}, {"two-signers.pdf", " vbar=none"}};
  for (const Language& l : kLanguages) {
    initMsgMaps(l.catalog);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " " + l.code);
      std::string list;
      verify(desktopFixture(c.file), [&](int runs) {
        std::string result = waitForNewWindow(runs, {});
        ASSERT_FALSE(result.empty());
        list = signerList(currentDump());
        screenshot(result, artefact(std::string("result-") + c.file + "-" + l.code));
        sh("xdotool windowfocus --sync " + result + " key Escape");
      });
      EXPECT_NE(list.find(c.vbar), std::string::npos) << list;
      // Each column as wide as its widest cell.
      const std::vector<std::pair<int, int>> columns = columnsOf(list);
      EXPECT_EQ(columns.size(), 3u) << list;
      for (const auto& [width, needed] : columns) EXPECT_GE(width, needed) << list;
    }
  }
}

// A PDF signed twice: the result dialog lists both signers (the rows are
// checked in ResultDialogAdapterTest); photographed in both languages.
TEST_F(ResultDialogDesktop, TwoSignerPdfInBothLanguages) {
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    const char* language = catalog == kCatalogGerman ? "de" : "en";
    SCOPED_TRACE(language);
    initMsgMaps(catalog);
    Shot shot;
    verify(desktopFixture("two-signers.pdf"), [&](int runs) {
      std::string result = waitForNewWindow(runs, {});
      ASSERT_FALSE(result.empty());
      shot = screenshot(result, artefact(std::string("result-two-signers-") + language));
      sh("xdotool windowfocus --sync " + result + " key Escape");
    });
    EXPECT_GT(shot.width, 0);
    EXPECT_GT(shot.deviation, 0.01);
  }
}

}  // namespace

namespace {

// The text height a label's text needs and the height it is given ("" when
// the line shows none).
std::pair<int, int> textHeightOf(const std::string& line) {
  int needed = 0, given = 0;
  size_t at = line.find(" text-height=");
  if (at == std::string::npos || std::sscanf(line.c_str() + at, " text-height=%d/%d", &needed, &given) != 2) return {};
  return {needed, given};
}

// The dump's line of the control with that id.
std::string lineOfId(const std::string& dump, int id) { return lineWith(dump, " id=" + std::to_string(id) + " "); }

}  // namespace

// The signers' list of the result dialog shows every column whole within
// the list (no column runs past its edge, so no sideways scrolling), also
// for an issuer's organisation and a serial number as long as public CAs
// give them; the signing-time label is one line, as is every status text
// beside its button. In both languages, with screenshots.
TEST_F(ResultDialogDesktop, TheSignersColumnsAndTheTimeLabelShowWhole) {
  for (const Language& l : kLanguages) {
    initMsgMaps(l.catalog);
    for (const char* file : {"valid", "long-names"}) {
      SCOPED_TRACE(std::string(file) + " " + l.code);
      std::string dump;
      verify(desktopFixture(std::string(file) + ".p7m"), [&](int runs) {
        std::string result = waitForNewWindow(runs, {});
        ASSERT_FALSE(result.empty());
        dump = currentDump();
        screenshot(result, artefact(std::string("result-layout-") + file + "-" + l.code));
        sh("xdotool windowfocus --sync " + result + " key Escape");
      });
      const std::string list = lineWith(dump, "SysListView32");
      const std::vector<std::pair<int, int>> columns = columnsOf(list);
      ASSERT_EQ(columns.size(), 3u) << dump;
      for (const auto& [width, needed] : columns) EXPECT_GE(width, needed) << list;
      EXPECT_NE(list.find("hbar=none"), std::string::npos) << list;
      EXPECT_NE(list.find("vbar=none"), std::string::npos) << list;
      // The time's kind and its value: one line each, the same height.
      const auto kind = textHeightOf(lineOfId(dump, 1015));
      const auto time = textHeightOf(lineOfId(dump, 1016));
      ASSERT_GT(time.first, 0) << dump;
      EXPECT_EQ(kind.first, time.first) << dump;
      // The certificate kind beside the Information button.
      EXPECT_EQ(textHeightOf(lineOfId(dump, 1008)).first, time.first) << dump;
      // Nothing of any label is cut.
      std::istringstream lines(dump);
      for (std::string line; std::getline(lines, line);)
        if (auto [needed, given] = textHeightOf(line); needed > 0) {
          EXPECT_LE(needed, given) << line;
        }
      // The dialog fits a small screen.
      int left = 0, top = 0, right = 0, bottom = 0;
      const std::string window = dump.substr(0, dump.find('\n'));
      ASSERT_EQ(std::sscanf(window.c_str() + window.rfind(" (") + 2, "%d,%d,%d,%d", &left, &top, &right, &bottom), 4)
          << window;
      EXPECT_LE(right - left, 800) << dump;
    }
  }
  initMsgMaps(kCatalogEnglish);
}
