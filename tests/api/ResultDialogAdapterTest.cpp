// The result dialog of the in-library verification under a scripted
// driver: shown once for a signed file when windows are allowed, never
// otherwise, the verdict unchanged by it; the adapters' own operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <chrono>
#include <thread>

#include "ApiFixtures.h"
#include "ContainerFixtures.h"
#include "EvidenceFixtures.h"
#include "api/ItemDialogAPIAdapter.h"
#include "api/QvtAPIData.h"
#include "certstore/X509Manager.h"
#include "certstore/X509CRLManager.h"
#include "gui/dialogs/OcspUiIfc.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "platform/UiToolkit.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The letter signed by openssl with the fixtures' signer (content inside).
std::string signedLetter() {
  static const std::string path = [] {
    std::string out = apiWorkDir() + "/dialog_letter.p7m";
    EXPECT_EQ(run("openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                  "' -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "' -out '" +
                  out + "' 2>/dev/null"),
              0);
    return out;
  }();
  return path;
}

// A driver step that keeps the dialog's dump and its signer rows' names.
std::function<void(ui::Handle)> dumpAndSigners(std::string& dump, std::vector<std::u16string>& signers) {
  return [&dump, &signers](ui::Handle dialog) {
    dump = ui::dump(dialog);
    if (ui::Window* list = ui::find(ui::findByClass(dialog, "SysListView32", 0)))
      for (const auto& row : list->rows) signers.push_back(row.empty() ? u"" : row[0]);
  };
}

class ResultDialogAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                             std::filesystem::path(apiFixture("root.cer")).parent_path());
    app = installationWith("dialog_app", "");
    // The process's start-up loads the catalogs the dialogs show.
    ApiContext startUp(app);
    ui::setDriver(&driver);
  }
  void TearDown() override { ui::setDriver(nullptr); }

  // Return value, file status and context message of one verification.
  std::string verdict(const std::string& file, int enableMainUI) {
    ApiContext ctx(app);
    int rc = QuorvantAPIVerify(ctx, file.c_str(), enableMainUI);
    return std::to_string(rc) + "/" + std::to_string(QuorvantAPIFileStatus(ctx, 0)) + "/" + ctx.errorMsg();
  }

  std::string app;
  ui::ScriptedDriver driver;
};

}  // namespace

TEST_F(ResultDialogAdapter, ShownOnceWithTheSignerWhenWindowsAreAllowed) {
  std::string file = signedLetter();
  std::string withoutUi = verdict(file, 0);
  // Valid; no CRL of the issuer is at hand: verified locally only.
  EXPECT_EQ(withoutUi.rfind("0/0/Verified locally only. \nsigner 1: Erika Mustermann\n", 0), 0u) << withoutUi;
  EXPECT_EQ(driver.runs, 0);

  std::string dump;
  std::vector<std::u16string> signers;
  driver.add(dumpAndSigners(dump, signers));
  EXPECT_EQ(verdict(file, 1), withoutUi);
  EXPECT_EQ(driver.runs, 1);
  EXPECT_EQ(signers, std::vector<std::u16string>{u"Erika Mustermann"});
  EXPECT_TRUE(has(dump, "dialog_letter")) << dump;

  // Without a script the default answer ends it at once: the same verdict.
  EXPECT_EQ(verdict(file, 1), withoutUi);
  EXPECT_EQ(driver.runs, 2);
}

