// The verification result dialog over real verifications of openssl-signed
// files (tests/fixtures/make_resultdlg_fixtures.sh): texts, icons, signer
// rows and buttons in both languages, the time of the selected signer, the
// buttons' actions, and opening the signed content safely.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <regex>

#include "DialogLogicStandIn.h"
#include "asn1/Time.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtData.h"
#include "container/QvtPdfInput.h"
#include "container/QvtReadIO.h"
#include "core/FileTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "gui/dialogs/ItemDialog.h"
#include "gui/dialogs/ItemDialogActions.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "support/FixtureDir.h"

namespace {

namespace fs = std::filesystem;

const std::string& fixtureDir() {
  static const std::string dir = makeFixtureDir("resultdlg", "make_resultdlg_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}
std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

void setUpLibrary() {
  static const bool done = [] {
    connectCertStore();
    X509Manager::getInstance()->addIssuerCertificateFolder(fixture("install"));
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(fixture("inter.cer"));
    reader.read();
    QvtReadIO crls(nullptr, nullptr);
    crls.setFileName(fixture("inter.crl"));
    crls.read();
    return true;
  }();
  (void)done;
}

RefPtr<QvtData> verified(const std::string& name) {
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(fixture(name));
  EXPECT_TRUE(reader.read()) << name;
  RefPtr<QvtData> item;
  reader.items.getData(0, item);
  if (item) item->verify();
  return item;
}

std::string u8(const std::u16string& text) { return UniString(text).toString(); }

struct Shown {
  std::string dump;
  std::string title;
  std::vector<int> iconIds;
};

class ResultDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    initMsgMaps(kCatalogEnglish);
    setUpLibrary();
    logic.gui = &gui;
    logic.view.documentation = &documentation;
    documentation.enabled = true;
    documentation.directory = (fs::temp_directory_path() / ("qv-itemdlg-" + std::to_string(::getpid()))).string();
  }
  void TearDown() override { fs::remove_all(documentation.directory); }

  // Builds the dialog for the item and runs it; the script sees it first.
  Shown show(QvtData* item, std::function<void(ui::Handle, ItemDialog&)> script = nullptr) {
    logic.view.item = item;
    ScriptedUi ui;
    initMsgMaps(catalog);
    Shown run;
    ItemDialog* current = nullptr;
    ui.driver.add([&](ui::Handle dialog) {
      if (script) script(dialog, *current);
      run.dump = ui::dump(dialog);
      run.title = u8(ui::getText(dialog));
      for (int i = 0; ui::Handle icon = ui::findByClass(dialog, "STATIC", i); ++i) {
        ui::IconInfo info;
        if (win(icon)->icon && ui::iconInfo(win(icon)->icon, info)) run.iconIds.push_back(info.resourceId);
      }
      ui::click(ui::findByCaption(dialog, u"OK"));
    });
    ItemDialog dialog(&gui, &logic, &icons, factory);
    current = &dialog;
    dialog.DoModalLeavingParent();
    return run;
  }

  RecordingGui gui;
  StandInLogic logic;
  StandInIcons icons;
  DocumentationDirectory documentation;
  GenTimeStampThread* factory = nullptr;
  int catalog = kCatalogEnglish;
};

bool has(const std::string& dump, const std::string& part) { return dump.find(part) != std::string::npos; }
bool has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The dump with the signing times replaced, so it stays the same whenever
// the fixture was made.
std::string withoutTimes(std::string dump, const QvtData& item) {
  for (int i = 0; i < item.getCertItemCount(); ++i) {
    std::string time = Time::asn1Time2guiTime(item.getCertItem(i)->signTime);
    for (size_t at; !time.empty() && (at = dump.find(time)) != std::string::npos;) dump.replace(at, time.size(), "<time>");
  }
  return dump;
}

}  // namespace

TEST_F(ResultDialog, OneSignerGoldenDumps) {
  RefPtr<QvtData> item = verified("sha256.p7m");
  ASSERT_TRUE(item);
  for (const auto& [language, name] : {std::pair{kCatalogEnglish, "en"}, std::pair{kCatalogGerman, "de"}}) {
    SCOPED_TRACE(name);
    catalog = language;
    Shown run = show(item.get());
    std::string dump = withoutTimes(run.dump, *item);
    std::string golden = std::string(QV_SOURCE_DIR) + "/tests/gui/golden/itemdialog_one_signer_" + name + ".txt";
    if (std::getenv("QV_WRITE_GOLDEN") != nullptr) std::ofstream(golden) << dump;
    std::ifstream in(golden);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dump, expected);
  }
  initMsgMaps(kCatalogEnglish);
}

