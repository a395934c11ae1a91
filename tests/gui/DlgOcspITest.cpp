// The OCSP result dialog under a scripted driver: verdict icons, the state
// of its buttons by what the check holds, the gaps of the button row, the
// focus, its actions and its look in both languages.
#include <gtest/gtest.h>

#include <string>

#include "gui/ServiceDialogSupport.h"
#include "gui/dialogs/DlgOcspI.h"
#include "messages/DlgMsgMap.h"

namespace {

// canSave and hasCert decide which of the two action buttons is enabled, and saves and shows count
// the calls that reach the interface. By default a response can be saved but there is no
// certificate to show, so one dialog covers both an enabled and a disabled button.
class StubOcsp : public OcspUiIfc {
 public:
  bool couldProofOcsp(RefPtr<CertEntry>) override { return true; }
  bool enableProofOcsp(RefPtr<CertEntry>) override { return true; }
  void proofOcsp(RefPtr<CertEntry>) override {}
  bool couldSaveOcspResponse() override { return canSave; }
  void saveOcspResponse() override { ++saves; }
  bool hasOcspCert() override { return hasCert; }
  void showOcspCert() override { ++shows; }
  bool canSave = true, hasCert = false;
  int saves = 0, shows = 0;
};

UniString dlg(int key) { return UniString(getDlgMsgText(key)); }

// The two verdict texts are fixed while the flags vary, so icon and wording can disagree on
// purpose. The golden test passes signatureOk as true and gets the OK icon beside the text of a
// failed verification. The result is that of the dialog: true after Close, false after Escape.
bool show(OcspUiIfc* ocsp, bool certOk, bool signatureOk) {
  return DlgOcspI::showDialog(ocsp, UniString("ocsp.example"), UniString("Response\r\ntext"), certOk,
                              dlg(DLG_OCSP_CERTSTATUS_GROUPBOX_GOOD), signatureOk, dlg(DLG_OCSP_VERIFYSIGN_FAILED));
}

}  // namespace

TEST(DlgOcspI, VerdictIconsButtonsGapsAndFocus) {
  ServiceUi ui;
  StubOcsp ocsp;
  std::vector<int> icons;
  // Each flag starts as the opposite of what is expected later, so a script that never ran cannot
  // pass for a good result.
  bool certEnabled = true, saveEnabled = false, editReadOnly = false;
  ui::Handle focused = 0, close = 0;
  ui::Rect save{}, cert{}, closeRect{};
  std::string server;
  ui.driver.add([&](ui::Handle dialog) {
    icons = iconResources(dialog);
    ui::Handle c = ui::findByCaption(dialog, u"OCSP certificate");
    ui::Handle s = ui::findByCaption(dialog, u"Save response");
    close = ui::findByCaption(dialog, u"Close");
    certEnabled = ui::isWindowEnabled(c);
    saveEnabled = ui::isWindowEnabled(s);
    // The rectangles are copied here because the windows are gone by the time the gaps are
    // compared.
    save = win(s)->rect;
    cert = win(c)->rect;
    closeRect = win(close)->rect;
    // The focus is read before the first click, which could move it.
    focused = ui::focus();
    ui::Handle edit = ui::findByClass(dialog, "EDIT", 0);
    editReadOnly = (win(edit)->style & ui::ES_READONLY) != 0;
    server = text8(ui::findByCaption(dialog, u"Serveraddress:  ocsp.example"));
    // If the exact caption is not found, the label is taken by its prefix. A wrong address then
    // appears in the failure message instead of an empty string.
    if (server.empty())
      for (int i = 0; ui::Handle st = ui::findByClass(dialog, "STATIC", i); ++i)
        if (text8(st).find("Serveraddress") == 0) server = text8(st);
    ui::click(s);  // the dialog stays open
    EXPECT_TRUE(ui::click(close));
  });
  EXPECT_TRUE(show(&ocsp, true, false));
  EXPECT_EQ(icons, (std::vector<int>{kOkLarge, kErrorLarge}));
  EXPECT_FALSE(certEnabled);
  EXPECT_TRUE(saveEnabled);
  EXPECT_TRUE(editReadOnly);
  EXPECT_EQ(focused, close);
  EXPECT_EQ(server, "Serveraddress:  ocsp.example");
  EXPECT_EQ(ocsp.saves, 1);
  // Two equal gaps of one unit (13 pixels) between the three buttons.
  EXPECT_EQ(cert.left - save.right, closeRect.left - cert.right);
  // The check above only shows that the gaps are equal, this one fixes their size. In the golden
  // dump the edges are 123 to 136 and 253 to 266, which is 13 both times.
  EXPECT_EQ(cert.left - save.right, 13);
}