TEST_F(ResultDialogAdapter, FailedSignatureStillShowsUnsignedAndUnreadableDoNot) {
  // A changed signed byte: the item has a signature, so the dialog shows
  // the failure; the verdict is that of the run without windows.
  ByteVec bytes = readFixtureFile(signedLetter());
  std::string letter = "this letter is signed";
  std::string text(bytes.begin(), bytes.end());
  size_t at = text.find(letter);
  ASSERT_NE(at, std::string::npos);
  text[at] ^= 0x20;
  std::string changed = workFile("dialog_changed.p7m", text);
  std::string plain = workFile("dialog_plain.txt", "not signed\n");
  std::string garbage = workFile("dialog_garbage.p7m", "\x30\x03\x02\x01");
  struct Case {
    std::string file;
    int dialogs;
  } cases[] = {{changed, 1}, {plain, 0}, {garbage, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string withoutUi = verdict(c.file, 0);
    EXPECT_EQ(withoutUi.substr(0, 3), "-1/");
    int before = driver.runs;
    EXPECT_EQ(verdict(c.file, 1), withoutUi);
    EXPECT_EQ(driver.runs - before, c.dialogs);
  }
}

// A container of several items: every item's signer is a row, and the file
// is told changed, naming the item, when any item's data were changed, not
// only the first.
TEST_F(ResultDialogAdapter, EveryItemOfAContainerIsJudgedInTheDialog) {
  std::string one = workFile("dialog_item_one.txt", "the first item\n");
  std::string two = workFile("dialog_item_two.txt", "the second item\n");
  struct Case {
    const char* name;
    std::vector<std::string> replaced;
    std::string status;
  } cases[] = {
      {"both hold", {}, "The signed file \"one.txt\" was not changed."},
      {"the second changed", {"", "changed after signing\n"}, "The signed file \"two.txt\" was changed."},
      {"the first changed", {"changed after signing\n", ""}, "The signed file \"one.txt\" was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string container =
        containerOf({one, two}, {"one.txt", "two.txt"}, apiWorkDir() + "/dialog_items.qvt", c.replaced);
    ASSERT_FALSE(container.empty());
    std::string dump;
    std::vector<std::u16string> signers;
    driver.add(dumpAndSigners(dump, signers));
    verdict(container, 1);
    EXPECT_EQ(signers, (std::vector<std::u16string>{u"Erika Mustermann", u"Erika Mustermann"}));
    // The dump wraps long texts: read as one line.
    std::string flat;
    for (char ch : dump) flat += ch == '\n' ? ' ' : ch;
    std::string squeezed;
    for (char ch : flat)
      if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += ch;
    EXPECT_TRUE(has(squeezed, c.status)) << dump;
  }
}

// A PDF signed twice by pdfsig (tests/fixtures/make_desktop_fixtures.sh):
// each signature's signer is a row, the first signature first, as for a
// p7m file with two signers.
TEST_F(ResultDialogAdapter, EverySignatureOfAPdfIsARowOfTheSignerPanel) {
  const std::string dir = makeFixtureDir("desktop", "make_desktop_fixtures.sh", FixtureLocking::LockAndWait);
  struct Case {
    std::string file;
    std::vector<std::u16string> signers;
  } cases[] = {{dir + "/two-signers.pdf", {u"Good Signer", u"Second Signer"}},
               {dir + "/four-signers.pdf", {u"Good Signer", u"Second Signer", u"Good Signer", u"Second Signer"}},
               {dir + "/one-signer.pdf", {u"Good Signer"}},
               {dir + "/two.p7m", {u"Good Signer", u"Second Signer"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::u16string> signers;
    driver.add([&](ui::Handle dialog) {
      ui::Window* list = ui::find(ui::findByClass(dialog, "SysListView32", 0));
      ASSERT_NE(list, nullptr);
      for (size_t row = 0; row < list->rows.size(); ++row) {
        signers.push_back(list->rows[row].empty() ? u"" : list->rows[row][0]);
        // Selecting the row shows its signer's status without a failure.
        EXPECT_TRUE(ui::select(list->handle, static_cast<int>(row)));
      }
    });
    verdict(c.file, 1);
    EXPECT_EQ(signers, c.signers);
  }
}

TEST_F(ResultDialogAdapter, DetailsButtonOfTheResultDialogOpensTheCertificateDialog) {
  std::string details;
  driver.add([&](ui::Handle dialog) {
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, getCertMsgText(CE_LABEL_DETAILS))));
  });
  driver.add([&](ui::Handle certificate) { details = ui::dump(certificate); });
  EXPECT_EQ(verdict(signedLetter(), 1).rfind("0/0/", 0), 0u);
  EXPECT_EQ(driver.runs, 2);
  EXPECT_TRUE(has(details, "Erika Mustermann")) << details;
}

TEST_F(ResultDialogAdapter, CrlStatusOperationOpensTheCrlDialog) {
  // A CRL of the root that lists the signer, made by openssl's CA.
  std::string ca = apiWorkDir() + "/dialog_ca";
  std::filesystem::create_directories(ca);
  writeText(ca + "/index.txt", "");
  writeText(ca + "/crlnumber", "01\n");
  writeText(ca + "/ca.cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + ca + "/index.txt\ncrlnumber=" + ca +
                                "/crlnumber\ndefault_md=sha256\ndefault_crl_days=30\n");
  std::string ossl = "openssl ca -config '" + ca + "/ca.cnf' -cert '" + apiFixture("root.pem") + "' -keyfile '" +
                     apiFixture("root.key") + "'";
  ASSERT_EQ(run(ossl + " -revoke '" + apiFixture("signer.pem") + "' 2>/dev/null"), 0);
  ASSERT_EQ(run(ossl + " -gencrl -out '" + ca + "/root.crl.pem' 2>/dev/null"), 0);
  ASSERT_EQ(run("openssl crl -in '" + ca + "/root.crl.pem' -outform DER -out '" + ca + "/root.crl'"), 0);
  X509Crl crl;
  ASSERT_TRUE(crl.load(readFixtureFile(ca + "/root.crl")));
  ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(crl, "root.crl", "root.crl"));

  QvtAPIData data(signedLetter(), false);
  ASSERT_TRUE(data.parse());
  ItemDialogAPILogicAdapter logic(&data, nullptr, 0);
  ItemDialogAPIAdapter gui(&logic, nullptr);
  X509Certificate signer, other;
  ASSERT_TRUE(data.getSignerCert(0, signer));
  ASSERT_TRUE(other.init(readFixtureFile(apiFixture("rcptA.cer")), false));

  // Listed: shown, OK gives true; the listed serial is in the content.
  std::string shown;
  driver.add([&](ui::Handle dialog) {
    shown = ui::dump(dialog);
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, getDlgMsgText(DLG_BUTTON_OK))));
  });
  EXPECT_TRUE(gui.showCRLStatusResult(signer, "", false));
  EXPECT_EQ(driver.runs, 1);
  EXPECT_TRUE(has(shown, signer.serialNumber)) << shown;
  // Not listed: nothing unless always; then the dialog, ended by cancel.
  EXPECT_FALSE(gui.showCRLStatusResult(other, "", false));
  EXPECT_EQ(driver.runs, 1);
  EXPECT_FALSE(gui.showCRLStatusResult(other, "", true));
  EXPECT_EQ(driver.runs, 2);
}