TEST_F(ResultDialog, VerdictsTextsAndIconsOfTheFixtureFiles) {
  // What the status line tells of the data: unchanged, changed (a digest
  // that does not match), or not verified for a reason of the signature.
  enum Told { kUnchanged, kChanged, kNotVerified };
  struct Case {
    const char* file;
    Told told;
    std::vector<const char*> signers;
    const char* reason;  // the failing signer's, in the not-verified text
    const char* germanReason;
  } cases[] = {
      {"sha256.p7m", kUnchanged, {"Good Signer"}, "", ""},
      {"mixed.p7m", kUnchanged, {"Good Signer", "Good Signer"}, "", ""},
      {"revoked.p7m", kUnchanged, {"Revoked Signer"}, "", ""},
      {"tampered.p7m", kChanged, {"Good Signer"}, "", ""},
      // Signed with another key than its certificate's: nobody is its
      // signer, and the data are the ones it signed.
      {"resigned.p7m", kNotVerified, {""}, "the signature does not verify",
       "die Signatur lässt sich nicht verifizieren"},
      // Its key opens the signature, whose signed attributes lack contentType.
      {"noct.p7m", kNotVerified, {"Good Signer"}, "signed attributes: contentType missing",
       "signierte Attribute: contentType fehlt"},
      // A key whose algorithm the library does not implement opens nothing.
      {"ec.p7m", kNotVerified, {""}, "not supported (ECDSA)", "nicht unterstützt (ECDSA)"},
      // Its key opens the signature; its certificate is signed with an
      // algorithm the library does not implement: its path is not judged.
      {"sha3path.p7m", kNotVerified, {"SHA3 Path Signer"}, "not supported (RSA-SHA3-256)",
       "nicht unterstützt (RSA-SHA3-256)"},
  };
  for (const Case& c : cases) {
    for (const auto& [language, languageName] : {std::pair{kCatalogEnglish, "en"}, std::pair{kCatalogGerman, "de"}}) {
      SCOPED_TRACE(std::string(c.file) + " " + languageName);
      catalog = language;
      initMsgMaps(language);
      RefPtr<QvtData> item = verified(c.file);
      ASSERT_TRUE(item);
      std::vector<std::string> rows;
      Shown run = show(item.get(), [&](ui::Handle, ItemDialog& dialog) {
        for (int i = 0; i < dialog.firstEntries().count(); ++i)
          rows.push_back(dialog.firstEntries().at(i).certificate.getSubjectLabel("2 5 4 3"));
      });
      EXPECT_EQ(run.title, u8(getDlgMsgText(DLG_ITEMDLG_TITLE)));
      std::u16string name = UniString(item->getItemName().c_str()).wstr();
      std::u16string reason = UniString(language == kCatalogEnglish ? c.reason : c.germanReason).wstr();
      std::u16string status = c.told == kUnchanged ? formatDlgText(DLG_ITEMDLG_FILESIGN_OK, name).wstr()
                              : c.told == kChanged ? formatDlgText(DLG_ITEMDLG_FILESIGN_WRONG, name).wstr()
                                                   : formatDlgText(DLG_ITEMDLG_FILESIGN_NOTVERIFIED, {name, reason}).wstr();
      // The label wraps its text at blanks.
      std::string shown = std::regex_replace(run.dump, std::regex("\r?\n"), " ");
      EXPECT_TRUE(has(shown, u8(status))) << u8(status) << "\n" << run.dump;
      if (c.told != kChanged) {
        EXPECT_FALSE(has(shown, u8(formatDlgText(DLG_ITEMDLG_FILESIGN_WRONG, name).wstr()))) << run.dump;
      }
      bool unchanged = c.told == kUnchanged;
      EXPECT_TRUE(has(run.iconIds, unchanged ? 3004 : 3001));
      EXPECT_FALSE(has(run.iconIds, unchanged ? 3001 : 3004));
      ASSERT_EQ(rows.size(), c.signers.size());
      for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], c.signers[i]);
      // A file offers to open its content; the signing time is the local one.
      EXPECT_TRUE(has(run.dump, u8(getDlgMsgText(DLG_ITEMDLG_OPENFILE))));
    }
  }
  catalog = kCatalogEnglish;
  initMsgMaps(kCatalogEnglish);
}