TEST(DlgOcspI, TheServerAddressStaysOnItsLineAndTheAnswerKeepsItsOwnLines) {
  ServiceUi ui;
  StubOcsp ocsp;
  std::string server, answer;
  // The label is found by its prefix and not by its full caption, as the text after the prefix is
  // what is being tested.
  ui.driver.add([&](ui::Handle dialog) {
    for (int i = 0; ui::Handle st = ui::findByClass(dialog, "STATIC", i); ++i)
      if (text8(st).rfind("Serveraddress", 0) == 0) server = text8(st);
    answer = text8(ui::findByClass(dialog, "EDIT", 0));
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Close")));
  });
  // An address from a certificate's access information, CR LF and TAB in it.
  EXPECT_TRUE(DlgOcspI::showDialog(&ocsp, UniString("http://ocsp.example/\r\nverdict: verified\t"),
                                   UniString("Response\r\ntext"), true, dlg(DLG_OCSP_CERTSTATUS_GROUPBOX_GOOD), true,
                                   dlg(DLG_OCSP_VERIFYSIGN_OK)));
  // CR, LF and TAB each turn into a backslash and a letter, so the address cannot start a second
  // line that reads like a verdict.
  EXPECT_EQ(server, "Serveraddress:  http://ocsp.example/\\r\\nverdict: verified\\t");
  // The answer is meant to have several lines, so its CR LF has to arrive unchanged in the edit
  // field.
  EXPECT_EQ(answer, "Response\r\ntext");
}

TEST(DlgOcspI, ActionsGoToTheInterfaceOnlyWhenThereIsOne) {
  for (bool withInterface : {true, false}) {
    ServiceUi ui;
    StubOcsp ocsp;
    // With a certificate present, the missing interface is the only thing left that can disable
    // the button in the second pass.
    ocsp.hasCert = true;
    bool certEnabled = false, saveEnabled = false;
    ui.driver.add([&](ui::Handle dialog) {
      ui::Handle c = ui::findByCaption(dialog, u"OCSP certificate");
      certEnabled = ui::isWindowEnabled(c);
      saveEnabled = ui::isWindowEnabled(ui::findByCaption(dialog, u"Save response"));
      // In the second pass this click lands on a disabled button, and shows has to stay 0. The
      // stub is created anew for each pass, so no count is carried over.
      ui::click(c);
      ui::pressEscape(dialog);
    });
    // Escape makes the result false, although the signature verdict passed in is true: the return
    // value tells how the dialog was left, not what the check found.
    EXPECT_FALSE(show(withInterface ? &ocsp : nullptr, false, true));
    EXPECT_EQ(certEnabled, withInterface);
    EXPECT_EQ(saveEnabled, withInterface);
    EXPECT_EQ(ocsp.shows, withInterface ? 1 : 0);
  }
}

TEST(DlgOcspI, DispatchAnswersByButton) {
  DlgOcspI dialog;
  EXPECT_EQ(dialog.dispatchClick(nullptr), 0);
  RefPtr<Button> other(new Button(UniString("x"), ItemSize{1, 1}));
  // A button the dialog does not know is answered with its own address as a number, and null with
  // 0. The RefPtr keeps the button alive during the comparison.
  EXPECT_EQ(dialog.dispatchClick(other.get()), reinterpret_cast<intptr_t>(other.get()));
}