TEST_F(ResultDialogAdapter, WarningAndInformationBoxesAndTheCertificateOperation) {
  QvtAPIData data(signedLetter(), false);
  ASSERT_TRUE(data.parse());
  ItemDialogAPILogicAdapter logic(&data, nullptr, 0);
  ASSERT_NE(logic.getDataView()->item, nullptr);
  ItemDialogGuiIfc* gui = logic.getGui();
  std::vector<std::string> titles, texts;
  for (int i = 0; i < 2; ++i)
    driver.add([&](ui::Handle box) {
      titles.push_back(UniString(ui::getText(box)).toString());
      texts.push_back(ui::dump(box));
    });
  gui->showWarning(UniString("careful"), 0);
  gui->showInfo(UniString("for you"));
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_NE(titles[0], titles[1]);
  EXPECT_EQ(titles[0], UniString(getDlgMsgText(DLG_DEFAULT_WARN_TITLE)).toString());
  EXPECT_EQ(titles[1], UniString(getDlgMsgText(DLG_DEFAULT_INFO_TITLE)).toString());
  EXPECT_TRUE(has(texts[0], "careful"));
  EXPECT_TRUE(has(texts[1], "for you"));
  // The certificate operation opens the details dialog of the certificate;
  // true whatever the dialog answers, bad bytes too.
  auto* adapter = static_cast<ItemDialogAPIAdapter*>(gui);
  std::string details;
  driver.add([&](ui::Handle dialog) { details = ui::dump(dialog); });
  EXPECT_TRUE(adapter->showCertificateData(0, readFixtureFile(apiFixture("signer.cer"))));
  EXPECT_EQ(driver.runs, 3);
  EXPECT_TRUE(has(details, "Erika Mustermann")) << details;
  EXPECT_TRUE(adapter->showCertificateData(0, ByteVec{0x30, 0x03, 0x02, 0x01}));
}