TEST_F(ResultDialog, GermanTexts) {
  RefPtr<QvtData> item = verified("sha256.p7m");
  catalog = kCatalogGerman;
  Shown run = show(item.get());
  EXPECT_EQ(run.title, u8(getDlgMsgText(DLG_ITEMDLG_TITLE)));
  EXPECT_TRUE(has(run.dump, u8(getDlgMsgText(DLG_ITEMDLG_OPENFILE))));
  EXPECT_TRUE(has(run.dump, u8(getDlgMsgText(DLG_ITEMDLG_TIMESTATUS))));
  EXPECT_TRUE(has(run.dump, u8(formatDlgText(DLG_ITEMDLG_FILESIGN_OK, u"sha256").wstr())));
  std::string german = run.title;
  initMsgMaps(kCatalogEnglish);
  EXPECT_NE(german, u8(getDlgMsgText(DLG_ITEMDLG_TITLE)));
}

TEST_F(ResultDialog, ButtonStatesFollowTheSettings) {
  RefPtr<QvtData> item = verified("sha256.p7m");
  bool protocolEnabled = false, timestampEnabled = true;
  auto probe = [&](ui::Handle dialog, ItemDialog&) {
    protocolEnabled = ui::isWindowEnabled(ui::findByCaption(dialog, u"Generate protocol"));
    timestampEnabled = ui::isWindowEnabled(ui::findByCaption(dialog, u"Timestamp"));
  };
  show(item.get(), probe);
  EXPECT_TRUE(protocolEnabled);
  EXPECT_FALSE(timestampEnabled);  // the signer carries no time stamp
  logic.view.documentation = nullptr;
  show(item.get(), probe);
  EXPECT_FALSE(protocolEnabled);
}

TEST_F(ResultDialog, SelectingAnotherSignerMovesTheTimeAndItsCheckTime) {
  RefPtr<QvtData> item = verified("mixed.p7m");
  ASSERT_EQ(item->getCertItemCount(), 2);
  show(item.get(), [&](ui::Handle, ItemDialog& dialog) {
    EXPECT_EQ(dialog.currentSigner, 0);
    ItemDialogEntry& second = dialog.firstEntries().at(1);
    EXPECT_EQ(second.status.timeToCheckAgainst, item->getCertItem(1)->signTime);
    // The same time again changes nothing.
    EXPECT_FALSE(setTimeToCheck(second.status, dialog.checkTimeOf(1)));
    TimeItem time = dialog.getCheckTime(1);
    EXPECT_EQ(time.text, item->getCertItem(1)->signTime);
    EXPECT_TRUE(time.isSignTime());
    EXPECT_EQ(dialog.getCheckTime(5).kind, 0);
    EXPECT_EQ(dialog.getCheckTime(-1).kind, 0);
  });
}

TEST_F(ResultDialog, WithoutItemTheLabelsStayAsBuilt) {
  logic.view.item = nullptr;
  ScriptedUi ui;
  ItemDialog dialog(&gui, &logic, &icons, nullptr);
  UniString kind = dialog.timeKindLabel->getCaption();
  dialog.updateLabels();
  EXPECT_EQ(dialog.timeKindLabel->getCaption().wstr(), kind.wstr());
  EXPECT_EQ(dialog.getCheckTime(0).kind, 0);
}

TEST_F(ResultDialog, OneProtocolPerClick) {
  RefPtr<QvtData> item = verified("sha256.p7m");
  show(item.get(), [&](ui::Handle dialog, ItemDialog&) { ui::click(ui::findByCaption(dialog, u"Generate protocol")); });
  ASSERT_EQ(gui.protocolsShown.size() + gui.warnings.size(), 1u);
}

// ---- opening the content ------------------------------------------------------------

