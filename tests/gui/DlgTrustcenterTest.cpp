// The trust-centre dialog under a scripted driver with a recording service:
// the fields from the certificate, the edited texts passed on, the results
// shown after a reply, and its look in both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TraceTestSupport.h"
#include "gui/ServiceDialogSupport.h"
#include "gui/dialogs/DlgTrustcenter.h"
#include "gui/dialogs/MUIFixedInterfaces.h"
#include "messages/DlgMsgMap.h"
#include "support/FixtureDir.h"

namespace {

// Plays the service behind the dialog and keeps all the state the dialog shows after a query. The
// requests are written to calls in the order they arrive, with the texts the dialog passed, and
// reply() then fills in the results. Since the results live here and not in the dialog, they
// survive its closing.
class RecordingTc : public TCIfc {
 public:
  bool couldProofTC(RefPtr<CertEntry>) override { return true; }
  bool enableProofTC(RefPtr<CertEntry>) override { return true; }
  void proofTC(RefPtr<CertEntry>) override {}
  // The name is a fixed text that does not come from the certificate. Finding it in the field
  // proves that the dialog asked the interface. An unparsed certificate gives an empty string, and
  // getSerialNumber follows the same rule.
  UniString getIssuerDN(const X509Certificate& c) override {
    return c.valid ? UniString("CN=Example CA,O=Example,C=DE") : UniString();
  }
  UniString getSerialNumber(const X509Certificate& c) override { return c.valid ? UniString("1001") : UniString(); }
  void showError(const UniString&) override {}
  bool getResponseCertFilename(const X509Certificate&, UniString&) override { return false; }
  // The reply is set before the call returns, so a test can read the new status right after the
  // click without waiting.
  void proofCertStatus(const UniString& issuer, const UniString& serial) override {
    calls.push_back("status " + issuer.toString() + " / " + serial.toString());
    reply();
  }
  void downloadCert(const UniString& issuer, const UniString& serial) override {
    calls.push_back("download " + issuer.toString() + " / " + serial.toString());
    reply();
  }
  void viewResponseCert() override { calls.push_back("view"); }
  // Whether there is a response certificate is set by the test and is not touched by reply(). This
  // allows a reply without a certificate, for which Display has to stay disabled.
  bool hasResponseCert() override { return withCert; }
  UniString getSignatureStatus() override { return UniString(signature); }
  UniString getMicAlgorithm() override { return UniString(algorithm); }
  UniString getResponseText() override { return UniString(status); }

  void reply() {
    signature = "VALID";
    algorithm = "RSA-SHA256";
    status = "Certificate valid.";
  }
  std::vector<std::string> calls;
  bool withCert = false;
  std::string signature, algorithm, status;
};

// Reads a certificate from the source tree, so the tests here need no running peer. As the
// function returns a value, a failed load can only be recorded with EXPECT, and the test carries
// on.
X509Certificate sampleCertificate() {
  X509Certificate c;
  std::string path = std::string(QV_SOURCE_DIR) + "/tests/data/pkits/certs/GoodCACert.crt";
  EXPECT_TRUE(c.init(readFixtureFile(path), false) && c.valid);
  return c;
}

ui::Handle startButton(ui::Handle dialog, int index) {
  // The two "Start" buttons: the query first, then the download.
  int seen = 0;
  // Both buttons have the same caption, so they are told apart by order. seen goes up only at a
  // caption that matches, because && stops before it otherwise. For index 1 the first Start
  // compares 0 and raises seen to 1, the second compares 1 and is returned. If there are too few
  // matches the result is 0.
  for (int i = 0; ui::Handle b = ui::findByClass(dialog, "BUTTON", i); ++i)
    if (ui::getText(b) == u"Start" && seen++ == index) return b;
  return 0;
}

}  // namespace

