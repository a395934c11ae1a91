// A signed PDF with an incremental update appended after its signature
// (tests/fixtures/make_pdf_verdict_fixtures.sh: signed by pdfsig, the update
// appended by python3) beside the same file as it was signed. pdfsig finds
// the signature valid in both and the appended file not wholly signed. Every
// form tells the appended file NOT valid and never verified, and the signed
// file as before: the host in English and German, the C interface's result
// and getters, the XML documentation's summary in both languages, and the
// result dialog on the GTK backend under a private X server (in process and
// through `quorvant verify --ui`).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ApiFixtures.h"
#include "HostFixtures.h"
#include "certstore/X509Manager.h"
#include "gui/DesktopTestSupport.h"
#include "messages/MsgTextData.h"
#include "platform/DesktopUi.h"
#include "platform/UiToolkit.h"

namespace {

const std::string& dir() {
  static const std::string path =
      makeFixtureDir("pdfverdict", "make_pdf_verdict_fixtures.sh", FixtureLocking::LockAndWait);
  return path;
}

std::string fixture(const std::string& name) { return dir() + "/" + name; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a text without their indentation.
bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    size_t from = l.find_first_not_of(' ');
    if ((from == std::string::npos ? std::string() : l.substr(from)) == line) return true;
  }
  return false;
}

// A text without its white space: the backend wraps long labels.
std::string squeezed(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
             text.end());
  return text;
}

// The element of the documentation that holds the summary, as written.
std::string summaryOf(const std::string& xml, const std::string& element) {
  size_t from = xml.find("<" + element + ">");
  size_t to = xml.find("</" + element + ">");
  if (from == std::string::npos || to == std::string::npos) return std::string();
  return xml.substr(from, to - from);
}

std::string documentationIn(const std::string& folder) {
  std::string xml;
  for (const std::string& path : xmlFilesBelow(folder)) xml += readText(path);
  return xml;
}

// The signed file and the same file with the update after its signature.
const char* const kSigned = "valid.pdf";
const char* const kAppended = "appended.pdf";

class PdfUnsignedAdditions : public ::testing::Test {
 protected:
  void SetUp() override {
    X509Manager::getInstance()->addCertFiles({fixture("install/certificates/issuer_certificates/root.cer")},
                                             fixture("install/certificates/issuer_certificates"));
    registry = registryFor("pdfadditions_registry", fixture("install"));
    app = installationWith("pdfadditions_app", "");
    ApiContext startUp(app);
    initMsgMaps(kCatalogEnglish);
  }
  std::string registry;
  std::string app;
};

}  // namespace

TEST_F(PdfUnsignedAdditions, PdfsigTheHostAndTheCInterfaceTellTheAppendedFileNotValid) {
  // What poppler sees: the same valid signature, the update not covered.
  std::string signedReport = readCommand("pdfsig -nocert '" + fixture(kSigned) + "' 2>&1");
  std::string appendedReport = readCommand("pdfsig -nocert '" + fixture(kAppended) + "' 2>&1");
  EXPECT_TRUE(has(signedReport, "Signature is Valid.")) << signedReport;
  EXPECT_TRUE(has(signedReport, "Total document signed")) << signedReport;
  EXPECT_TRUE(has(appendedReport, "Signature is Valid.")) << appendedReport;
  EXPECT_TRUE(has(appendedReport, "Not total document signed")) << appendedReport;
  EXPECT_GT(readText(fixture(kAppended)).size(), readText(fixture(kSigned)).size());

  struct Row {
    const char* file;
    int exit;     // the host's (no CRL at hand: the signed file is verified locally only)
    int rc;       // QuorvantAPIVerify
    int status;   // QuorvantAPIFileStatus
    std::string statusText;  // before the quoted path
    std::string message;     // the first line of the message
    std::vector<std::string> en, de;
  };
  const std::string signer = "Good Signer";
  const std::vector<Row> rows = {
      {kSigned, 3, 0, 0, "Process file ", "Verified locally only.",
       {"signer 1: Good Signer", "document: ok", "path: valid", "verdict: verified locally only",
        "result: verified locally only"},
       {"Signierer 1: Good Signer", "Dokument: in Ordnung", "Ergebnis: nur lokal verifiziert"}},
      {kAppended, 1, -1, 5, "Unkown error on ", "Verify file error.",
       {"unsigned bytes after the last signed revision (not total document signed)", "signer 1: Good Signer",
        "document: ok", "path: valid", "result: NOT valid - Verify file error."},
       {"unsignierte Bytes nach der letzten signierten Revision (nicht das ganze Dokument signiert)",
        "Signierer 1: Good Signer", "Dokument: in Ordnung", "Ergebnis: NICHT gültig - Fehler beim Prüfen der Datei."}},
  };
  std::string signedTime;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string file = fixture(row.file);
    HostRun en = runHost(registry, "verify " + q(file));
    HostRun de = runHost(registry, "verify --lang de " + q(file));
    EXPECT_EQ(en.status, row.exit) << en.output;
    EXPECT_EQ(de.status, row.exit) << de.output;
    EXPECT_TRUE(hasLine(en.output, "signers: 1")) << en.output;
    EXPECT_TRUE(hasLine(de.output, "Signierer: 1")) << de.output;
    for (const std::string& line : row.en) EXPECT_TRUE(hasLine(en.output, line)) << line << "\n" << en.output;
    for (const std::string& line : row.de) EXPECT_TRUE(hasLine(de.output, line)) << line << "\n" << de.output;
    if (row.exit == 1) {
      EXPECT_FALSE(has(en.output, "result: verified")) << en.output;
    }

    ApiContext ctx(app, true);
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), row.rc) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), row.status);
    EXPECT_EQ(ctx.statusMsg(0), row.statusText + "\"" + file + "\"" + (row.status == 0 ? " finished." : "."));
    const std::string message = ctx.errorMsg();
    EXPECT_EQ(message.substr(0, message.find(" \n")), row.message) << message;
    for (const std::string& line : row.en)
      if (line.rfind("result: ", 0) != 0) {
        EXPECT_TRUE(hasLine(message, line)) << line << "\n" << message;
      }
    // The signer of the signed revision, the same in both files.
    ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, file.c_str()), 1);
    EXPECT_EQ(signerText(ctx, file, 0, false), signer);
    EXPECT_EQ(signerCert(ctx, file, 0), readFixtureFile(fixture("leaf.der")));
    std::string time = signerText(ctx, file, 0, true);
    EXPECT_FALSE(time.empty());
    if (signedTime.empty()) signedTime = time;
    EXPECT_EQ(time, signedTime);
  }
}