namespace {

RefPtr<QvtData> itemNamed(const std::string& name, const ByteVec& bytes) {
  RefPtr<QvtData> item(new QvtData);
  item->dataName = name;
  item->dataBytes = bytes;
  item->setDataType(NOSPECIALIZED_DATA);
  return item;
}

ByteVec bytesOf(const std::string& text) { return ByteVec(text.begin(), text.end()); }

}  // namespace

TEST_F(ResultDialog, HostileItemsAreNeverOpened) {
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  ScratchDir tmp;
  TmpDirOverride privateTmp(tmp.path());
  ByteVec elf = bytesOf(std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
  // Each refusal in its own words.
  struct Case {
    const char* name;
    ByteVec bytes;
    int32_t text;
  } cases[] = {
      {"../evil.txt", bytesOf("text"), DLG_ITEMDLG_UNSAFE_NAME},
      {"/tmp/absolute.txt", bytesOf("text"), DLG_ITEMDLG_UNSAFE_NAME},
      {"sub/dir.txt", bytesOf("text"), DLG_ITEMDLG_UNSAFE_NAME},
      {"start.desktop", bytesOf("[Desktop Entry]\nExec=sh -c id\n"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"notes.txt", bytesOf("\xEF\xBB\xBF# note\n\n  [Desktop Entry]\nExec=id\n"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"entry", bytesOf("[Desktop Entry]\nExec=id\n"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"run.sh", bytesOf("echo id\n"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"report.pdf", elf, DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"program", elf, DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"script.txt", bytesOf("#!/bin/sh\nid\n"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"program.EXE", bytesOf("MZ\x90"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"tool.Com", bytesOf("plain"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"Setup.MSI", bytesOf("plain"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"app.jar", bytesOf("PK\x03\x04"), DLG_ITEMDLG_EXECUTEABLE_FILE},
      {"Main.class", bytesOf("\xCA\xFE\xBA\xBE\0\0\0\x34"), DLG_ITEMDLG_EXECUTEABLE_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui.warnings.clear();
    RefPtr<QvtData> item = itemNamed(c.name, c.bytes);
    EXPECT_FALSE(openItemContent(*item, gui));
    ASSERT_EQ(gui.warnings.size(), 1u);
    std::string shown = fs::path(c.name).filename().string();
    if (std::string(c.name).find('/') != std::string::npos) shown = c.name;
    EXPECT_EQ(gui.warnings[0], formatDlgText(c.text, UniString(shown.c_str()).wstr()).wstr());
    EXPECT_EQ(gui.warnings[0].find(u"DLG_"), std::u16string::npos);  // a catalog text, not its key
  }
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_FALSE(fs::exists("/tmp/absolute.txt"));
  // A refused opening leaves no folder behind.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  ui::setShellOpener(nullptr);
}

TEST_F(ResultDialog, ADocumentOpensFromAPrivateDirectory) {
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  RefPtr<QvtData> text = itemNamed("Letter.TXT", bytesOf("Dies ist ein Brief.\r\n"));
  ASSERT_TRUE(openItemContent(*text, gui));
  ASSERT_EQ(shell.opened.size(), 1u);
  fs::path opened = shell.opened[0];
  EXPECT_EQ(opened.filename(), "Letter.TXT");
  struct stat folder, file;
  ASSERT_EQ(::stat(opened.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(opened.c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  std::ifstream in(opened, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "Dies ist ein Brief.\r\n");
  // No program for the type: its warning, and neither file nor folder stays.
  shell.answer = false;
  {
    ScratchDir tmp;
    TmpDirOverride privateTmp(tmp.path());
    RefPtr<QvtData> pdf = itemNamed("doc.pdf", bytesOf("%PDF-1.4\n%\xe2\xe3\n"));
    EXPECT_FALSE(openItemContent(*pdf, gui));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
  ASSERT_EQ(gui.warnings.size(), 1u);
  const std::string told = u8(gui.warnings[0]);
  EXPECT_EQ(told.rfind(u8(getDlgMsgText(DLG_ITEMDLG_NOASSOCIATION)) + "\n\"", 0), 0u) << told;
  EXPECT_NE(told.find("/doc.pdf\""), std::string::npos) << told;
  ui::setShellOpener(nullptr);
  fs::remove_all(opened.parent_path());
}

// "Open file" hands the copy to the opener and the dialog goes on at once,
// also while the opener stays in the foreground (here it waits on a FIFO
// until the test writes to it); an opener that ends without taking the file
// is told in the dialog with the copy's path, and the copy goes.
TEST_F(ResultDialog, OpenFileNeverHoldsTheDialogAndAMissingProgramIsToldWithThePath) {
  ScratchDir scratch;
  TmpDirOverride privateTmp(scratch.path() + "/tmp");
  fs::create_directories(scratch.path() + "/tmp");
  const std::string fifo = scratch.path() + "/viewer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string viewer = scratch.path() + "/foreground-viewer";
  { std::ofstream(viewer) << "#!/bin/sh\ncat '" << fifo << "' >/dev/null\n"; }
  ::chmod(viewer.c_str(), 0700);
  RefPtr<QvtData> letter = itemNamed("letter.txt", bytesOf("Ein Brief.\n"));
  // A click that waits for the viewer never returns: the program says so.
  std::atomic<bool> returned{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!returned.load()) {
      std::fprintf(stderr, "Open file held the dialog while the viewer ran\n");
      std::_Exit(1);
    }
  });
  {
    ui::SpawnShellOpener foreground(viewer);
    ui::setShellOpener(&foreground);
    bool copied = false;
    show(letter.get(), [&](ui::Handle dialog, ItemDialog&) {
      ui::click(ui::findByCaption(dialog, u"Open file"));
      returned.store(true);
      // The viewer still runs on its copy; nothing was told.
      for (const auto& entry : fs::directory_iterator(scratch.path() + "/tmp"))
        copied = copied || fs::exists(entry.path() / "letter.txt");
      EXPECT_TRUE(gui.warnings.empty());
    });
    EXPECT_TRUE(copied);
    int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
  }
  watchdog.join();

  // No program takes the file: told in the dialog, with the copy's path.
  ui::SpawnShellOpener none("false");
  ui::setShellOpener(&none);
  gui.warnings.clear();
  std::string folder;
  show(letter.get(), [&](ui::Handle dialog, ItemDialog&) {
    ui::click(ui::findByCaption(dialog, u"Open file"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gui.warnings.empty() && std::chrono::steady_clock::now() < deadline) {
      ui::pumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  ui::setShellOpener(nullptr);
  ASSERT_EQ(gui.warnings.size(), 1u);
  const std::string told = u8(gui.warnings[0]);
  EXPECT_EQ(told.rfind(u8(getDlgMsgText(DLG_ITEMDLG_NOASSOCIATION)) + "\n\"" + scratch.path() + "/tmp/qv-open-", 0), 0u)
      << told;
  EXPECT_NE(told.find("/letter.txt\""), std::string::npos) << told;
  const size_t quote = told.find('"');
  const fs::path copy = told.substr(quote + 1, told.size() - quote - 2);
  EXPECT_EQ(copy.filename(), "letter.txt");
  EXPECT_FALSE(fs::exists(copy.parent_path())) << "the copy nobody reads stays";
}

// The copies stay for their viewers after the program ends; the next opening
// removes those of processes that have ended, and only those.
TEST_F(ResultDialog, CopiesOfEndedProcessesGoWithTheNextOpening) {
  ScratchDir scratch;
  TmpDirOverride privateTmp(scratch.path());
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string ended = scratch.path() + "/qv-open-" + std::to_string(gone) + "-aBcDeF";
  const std::string own = scratch.path() + "/qv-open-" + std::to_string(::getpid()) + "-gHiJkL";
  const std::string running = scratch.path() + "/qv-open-1-mNoPqR";
  const std::string other = scratch.path() + "/qv-open-notes";
  for (const std::string& dir : {ended, own, running, other}) {
    fs::create_directories(dir);
    std::ofstream(dir + "/copy.txt") << "x";
  }
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  RefPtr<QvtData> letter = itemNamed("letter.txt", bytesOf("Ein Brief.\n"));
  EXPECT_TRUE(openItemContent(*letter, gui));
  ui::setShellOpener(nullptr);
  EXPECT_FALSE(fs::exists(ended));
  for (const std::string& dir : {own, running, other}) EXPECT_TRUE(fs::exists(dir + "/copy.txt")) << dir;
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(fs::path(shell.opened[0]).parent_path().filename().string().rfind(
                "qv-open-" + std::to_string(::getpid()) + "-", 0),
            0u)
      << shell.opened[0];
}

// Anything but a program opens under its own name, whatever its ending or
// whether it has one: the desktop's opener picks the viewer by its type.
TEST_F(ResultDialog, EveryFileButAProgramOpensUnderItsOwnName) {
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  const struct {
    const char* name;
    ByteVec bytes;
  } cases[] = {
      {"doc", bytesOf("Notiz ohne Endung.\n")},
      {"README", bytesOf("# Desktop Entry notes\nnot an entry\n")},
      {"page.html", bytesOf("<p>Seite</p>")},
      {"photo.png", bytesOf("GIF89a")},
      {"table.csv", ByteVec{'a', 0, 'b'}},
      {"Bericht.odt", bytesOf("PK\x03\x04")},
      {"data.bin", ByteVec{0, 1, 2, 3}},
      {"MZ.txt", bytesOf("Mein Zettel")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.opened.clear();
    gui.warnings.clear();
    RefPtr<QvtData> item = itemNamed(c.name, c.bytes);
    EXPECT_TRUE(openItemContent(*item, gui));
    EXPECT_TRUE(gui.warnings.empty()) << u8(gui.warnings.front());
    ASSERT_EQ(shell.opened.size(), 1u);
    const fs::path opened = shell.opened[0];
    EXPECT_EQ(opened.filename(), c.name);
    std::ifstream in(opened, std::ios::binary);
    EXPECT_EQ(ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.bytes);
    fs::remove_all(opened.parent_path());
  }
  ui::setShellOpener(nullptr);
}

// What keeps a file from being written or a protocol from being made is
// named in its own text, in both languages.
TEST_F(ResultDialog, FailuresOfOpeningAndOfTheProtocolHaveTheirOwnTexts) {
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  const std::string longName = std::string(300, 'a') + ".txt";
  RefPtr<QvtData> tooLong = itemNamed(longName, bytesOf("text"));
  EXPECT_FALSE(openItemContent(*tooLong, gui));
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0], formatDlgText(DLG_ITEMDLG_WRITE_FAILED, UniString(longName.c_str()).wstr()).wstr());

  gui.warnings.clear();
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("TMPDIR", "/nonexistent-qv-tmp", 1);
  RefPtr<QvtData> text = itemNamed("letter.txt", bytesOf("text"));
  EXPECT_FALSE(openItemContent(*text, gui));
  if (before != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0], getDlgMsgText(DLG_ITEMDLG_NO_TEMP_FOLDER));
  EXPECT_TRUE(shell.opened.empty());
  ui::setShellOpener(nullptr);

  // A documentation folder that cannot be made: the protocol's own text.
  const std::string blocked = documentation.directory + "-file";
  { std::ofstream(blocked) << "x"; }
  documentation.directory = blocked + "/protocols";
  RefPtr<QvtData> item = verified("sha256.p7m");
  for (int language : {kCatalogEnglish, kCatalogGerman}) {
    SCOPED_TRACE(language);
    gui.warnings.clear();
    catalog = language;
    show(item.get(), [&](ui::Handle dialog, ItemDialog&) {
      ui::click(ui::findByCaption(dialog, language == kCatalogEnglish ? u"Generate protocol" : u"Protokoll erzeugen"));
    });
    EXPECT_TRUE(gui.protocolsShown.empty());
    ASSERT_EQ(gui.warnings.size(), 1u);
    const std::string shown = u8(gui.warnings[0]);
    EXPECT_EQ(shown.rfind(language == kCatalogEnglish ? "The verification protocol could not be written to \""
                                                        : "Das Pr\xc3\xbc" "fprotokoll konnte nicht nach \"",
                          0),
              0u)
        << shown;
    EXPECT_NE(shown.find(blocked), std::string::npos) << shown;
  }
  initMsgMaps(kCatalogEnglish);
  fs::remove(blocked);
}

// A PDF item opens the revision its signature covers, exported under its
// revision name: byte for byte the file's first bytes up to that revision.
TEST_F(ResultDialog, APdfItemOpensTheRevisionItsSignatureCovers) {
  const std::string dir = makeFixtureDir("pdfitem", "make_pdfitem_fixtures.sh", FixtureLocking::LockAndWait);
  QvtPdfInput::install();
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/signed2.pdf");
  ASSERT_TRUE(reader.read());
  ASSERT_EQ(reader.items.count(), 2);
  RefPtr<QvtData> first;
  ASSERT_TRUE(reader.items.getData(1, first));  // the older revision
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  EXPECT_TRUE(openItemContent(*first, gui));
  ui::setShellOpener(nullptr);
  EXPECT_TRUE(gui.warnings.empty());
  ASSERT_EQ(shell.opened.size(), 1u);
  const fs::path opened = shell.opened[0];
  EXPECT_EQ(opened.filename(), "signed2_Revision_01.pdf");
  const long end = static_cast<long>(pdfRevisionOf(*first)->record.signedEnd());
  EXPECT_LT(end, static_cast<long>(fs::file_size(dir + "/signed2.pdf")));
  EXPECT_EQ(std::system(("head -c " + std::to_string(end) + " '" + dir + "/signed2.pdf' | cmp -s - '" +
                         opened.string() + "'").c_str()),
            0);
  fs::remove_all(opened.parent_path());
}

TEST_F(ResultDialog, TheOpenFileButtonOpensTheSignedContent) {
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  RefPtr<QvtData> item = verified("sha256.p7m");
  show(item.get(), [&](ui::Handle dialog, ItemDialog&) { ui::click(ui::findByCaption(dialog, u"Open file")); });
  ui::setShellOpener(nullptr);
  // The letter's name has no ending: it opens under that name all the same.
  EXPECT_TRUE(gui.warnings.empty());
  ASSERT_EQ(shell.opened.size(), 1u);
  const fs::path opened = shell.opened[0];
  EXPECT_EQ(opened.filename(), item->getItemName());
  std::ifstream in(opened, std::ios::binary);
  EXPECT_EQ(ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), item->dataBytes);
  fs::remove_all(opened.parent_path());
}

// The check runs on a thread of its own; its outcome is shown by the dialog's
// thread while the dialog runs (a toolkit such as GTK ends a dialog of another
// thread at once, so the button did nothing on a desktop).
TEST_F(ResultDialog, OneTimeStampCheckPerClickOnItsOwnThread) {
  RefPtr<QvtData> item = verified("sha256.p7m");
  ASSERT_TRUE(item);
  // The signer's signature time stamp (any token: the work item only loads it).
  QvtCertItem* signer = item->getCertItem(0);
  signer->timeKind = 1;
  signer->timestampToken = {0x30, 0x03, 0x02, 0x01, 0x01};
  logic.withTimestamp = true;
  logic.timestamp.connectToDefault = true;
  logic.timestamp.serverName = "127.0.0.1";
  logic.timestamp.serverPort = 1;
  GenTimeStampThread generator;
  factory = &generator;
  bool enabled = false;
  const uint32_t dialogThread = platform::currentThreadId();
  show(item.get(), [&](ui::Handle dialog, ItemDialog&) {
    ui::Handle button = ui::findByCaption(dialog, u"Timestamp");
    enabled = ui::isWindowEnabled(button);
    ui::click(button);
    // The dialog stays open until its thread has shown the outcome.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gui.timestampSubjects.empty() && std::chrono::steady_clock::now() < deadline) {
      ui::pumpMessages();
      std::this_thread::yield();
    }
  });
  generator.waitAll();
  EXPECT_TRUE(enabled);
  ASSERT_EQ(gui.timestampSubjects.size(), 1u);
  EXPECT_NE(UniString(gui.timestampSubjects[0]).toString().find("Good Signer"), std::string::npos);
  ASSERT_EQ(gui.timestampThreads.size(), 1u);
  EXPECT_EQ(gui.timestampThreads[0], dialogThread);
}

TEST_F(ResultDialog, QualifiedSignerShowsItsKind) {
  RefPtr<QvtData> item = verified("qualified.p7m");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->hasQualifiedSigner());
  Shown run = show(item.get());
  EXPECT_TRUE(has(run.dump, u8(getCertMsgText(CE_QUALIFIED_GRPTITLE)))) << run.dump;
  EXPECT_TRUE(has(run.iconIds, 3004));
}