TEST(DlgTrustcenter, EditedFieldsAreSentAndTheReplyIsShown) {
  ServiceUi ui;
  RecordingTc tc;
  // Set before the dialog opens, yet Display is expected to be disabled at first: having a
  // certificate is not enough until a query has been answered.
  tc.withCert = true;
  std::string issuer, serial, before, after, signature;
  bool displayBefore = true, displayAfter = false;
  ui.driver.add([&](ui::Handle dialog) {
    // The edit fields are addressed by their order in the dialog: issuer, serial number, then the
    // read-only status field.
    ui::Handle issuerField = ui::findByClass(dialog, "EDIT", 0);
    ui::Handle serialField = ui::findByClass(dialog, "EDIT", 1);
    ui::Handle statusField = ui::findByClass(dialog, "EDIT", 2);
    issuer = text8(issuerField);
    serial = text8(serialField);
    ui::Handle display = ui::findByCaption(dialog, u"Display");
    displayBefore = ui::isWindowEnabled(display);
    before = text8(statusField);
    // Typing replaces the 1001 already in the field: the recorded calls hold 4711 and not both
    // numbers joined.
    ui::type(serialField, u"4711");
    EXPECT_TRUE(ui::click(startButton(dialog, 0)));
    after = text8(statusField);
    displayAfter = ui::isWindowEnabled(display);
    // The signature result is a static label without a fixed caption, so it is searched for by its
    // value. The string stays empty if no label shows it.
    for (int i = 0; ui::Handle s = ui::findByClass(dialog, "STATIC", i); ++i)
      if (text8(s) == "VALID") signature = "VALID";
    EXPECT_TRUE(ui::click(display));
    EXPECT_TRUE(ui::click(startButton(dialog, 1)));
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(DlgTrustcenter::showDialog(&tc, sampleCertificate()));
  EXPECT_EQ(issuer, "CN=Example CA,O=Example,C=DE");
  EXPECT_EQ(serial, "1001");
  EXPECT_FALSE(displayBefore);
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(after, "Certificate valid.");
  EXPECT_TRUE(displayAfter);
  EXPECT_EQ(signature, "VALID");
  // The order matters as much as the texts: query, view, download. Both requests carry the edited
  // serial number and the untouched issuer, so the fields are read at the click and not when the
  // dialog opens.
  EXPECT_EQ(tc.calls, (std::vector<std::string>{"status CN=Example CA,O=Example,C=DE / 4711", "view",
                                                "download CN=Example CA,O=Example,C=DE / 4711"}));
}

TEST(DlgTrustcenter, AReplyWithoutCertificateLeavesDisplayDisabled) {
  ServiceUi ui;
  RecordingTc tc;
  // Starts as true so that the expected false has to come from the dialog.
  bool display = true;
  ui.driver.add([&](ui::Handle dialog) {
    ui::click(startButton(dialog, 0));
    display = ui::isWindowEnabled(ui::findByCaption(dialog, u"Display"));
    ui::pressEscape(dialog);
  });
  // Leaving by Escape gives false even though a query was answered in between.
  EXPECT_FALSE(DlgTrustcenter::showDialog(&tc, sampleCertificate()));
  EXPECT_FALSE(display);
}

TEST(DlgTrustcenter, AnUnparsedCertificateGivesEmptyFieldsTheUserCanFill) {
  ServiceUi ui;
  RecordingTc tc;
  // The fields are expected to be empty, so the variables start with a text that the script has to
  // overwrite.
  std::string issuer = "x", serial = "x";
  ui.driver.add([&](ui::Handle dialog) {
    issuer = text8(ui::findByClass(dialog, "EDIT", 0));
    serial = text8(ui::findByClass(dialog, "EDIT", 1));
    ui::type(ui::findByClass(dialog, "EDIT", 0), u"CN=Typed");
    ui::type(ui::findByClass(dialog, "EDIT", 1), u"12");
    ui::click(startButton(dialog, 0));
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(DlgTrustcenter::showDialog(&tc, X509Certificate()));
  EXPECT_EQ(issuer, "");
  EXPECT_EQ(serial, "");
  EXPECT_EQ(tc.calls, (std::vector<std::string>{"status CN=Typed / 12"}));
}

TEST(DlgTrustcenter, WithoutInterfaceTheButtonsOnlyTrace) {
  ServiceUi ui;
  // The test is about having no interface at all, so it first makes sure that none is registered
  // as the general instance.
  ASSERT_EQ(MUIFixedInterfaces::getSingleton()->getGenInstance(), nullptr);
  TraceCapture trace("all");
  std::string issuer = "x";
  ui.driver.add([&](ui::Handle dialog) {
    issuer = text8(ui::findByClass(dialog, "EDIT", 0));
    ui::click(startButton(dialog, 0));
    ui::click(startButton(dialog, 1));
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(DlgTrustcenter::showDialog(nullptr, sampleCertificate()));
  // The certificate is valid here, but issuer and serial number come through the interface, and
  // without one the field stays empty.
  EXPECT_EQ(issuer, "");
  std::string log = trace.text();
  size_t first = log.find("tcIfc == NULL");
  // Has to stop the test on failure: npos + 1 wraps round to 0, and the next search would start
  // again at the beginning of the log.
  ASSERT_NE(first, std::string::npos);
  // Two clicks have to leave two messages. Searching from first + 1 keeps the first one from being
  // counted twice.
  EXPECT_NE(log.find("tcIfc == NULL", first + 1), std::string::npos);
}

TEST(DlgTrustcenter, TheLastReplyIsShownWhenOpenedAgain) {
  ServiceUi ui;
  RecordingTc tc;
  // Stands for a query answered before the dialog was opened. No button is clicked below, so the
  // status can only come from what the dialog reads from the service on opening.
  tc.reply();
  std::string status;
  ui.driver.add([&](ui::Handle dialog) {
    status = text8(ui::findByClass(dialog, "EDIT", 2));
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(DlgTrustcenter::showDialog(&tc, sampleCertificate()));
  EXPECT_EQ(status, "Certificate valid.");
}

TEST(TCVelmoraWex, TheSecondBuildReturnsTheFirstPanelWithTheNewCertificate) {
  ServiceUi ui;
  RecordingTc tc, other;
  DlgTrustcenter panel;
  ItemBox* first = panel.getTCItem(33.0, 0.5, 0.5, 0.5, 0.0, &tc, sampleCertificate());
  // The panel is kept, but the interface is not: the second build has to switch to the one passed
  // last, otherwise later clicks would go to the first service.
  EXPECT_EQ(panel.getTCItem(33.0, 0.5, 0.5, 0.5, 0.0, &other, X509Certificate()), first);
  EXPECT_EQ(panel.getTCIfc(), &other);
  EXPECT_EQ(panel.dispatchClick(nullptr), 0);
}

TEST(DlgTrustcenter, GoldenDumpsInEnglishAndGerman) {
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    ServiceUi ui(catalog);
    // No reply has been set, so the labels for signature and algorithm have no text in the dumps
    // and Display is disabled.
    RecordingTc tc;
    std::string dump;
    ui.driver.add([&](ui::Handle dialog) {
      dump = ui::dump(dialog);
      ui::click(ui::findById(dialog, ui::IDOK));
    });
    EXPECT_TRUE(DlgTrustcenter::showDialog(&tc, sampleCertificate()));
    // The layout depends on the language, so the rectangles differ as well as the texts. The
    // longer German label ends at 85 instead of 79 and moves the issuer field from 92 to 98. The
    // label for the technical verification takes three lines in English, 124 to 174, and two in
    // German, 124 to 159, so the rows below it start higher in German.
    if (catalog == kCatalogEnglish)
      EXPECT_EQ(dump, 
            "#32770 id=0 \"TC Velmora - SigG conform directory service\" (421,216,858,767) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,429,478)\n"
            "    STATIC id=1001 \"Issuer:\" (19,6,79,29)\n"
            "    EDIT id=1002 \"CN=Example CA,O=Example,C=DE\" (92,6,422,26)\n"
            "    STATIC id=1003 \"Serial No:\" (19,29,79,53)\n"
            "    EDIT id=1004 \"1001\" (92,29,422,49)\n"
            "    BUTTON id=1005 \"Online certificate verification\" (6,59,422,422)\n"
            "    STATIC id=1006 \"Certificate query\" (15,78,145,98)\n"
            "    STATIC id=1007 \"Query:\" (170,98,309,111)\n"
            "    BUTTON id=1008 \"Start\" (309,98,413,122)\n"
            "    STATIC id=1009 \"Technical\r\n"
            "verification of the\r\n"
            "response\" (15,124,145,174)\n"
            "    STATIC id=1010 \"Response signature:\" (170,174,309,187)\n"
            "    STATIC id=1011 (309,174,413,200)\n"
            "    STATIC id=1012 \"Response certificate:\" (170,202,309,215)\n"
            "    BUTTON id=1013 \"Display\" (309,202,413,226) disabled\n"
            "    STATIC id=1014 \"Signature algorithm:\" (170,232,309,245)\n"
            "    STATIC id=1015 (309,232,413,258)\n"
            "    STATIC id=1016 \"Certificate status\" (15,261,145,282)\n"
            "    EDIT id=1017 (15,282,413,412) readonly\n"
            "    BUTTON id=1018 \"Certificate download\" (6,428,422,478)\n"
            "    STATIC id=1019 \"Download:\" (170,444,309,457)\n"
            "    BUTTON id=1020 \"Start\" (309,444,413,467)\n"
            "  BUTTON id=1 \"&OK\" (318,491,422,514)\n");
    else
      EXPECT_EQ(dump, 
            "#32770 id=0 \"TC Velmora - SigG-konformer Verzeichnisdienst\" (421,224,858,760) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,429,464)\n"
            "    STATIC id=1001 \"Aussteller:\" (19,6,85,29)\n"
            "    EDIT id=1002 \"CN=Example CA,O=Example,C=DE\" (98,6,422,26)\n"
            "    STATIC id=1003 \"Seriennr.:\" (19,29,85,53)\n"
            "    EDIT id=1004 \"1001\" (98,29,422,49)\n"
            "    BUTTON id=1005 \"Online-Zertifikatspr\xC3\xBC" "fung\" (6,59,422,408)\n"
            "    STATIC id=1006 \"Zertifikatsabfrage\" (15,78,145,98)\n"
            "    STATIC id=1007 \"Abfrage:\" (152,98,309,111)\n"
            "    BUTTON id=1008 \"Start\" (309,98,413,122)\n"
            "    STATIC id=1009 \"Technische Pr\xC3\xBC" "fung\r\n"
            "der Antwort\" (15,124,145,159)\n"
            "    STATIC id=1010 \"Signatur der Antwort:\" (152,159,309,172)\n"
            "    STATIC id=1011 (309,159,413,185)\n"
            "    STATIC id=1012 \"Antwortzertifikat:\" (152,188,309,201)\n"
            "    BUTTON id=1013 \"Anzeigen\" (309,188,413,211) disabled\n"
            "    STATIC id=1014 \"Signaturalgorithmus:\" (152,218,309,231)\n"
            "    STATIC id=1015 (309,218,413,244)\n"
            "    STATIC id=1016 \"Zertifikatsstatus\" (15,247,145,267)\n"
            "    EDIT id=1017 (15,267,413,397) readonly\n"
            "    BUTTON id=1018 \"Zertifikatsabruf\" (6,414,422,464)\n"
            "    STATIC id=1019 \"Abruf:\" (152,430,309,443)\n"
            "    BUTTON id=1020 \"Start\" (309,430,413,453)\n"
            "  BUTTON id=1 \"&OK\" (318,477,422,500)\n");
  }
}