// The summary states the file's verdict: the appended file's is not valid
// and its document modified after the signature; the signed file's stays
// verified locally only.
TEST_F(PdfUnsignedAdditions, XmlSummaryOfTheAppendedFileNeverSaysVerifiedInEnglishAndGerman) {
  struct Told {
    const char* lang;
    const char* summary;  // the summary's element
    std::string result, document;  // of the appended file
    std::string signedResult, signedDocument;
    std::vector<std::string> never;  // in the appended file's summary
  };
  const std::vector<Told> languages = {
      {"en", "Summary", "The signature has not been verified successfully.", "Warning, the document is modified.",
       "The signature has been verified local successfully.", "The document is not modified.",
       {"has been verified successfully", "verified local successfully", "The document is not modified."}},
      {"de", "Zusammenfassung", "Die Signatur konnte nicht erfolgreich gepr&#xFC;ft werden.",
       "Achtung, das Dokument ist ver&#xE4;ndert.", "Die Signatur wurde lokal erfolgreich gepr&#xFC;ft.",
       "Das Dokument ist nicht ver&#xE4;ndert.",
       {"Die Signatur wurde erfolgreich", "lokal erfolgreich gepr&#xFC;ft", "Das Dokument ist nicht ver&#xE4;ndert."}},
  };
  for (const Told& told : languages) {
    SCOPED_TRACE(told.lang);
    for (const char* name : {kSigned, kAppended}) {
      SCOPED_TRACE(name);
      const bool appended = std::string(name) == kAppended;
      const std::string folder = apiWorkDir() + "/pdfadditions_xml_" + told.lang + "_" + name;
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      HostRun host = runHost(registry, std::string("verify --lang ") + told.lang + " --xml " + q(folder) + " " +
                                           q(fixture(name)));
      EXPECT_EQ(host.status, appended ? 1 : 3) << host.output;
      const std::string summary = summaryOf(documentationIn(folder), told.summary);
      ASSERT_FALSE(summary.empty()) << host.output;
      EXPECT_TRUE(has(summary, appended ? told.result : told.signedResult)) << summary;
      EXPECT_TRUE(has(summary, appended ? told.document : told.signedDocument)) << summary;
      if (appended) {
        for (const std::string& text : told.never) EXPECT_FALSE(has(summary, text)) << text << "\n" << summary;
      }
    }
  }
  // Through the C interface the same: not valid, and a summary that says so.
  const std::string folder = apiWorkDir() + "/pdfadditions_xml_api";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ApiContext ctx(app, true);
  int result = -7;
  EXPECT_EQ(QuorvantAPIVerifyDocumentation(ctx, fixture(kAppended).c_str(), 0, folder.c_str(), &result), -1);
  EXPECT_EQ(result, -7);  // no verdict handed out for a call that failed
  const std::string summary = summaryOf(documentationIn(folder), "Summary");
  EXPECT_TRUE(has(summary, languages[0].result)) << summary;
  EXPECT_FALSE(has(summary, "verified local successfully")) << summary;
}