TEST_F(ResultDialogAdapter, TemporaryNamesCountOnAcrossAdapters) {
  QvtAPIData data(signedLetter(), false);
  std::string first, second, third;
  std::string firstDir;
  {
    ItemDialogAPILogicAdapter logic(&data, nullptr, 0);
    first = logic.makeTempFileName("pdf");
    second = logic.makeTempFileName("xml");
    firstDir = logic.tempDirectory();
    EXPECT_EQ(logic.tempFileNames(), (std::vector<std::string>{first, second}));
  }
  ItemDialogAPILogicAdapter again(&data, nullptr, 0);
  third = again.makeTempFileName("cer");
  auto counterOf = [](const std::string& name) {
    std::string base = std::filesystem::path(name).filename().string();
    size_t underscore = base.find('_');
    EXPECT_EQ(base.substr(0, underscore), std::to_string(::getpid()));
    return std::stoi(base.substr(underscore + 1, base.find('.') - underscore - 1));
  };
  EXPECT_EQ(counterOf(second), counterOf(first) + 1);
  EXPECT_GT(counterOf(third), counterOf(second));
  EXPECT_EQ(std::filesystem::path(second).extension(), ".xml");
  // Each adapter's names lie in a private directory of its own.
  ASSERT_FALSE(firstDir.empty());
  EXPECT_EQ(first.rfind(firstDir, 0), 0u);
  EXPECT_EQ(std::filesystem::status(firstDir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_NE(again.tempDirectory(), firstDir);
  std::filesystem::remove_all(firstDir);
  std::filesystem::remove_all(again.tempDirectory());
}

TEST_F(ResultDialogAdapter, ProgramPathIsTheExecutablesDirectory) {
  QvtAPIData data(signedLetter(), false);
  ItemDialogAPILogicAdapter logic(&data, nullptr, 0);
  std::error_code ignored;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
  EXPECT_EQ(logic.getProgramPath(), exe);
  EXPECT_NE(logic.getOcspAddress(), nullptr);
  // The interactive OCSP check belongs to the caller.
  std::unique_ptr<OcspUiIfc> ocsp(logic.newInstanceOcspIfc());
  EXPECT_NE(ocsp, nullptr);
}

// A signer revoked after the signing time it merely claims, no time stamp
// (tests/fixtures/make_verdict_evidence.sh): verified locally only, so the
// dialog's validity is not shown as held and its details name the
// revocation.
namespace {

// The files of tests/fixtures/make_verdict_evidence.sh, made once per process.
const std::string& evidenceDir() {
  static const std::string dir = makeVerdictEvidence("dialog_evidence");
  return dir;
}

}  // namespace

TEST_F(ResultDialogAdapter, RevokedAfterTheClaimedSigningTimeIsNotShownValid) {
  const std::string& dir = evidenceDir();
  X509Manager::getInstance()->addCertFiles({dir + "/root.cer", dir + "/inter.cer"}, dir);
  for (const char* name : {"root_revoking.crl", "inter_current.crl"}) {
    X509Crl crl;
    ASSERT_TRUE(crl.load(readFixtureFile(dir + "/" + name)));
    ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(crl, name, name));
  }
  std::string file = dir + "/late.p7m";
  std::string withoutUi = verdict(file, 0);
  EXPECT_TRUE(has(withoutUi, "after the signing time the signer claims")) << withoutUi;

  std::string shown, details;
  driver.add([&](ui::Handle dialog) {
    shown = ui::dump(dialog);
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, getCertMsgText(CE_LABEL_DETAILS))));
  });
  driver.add([&](ui::Handle certificate) { details = ui::dump(certificate); });
  EXPECT_EQ(verdict(file, 1), withoutUi);
  // The validity line's mark, the icon just before its label: the small
  // error icon (resource 3008), not the ok one (3007).
  size_t label = shown.find(UniString(getCertMsgText(CE_CERT_VALIDITY_SIGNTIME)).toString());
  ASSERT_NE(label, std::string::npos) << shown;
  size_t lineStart = shown.rfind('\n', shown.rfind('\n', label) - 1);
  std::string markLine = shown.substr(lineStart + 1, shown.rfind('\n', label) - lineStart - 1);
  EXPECT_TRUE(has(markLine, "icon=3008")) << shown;
  EXPECT_EQ(driver.runs, 2);
  // The dump wraps long texts: read as one line.
  details.erase(std::remove(details.begin(), details.end(), '\r'), details.end());
  std::replace(details.begin(), details.end(), '\n', ' ');
  // The path holds, as the host's "path: valid" says; the revocation is
  // stated as the dialog states one, and the mark is not green.
  EXPECT_TRUE(has(details, "The certificate path is valid.")) << details;
  EXPECT_FALSE(has(details, "The certificate path is not valid.")) << details;
  EXPECT_TRUE(has(details, "The certificate is revoked: Verdict Late Revoked Signer (revoked on ")) << details;
  EXPECT_TRUE(has(details, "(keyCompromise), after the signing time the signer claims; no time stamp proves the "
                           "signature older"))
      << details;
}