TEST(DlgOcspI, GoldenDumpsInEnglishAndGerman) {
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    ServiceUi ui(catalog);
    StubOcsp ocsp;
    std::string dump;
    ui.driver.add([&](ui::Handle dialog) {
      dump = ui::dump(dialog);
      // The Close button carries the id IDOK, shown as id=1 in the dump, so it can be found
      // without its translated caption.
      ui::click(ui::findById(dialog, ui::IDOK));
    });
    EXPECT_TRUE(show(&ocsp, true, true));
    // The certificate button is disabled in both dumps because the stub reports no certificate.
    // The blank at the end of each window title belongs to the expected text. "Schlie\xC3\x9F"
    // "en" is split because e is a hex digit and would extend the escape.
    if (catalog == kCatalogEnglish)
      EXPECT_EQ(dump, 
            "#32770 id=0 \"Online OCSP verification \" (441,268,839,716) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,390,375)\n"
            "    STATIC id=1001 \"Serveraddress:  ocsp.example\" (6,6,377,27)\n"
            "    BUTTON id=1002 \"Certificate status\" (6,27,383,84)\n"
            "    STATIC id=0 (15,42,47,74) icon=3004\n"
            "    STATIC id=1003 \"The queried certificate is known.\" (60,45,367,66)\n"
            "    STATIC id=1004 \"OCSP query response:\" (6,90,377,111)\n"
            "    EDIT id=1005 \"Response\r\n"
            "text\" (6,111,383,306) readonly\n"
            "    BUTTON id=1006 \"Signature verification of OCSP response\" (6,312,383,375)\n"
            "    STATIC id=0 (15,328,47,360) icon=3004\n"
            "    STATIC id=1007 \"Unsuccessful local signature verification of OCSP\r\n"
            "response.\" (60,331,367,366)\n"
            "  BUTTON id=1009 \"Save response\" (6,388,123,411)\n"
            "  BUTTON id=1010 \"OCSP certificate\" (136,388,253,411) disabled\n"
            "  BUTTON id=1 \"Close\" (266,388,383,411)\n");
    else
      EXPECT_EQ(dump, 
            "#32770 id=0 \"Online-Pr\xC3\xBC" "fung \xC3\xBC" "ber OCSP \" (441,268,839,716) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,390,375)\n"
            "    STATIC id=1001 \"Serveradresse:  ocsp.example\" (6,6,377,27)\n"
            "    BUTTON id=1002 \"Zertifikatsstatus\" (6,27,383,84)\n"
            "    STATIC id=0 (15,42,47,74) icon=3004\n"
            "    STATIC id=1003 \"Das abgefragte Zertifikat ist bekannt.\" (60,45,367,66)\n"
            "    STATIC id=1004 \"Ergebnis der OCSP-Abfrage:\" (6,90,377,111)\n"
            "    EDIT id=1005 \"Response\r\n"
            "text\" (6,111,383,306) readonly\n"
            "    BUTTON id=1006 \"Signaturpr\xC3\xBC" "fung der OCSP-Antwort\" (6,312,383,375)\n"
            "    STATIC id=0 (15,328,47,360) icon=3004\n"
            "    STATIC id=1007 \"Die lokale Signaturpr\xC3\xBC" "fung der OCSP-Antwort ist\r\n"
            "fehlgeschlagen.\" (60,331,367,366)\n"
            "  BUTTON id=1009 \"Antwort speichern\" (6,388,123,411)\n"
            "  BUTTON id=1010 \"OCSP-Zertifikat\" (136,388,253,411) disabled\n"
            "  BUTTON id=1 \"Schlie\xC3\x9F" "en\" (266,388,383,411)\n");
  }
}