namespace {

using namespace desktop;

// QuorvantAPIVerify with its dialog on this thread while the person, from
// another, looks at the result dialog, opens the selected signer's details
// and closes both with Esc. dump: the result dialog's widgets as read back
// from the screen; details: those of the details dialog.
int verifyOnDesktop(const std::string& app, const std::string& file, std::string& dump, std::string& details,
                    const std::string& shot) {
  int runs = ui::backend()->runsUp.load();
  std::atomic<bool> returned{false};
  std::thread person([&] {
    std::string window = waitForNewWindow(runs, {});
    if (!window.empty()) {
      dump = ui::backend()->shownNative.back();
      screenshot(window, artefact(shot));
      int before = ui::backend()->runsUp.load();
      std::set<std::string> windows = windowsOfProcess();
      if (clickOn(window, dump, "Details")) {
        std::string child = waitForNewWindow(before, windows);
        if (!child.empty()) {
          details = ui::backend()->shownNative.back();
          sh("xdotool windowfocus --sync " + child + " key Escape");
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (windowsOfProcess().count(child) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      sh("xdotool windowfocus --sync " + window + " key Escape");
    }
    exitUnlessReturned(returned, std::chrono::seconds(30));
  });
  ApiContext ctx(app);
  int rc = QuorvantAPIVerify(ctx, file.c_str(), 1);
  returned.store(true);
  person.join();
  return rc;
}

// The icon resource of the dialog's status line (its 32-pixel icon).
int statusIconOf(const std::string& dump) {
  for (int id : {3001, 3004})
    for (const WidgetSpot& spot : widgetsWith(dump, " icon=" + std::to_string(id), "STATIC"))
      if (spot.width == 32) return id;
  return 0;
}

}  // namespace

// The result dialog lists the signer of the signed revision; for the
// appended file it says the revision is unchanged but the file holds
// additions no signature covers, with the negative icon; the signed file's
// dialog is as before.
TEST_F(PdfUnsignedAdditions, ResultDialogShowsTheSignedRevisionAndTheUncoveredAdditions) {
  static Xvfb* x = new Xvfb();
  ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(ui::useDesktop(kModule));
  struct Case {
    int catalog;
    const char* lang;
    const char* file;
    int rc;
    std::string status;  // the status line's text
    int icon;
  };
  const Case cases[] = {
      {kCatalogEnglish, "en", kSigned, 0, "The signed file \"valid.pdf\" was not changed.", 3004},
      {kCatalogEnglish, "en", kAppended, -1,
       "The signed revision of \"appended.pdf\" was not changed, but the file holds additions after it that no "
       "signature covers.",
       3001},
      {kCatalogGerman, "de", kSigned, 0, "\"valid.pdf\" ist nicht verändert.", 3004},
      {kCatalogGerman, "de", kAppended, -1,
       "Die signierte Revision von \"appended.pdf\" ist nicht verändert, die Datei enthält danach aber "
       "Ergänzungen, die keine Signatur abdeckt.",
       3001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.lang);
    initMsgMaps(c.catalog);
    std::string dump, details;
    const std::string shot = std::string("result-pdf-") + (c.rc == 0 ? "signed-" : "appended-") + c.lang;
    EXPECT_EQ(verifyOnDesktop(app, fixture(c.file), dump, details, shot), c.rc);
    ASSERT_FALSE(dump.empty()) << "no result dialog";
    EXPECT_TRUE(has(squeezed(dump), squeezed(c.status))) << dump;
    EXPECT_EQ(statusIconOf(dump), c.icon) << dump;
    // The signer's details: the signer of the signed revision.
    EXPECT_TRUE(has(details, "Good Signer")) << details;
  }
  initMsgMaps(kCatalogEnglish);
  // The host shows the same dialog for the appended file and tells it not valid.
  HostRun run{};
  std::thread host([&] { run = runHost(registry, "verify --ui " + q(fixture(kAppended))); });
  const std::string window = findWindow("--name 'Document Certificate'");
  if (!window.empty()) {
    screenshot(window, artefact("host-verify-ui-appended-en"));
    sh("xdotool windowfocus --sync " + window + " key Escape");
  }
  host.join();
  EXPECT_FALSE(window.empty()) << "the host showed no result dialog\n" << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(hasLine(run.output, "result: NOT valid - Verify file error.")) << run.output;
}