// The time-stamp dialog of a signature's own token tells, under the token's
// time, what the verification made of it, as the documentation does: a
// token over its signature is not taken as proof of the signing time, a
// genuine token over other bytes is not over this signature at all.
TEST_F(ResultDialogAdapter, TheTimeStampDialogTellsWhatTheTokenIsTakenFor) {
  const std::string& dir = evidenceDir();
  X509Manager::getInstance()->addCertFiles({dir + "/root.cer", dir + "/inter.cer"}, dir);
  struct Case {
    const char* file;
    int catalog;
    const char* note;
  };
  const Case cases[] = {
      {"late_stamped.p7m", kCatalogEnglish,
       "The time of this time stamp is not taken as proof of the signing time: the signature is judged at the time "
       "the signer claims."},
      {"late_wrongts.p7m", kCatalogEnglish,
       "This time stamp is not over this signature (its imprint is not the digest of the signature value): its time "
       "is not the signing time."},
      {"late_stamped.p7m", kCatalogGerman,
       "Die Zeit dieses Zeitstempels wird nicht als Beleg der Signierzeit genommen: die Signatur wird zu der Zeit "
       "gepr\xc3\xbc" "ft, die der Signierer angibt."},
      {"late_wrongts.p7m", kCatalogGerman,
       "Dieser Zeitstempel gilt nicht dieser Signatur (sein Hashwert ist nicht der des Signaturwerts): seine Zeit ist "
       "nicht die Signierzeit."},
      // A container whose time stamp is over the signature value, not over its data.
      {"stamped_late_over_signature.qvt", kCatalogEnglish,
       "This time stamp is not over this item's data (its imprint is not the digest of the data): its time is not the "
       "signing time."},
      {"stamped_late_over_signature.qvt", kCatalogGerman,
       "Dieser Zeitstempel gilt nicht den Daten dieses Elements (sein Hashwert ist nicht der der Daten): seine Zeit ist "
       "nicht die Signierzeit."},
  };
  ASSERT_FALSE(stampedContainer(dir, "stamped_late", "stamped_late_over_signature").empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.catalog == kCatalogGerman ? " de" : " en"));
    initMsgMaps(c.catalog);
    std::string stamp;
    const int runs = driver.runs;
    driver.add([&](ui::Handle dialog) {
      EXPECT_TRUE(ui::click(ui::findByCaption(dialog, getDlgMsgText(DLG_ITEMDLG_SIGNTIME_STS))));
      // The token is read on a thread of its own; the dialog's thread shows it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (driver.runs < runs + 2 && std::chrono::steady_clock::now() < deadline) {
        ui::pumpMessages();
        std::this_thread::yield();
      }
    });
    driver.add([&](ui::Handle dialog) { stamp = ui::dump(dialog); });
    verdict(dir + "/" + c.file, 1);
    // The note stands in lines no wider than the field's rows of 16
    // hexadecimal bytes (the field scrolls sideways, it does not wrap).
    const size_t widest = 47;
    std::istringstream lines(stamp);
    int noteLines = 0;
    bool inNote = false;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find(" GMT") != std::string::npos && line.find(" GMT") == line.size() - 4) {
        inNote = true;  // the token's time: the note follows to the blank line
        continue;
      }
      if (!inNote) continue;
      if (line.empty()) break;
      ++noteLines;
      const size_t characters = std::count_if(line.begin(), line.end(), [](char b) { return (b & 0xC0) != 0x80; });
      EXPECT_LE(characters, widest) << line;
    }
    EXPECT_GE(noteLines, 2) << stamp;
    // The dump wraps long texts: read as one line.
    stamp.erase(std::remove(stamp.begin(), stamp.end(), '\r'), stamp.end());
    std::replace(stamp.begin(), stamp.end(), '\n', ' ');
    EXPECT_TRUE(has(stamp, c.note)) << stamp;
  }
  initMsgMaps(kCatalogEnglish);
}
