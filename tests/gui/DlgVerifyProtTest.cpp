// The verification-protocol dialog over the parameters a protocol run
// fills: verdict icons and texts, the Information row, the qualified group,
// the label column, the protocol folder field, the two buttons, and its
// look in both languages.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "gui/ServiceDialogSupport.h"
#include "gui/dialogs/DlgVerifyProt.h"
#include "messages/DlgMsgMap.h"
#include "messages/Vxb2StrMap.h"
#include "report/ProtocollIntro.h"
#include "report/ProtocollResult.h"

namespace {

// Parameters as the protocol creation leaves them.
struct Params {
  // The dialog reads this block through a pointer (look and the tests pass &p to showDialog), so a
  // Params object has to outlive the dialog run.
  VerifyProtParams p;
  // Turns a few switches into a complete protocol result and converts it the way a run does. Texts
  // are filled in here, so the message catalog must already be loaded in the wanted language when
  // a Params is made.
  Params(int verdict, bool documentOk, bool qualified, const std::string& folder = "/tmp/protocols/run1") {
    ProtocollResult r(true, true);
    r.verdict = verdict;
    r.dataVerified = documentOk;
    r.dataModified = !documentOk;  // a document that did not verify is a changed one here
    r.dataCertSignStatus = true;
    // Only verdict 0 counts as proven online. With verdict 1, 2 or 7 the third proof, the online
    // certificate check, therefore gets the small error icon while the other two proofs follow
    // their own flags.
    r.onlineVerified = verdict == 0;
    r.qualified = qualified;
    r.text0 = UniString("contract.pdf");
    r.text3 = UniString("20261228101500Z");
    // The file name is appended here and the dialog shows the folder alone: "/tmp/protocols/run1"
    // goes in, the log path ends in "/protocol.xml", and the edit field reads
    // "/tmp/protocols/run1" again.
    p.logFilePath = UniString(folder + "/protocol.xml");
    fillDialogParams(r, p);
    fillVerifyProtTexts(p);
  }
};

// A copy of what the dialog showed, taken while it was up, so that tests can check it after the
// run has ended.
struct Seen {
  std::vector<int> icons;
  std::vector<std::string> groups, statics;
  bool info = false;
  ui::Rect infoRect{}, resultGroup{}, proofsGroup{};
  std::string dump;
};

// Runs the dialog once under a script, records its contents, lets the caller act through more, and
// then ends it with OK. The catalog given here should be the one the parameters were made with, or
// labels and values would mix languages.
Seen look(VerifyProtIfc& ifc, std::function<void(ui::Handle)> more = {}, int catalog = kCatalogEnglish) {
  ServiceUi ui(catalog);
  Seen s;
  // The script has to be queued before showDialog, which runs it and returns after the OK click.
  // The references it captures are still valid then, because both calls happen inside this
  // function.
  ui.driver.add([&](ui::Handle dialog) {
    // Everything is recorded before more runs, so a caller's clicks can't change the dump or the
    // lists.
    s.dump = ui::dump(dialog);
    s.icons = iconResources(dialog);
    // Group boxes are of class BUTTON as well, so this loop meets frames and push buttons alike
    // and tells them apart by caption. The groups list therefore also holds captions such as that
    // of the OK button. The loop ends at the first index that yields no handle.
    for (int i = 0; ui::Handle b = ui::findByClass(dialog, "BUTTON", i); ++i) {
      std::string t = text8(b);
      if (t == UniString(getVxbMsgText(VXB_VLOG_INFO)).toString()) {
        s.info = true;
        s.infoRect = win(b)->rect;
      }
      if (t == UniString(getVxbMsgText(VXB_VLOG_PROOFRESULT)).toString()) s.resultGroup = win(b)->rect;
      if (t == UniString(getVxbMsgText(VXB_VLOG_PROOF)).toString()) s.proofsGroup = win(b)->rect;
      s.groups.push_back(t);
    }
    for (int i = 0; ui::Handle st = ui::findByClass(dialog, "STATIC", i); ++i) s.statics.push_back(text8(st));
    if (more) more(dialog);
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(DlgVerifyProt::showDialog(&ifc));
  return s;
}

bool has(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& t : list)
    if (t == text) return true;
  return false;
}

// Looks the text up at the time of the call, so the result follows the catalog loaded at that
// moment.
std::string vxb(int key) { return UniString(getVxbMsgText(key)).toString(); }

}  // namespace

TEST(DlgVerifyProt, VerdictsGiveTheirIconAndText) {
  struct Case {
    int verdict;
    int largeIcon;
    int textKey;
    bool info;
  } cases[] = {
      {0, kOkLarge, VXB_VLOG_STATUS_OK, false},
      {1, kErrorLarge, VXB_VLOG_STATUS_FAILED, false},
      {2, 3011, VXB_VLOG_STATUS_OK_FAILED, true},
  };
  // Each verdict gets its own parameters and its own dialog run. The Information button is
  // expected for verdict 2 alone, where the local check succeeded but no online proof was made.
  for (const Case& c : cases) {
    Params params(c.verdict, true, false);
    Seen s = look(params.p);
    ASSERT_FALSE(s.icons.empty());
    // The large icon of the result group comes first in the list, ahead of the small ones of the
    // proofs.
    EXPECT_EQ(s.icons[0], c.largeIcon) << c.verdict;
    bool found = false;
    // Compares only the first 20 bytes, because the dialog breaks long texts into lines with
    // "\r\n" and a whole text would not match. rfind with position 0 is a starts-with test.
    for (const std::string& t : s.statics) found = found || t.rfind(vxb(c.textKey).substr(0, 20), 0) == 0;
    EXPECT_TRUE(found) << c.verdict;
    EXPECT_EQ(s.info, c.info) << c.verdict;
  }
}

TEST(DlgVerifyProt, AnUnknownVerdictShowsTheLocalOnlyTextBesideAnEmptyIcon) {
  Params params(7, true, false);
  // Verdict 7 lies outside the handled 0 to 2. The empty large icon adds no entry to the list, so
  // the list starts directly with the proofs: document, local certificate, online check.
  Seen s = look(params.p);
  // Only the three small icons of the proofs carry an icon.
  EXPECT_EQ(s.icons, (std::vector<int>{kOkSmall, kOkSmall, kErrorSmall}));
  EXPECT_FALSE(s.info);
}

TEST(DlgVerifyProt, TheInformationButtonShowsTheTextAndTheDialogStaysOpen) {
  Params params(2, true, false);
  ServiceUi ui;
  std::string infoTitle, infoText;
  bool stillOpen = false;
  ui::Rect info{}, group{};
  // First of two scripts: it drives the dialog itself. The click on the button opens a message box
  // as a nested run, which the second script answers before click returns.
  ui.driver.add([&](ui::Handle dialog) {
    ui::Handle button = ui::findByCaption(dialog, UniString(getVxbMsgText(VXB_VLOG_INFO)).wstr());
    info = win(button)->rect;
    group = win(ui::findByCaption(dialog, UniString(getVxbMsgText(VXB_VLOG_PROOFRESULT)).wstr()))->rect;
    EXPECT_TRUE(ui::click(button));
    // Checked after the message box has closed and before OK is clicked; later the dialog would
    // have ended anyway.
    stillOpen = ui::isWindow(dialog) && !win(dialog)->ended;
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  ui.driver.add([&](ui::Handle message) {
    infoTitle = text8(message);
    // Each static overwrites the one before, so the last one found is what gets compared.
    for (int i = 0; ui::Handle st = ui::findByClass(message, "STATIC", i); ++i) infoText = text8(st);
    ui::click(ui::findById(message, ui::IDOK));
  });
  EXPECT_TRUE(DlgVerifyProt::showDialog(&params.p));
  EXPECT_EQ(infoTitle, "Information");
  EXPECT_EQ(infoText, vxb(VXB_VLOG_INFOTEXT));
  EXPECT_TRUE(stillOpen);
  // Right-aligned in the result group.
  EXPECT_LE(group.right - info.right, 13);
}

TEST(DlgVerifyProt, AModifiedDocumentReadsTheWarningWithTheErrorIcon) {
  Params params(1, false, false);
  Seen s = look(params.p);
  // Two forms are accepted: both catalog texts as one static joined by a line break, or the
  // English warning anywhere in the dump.
  EXPECT_TRUE(has(s.statics, vxb(VXB_VLOG_FILESIGN) + "\r\n" + vxb(VXB_VLOG_FILESIGN_FAILED)) ||
              s.dump.find("Warning, the document is modified.") != std::string::npos)
      << s.dump;
  // One result icon plus three proof icons, as there is no qualified group here. Index 1 is thus
  // the document proof.
  ASSERT_EQ(s.icons.size(), 4u);
  EXPECT_EQ(s.icons[1], kErrorSmall);
}

TEST(DlgVerifyProt, TheQualifiedGroupOnlyForQualifiedSignatures) {
  Params plain(0, true, false), qualified(0, true, true);
  Seen a = look(plain.p), b = look(qualified.p);
  std::string title = vxb(VXB_VLOG_DATAQUALIFIEDSIGNED_GRP);
  EXPECT_FALSE(has(a.groups, title));
  EXPECT_TRUE(has(b.groups, title));
  // Without it the result and proofs groups are two squares of 0.5 apart.
  EXPECT_EQ(a.proofsGroup.top - a.resultGroup.bottom, 13);
  // The qualified group is placed between the two, which widens the gap. In the golden layout
  // below it runs from 178 to 247, so 69: a space of 6, the group's 57 and another 6.
  EXPECT_GT(b.proofsGroup.top - b.resultGroup.bottom, 13);
  // With the qualified group present its icon moves in between the result icon and the proofs, so
  // index 1 now belongs to it.
  EXPECT_EQ(b.icons[1], 3009);
}

TEST(DlgVerifyProt, ValuesStartAtOneColumnAndTheFolderCannotBeEdited) {
  // 5 + 120 + 10 = 135 characters, far wider than the field, to show that the text is kept whole
  // and scrolls instead of being shortened.
  std::string folder = "/tmp/" + std::string(120, 'p') + "/protocols";
  Params params(0, true, false, folder);
  ServiceUi ui;
  std::vector<int> valueLefts;
  uint32_t style = 0;
  std::string shownFolder;
  ui.driver.add([&](ui::Handle dialog) {
    for (int i = 0; ui::Handle st = ui::findByClass(dialog, "STATIC", i); ++i) {
      std::string t = text8(st);
      // Picks out the two value statics: the file name and the date, which is made from
      // "20261228101500Z" and shown as "2026-12-28, 10:15:00 GMT". The edit field adds the third
      // left edge.
      if (t == "contract.pdf" || t.find("2026") != std::string::npos) valueLefts.push_back(win(st)->rect.left);
    }
    ui::Handle edit = ui::findByClass(dialog, "EDIT", 0);
    valueLefts.push_back(win(edit)->rect.left);
    style = win(edit)->style;
    // Read before the typing attempt, so the comparison at the end concerns the text as first
    // shown; the refusal itself is checked by the result of type.
    shownFolder = text8(edit);
    EXPECT_FALSE(ui::type(edit, u"changed"));
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(DlgVerifyProt::showDialog(&params.p));
  ASSERT_EQ(valueLefts.size(), 3u);
  EXPECT_EQ(valueLefts[0], valueLefts[1]);
  EXPECT_EQ(valueLefts[1], valueLefts[2]);
  EXPECT_NE(style & ui::ES_READONLY, 0u);
  EXPECT_NE(style & ui::ES_AUTOHSCROLL, 0u);
  EXPECT_EQ(shownFolder, folder);
}

TEST(DlgVerifyProt, ShowLogOpensTheProtocolFileAndOkEnds) {
  Params params(0, true, false);
  ui::RecordingShellOpener opener;
  ui::setShellOpener(&opener);
  Seen s = look(params.p, [](ui::Handle dialog) {
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, UniString(getVxbMsgText(VXB_VLOG_SHOW)).wstr())));
    EXPECT_FALSE(win(dialog)->ended);
  });
  // The opener is a local object registered by address, so it is taken out before it goes out of
  // scope.
  ui::setShellOpener(nullptr);
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"/tmp/protocols/run1/protocol.xml"}));
}

// No program takes XML: the dialog tells so with the log file's path, when
// the opener cannot be started as when it ends without taking the file (the
// dialog stays live meanwhile).
TEST(DlgVerifyProt, ShowLogTellsAMissingProgramWithThePath) {
  const std::string expected = UniString(getDlgMsgText(DLG_ITEMDLG_NOASSOCIATION)).toString() +
                               "\n\"/tmp/protocols/run1/protocol.xml\"";
  for (const char* command : {"false", "/nonexistent/opener"}) {
    SCOPED_TRACE(command);
    Params params(0, true, false);
    // Starts a real command, so a failure may become known only after the click has returned. The
    // script therefore has to wait for the message.
    ui::SpawnShellOpener opener(command);
    ui::setShellOpener(&opener);
    ServiceUi ui;
    std::string title, text;
    ui.driver.add([&](ui::Handle dialog) {
      EXPECT_TRUE(ui::click(ui::findByCaption(dialog, UniString(getVxbMsgText(VXB_VLOG_SHOW)).wstr())));
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The title doubles as the signal that the second script has run. Pumping messages lets the
      // late report arrive, and the deadline of 20 seconds turns a missing message into a failed
      // check instead of a hang.
      while (title.empty() && std::chrono::steady_clock::now() < deadline) {
        ui::pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ui::click(ui::findById(dialog, ui::IDOK));
    });
    ui.driver.add([&](ui::Handle message) {
      title = text8(message);
      // All statics are joined here, so any additional text in the message box would break the
      // comparison.
      for (int i = 0; ui::Handle st = ui::findByClass(message, "STATIC", i); ++i) text += text8(st);
      ui::click(ui::findById(message, ui::IDOK));
    });
    EXPECT_TRUE(DlgVerifyProt::showDialog(&params.p));
    ui::setShellOpener(nullptr);
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(text, expected);
  }
}

TEST(DlgVerifyProt, WithoutInterfaceNothingIsShown) {
  ServiceUi ui;
  DlgVerifyProt dialog;
  EXPECT_FALSE(dialog.runDlg(nullptr, 31.0));
  EXPECT_EQ(dialog.getVerifyProtItem(31.0, 0.5, 0.5, 0.5, 0.0, nullptr), nullptr);
  // No script was queued, so the return values alone wouldn't show whether a window had come up;
  // the count of runs does.
  EXPECT_EQ(ui.driver.runs, 0);
}

TEST(DlgVerifyProt, GoldenDumpsInEnglishAndGerman) {
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    // Must come before Params, whose constructor takes its texts from the loaded catalog. look
    // then gets the same catalog for the dialog's own labels.
    initMsgMaps(catalog);
    // Verdict 2 with a qualified signature gives the fullest layout: the Information button and
    // the qualified group both appear.
    Params params(2, true, true);
    Seen s = look(params.p, {}, catalog);
    // The dumps also pin the label column, which moves with the language: values start at 145 in
    // English and at 115 in German, while the outer window size stays the same.
    if (catalog == kCatalogEnglish)
      EXPECT_EQ(s.dump, 
            "#32770 id=0 \"Verification documentation\" (434,265,845,719) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,403,381)\n"
            "    STATIC id=1001 \"Open filename:\" (6,6,145,27)\n"
            "    STATIC id=1002 \"contract.pdf\" (145,6,396,27)\n"
            "    STATIC id=1003 \"Date of verification:\" (6,27,145,48)\n"
            "    STATIC id=1004 \"2026-12-28, 10:15:00 GMT\" (145,27,396,48)\n"
            "    STATIC id=1005 \"Path:\" (6,48,145,68)\n"
            "    EDIT id=1006 \"/tmp/protocols/run1\" (145,48,396,74) readonly\n"
            "    BUTTON id=1007 \"Verification result\" (6,80,396,178)\n"
            "    STATIC id=0 (15,96,47,128) icon=3011\n"
            "    STATIC id=1008 \"The signature has been verified local successfully. A\r\n"
            "online proof of signing authority has not been carried\r\n"
            "out.\" (54,96,387,145)\n"
            "    BUTTON id=1009 \"Information\" (283,145,387,169)\n"
            "    BUTTON id=1010 \"Signature state\" (6,184,396,241)\n"
            "    STATIC id=0 (15,200,47,232) icon=3009\n"
            "    STATIC id=1011 \"At least one signer certificate ist qualified.\" (54,200,387,221)\n"
            "    BUTTON id=1012 \"Accomplished proofs:\" (6,247,396,381)\n"
            "    STATIC id=0 (15,263,31,279) icon=3007\n"
            "    STATIC id=1013 \"State of documents signature verification.\r\n"
            "The document is not modified.\" (38,263,387,298)\n"
            "    STATIC id=0 (15,302,31,318) icon=3007\n"
            "    STATIC id=1014 \"State of local certificate verification (incl. path)\r\n"
            "relative to the signing time.\" (38,302,387,337)\n"
            "    STATIC id=0 (15,341,31,357) icon=3008\n"
            "    STATIC id=1015 \"State of online certificate verification relativ to the\r\n"
            "signing time.\" (38,341,387,376)\n"
            "  BUTTON id=1017 \"Show log file\" (6,394,136,418)\n"
            "  BUTTON id=1 \"&OK\" (266,394,396,418)\n");
    else
      EXPECT_EQ(s.dump, 
            "#32770 id=0 \"Pr\xC3\xBC" "fdokumentation\" (434,265,845,719) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,403,381)\n"
            "    STATIC id=1001 \"Ge\xC3\xB6" "ffnete Datei:\" (6,6,115,27)\n"
            "    STATIC id=1002 \"contract.pdf\" (115,6,396,27)\n"
            "    STATIC id=1003 \"Pr\xC3\xBC" "fzeitpunkt:\" (6,27,115,48)\n"
            "    STATIC id=1004 \"2026-12-28, 10:15:00 GMT\" (115,27,396,48)\n"
            "    STATIC id=1005 \"Pr\xC3\xBC" "fdoku.:\" (6,48,115,68)\n"
            "    EDIT id=1006 \"/tmp/protocols/run1\" (115,48,396,74) readonly\n"
            "    BUTTON id=1007 \"Pr\xC3\xBC" "fergebnis\" (6,80,396,178)\n"
            "    STATIC id=0 (15,96,47,128) icon=3011\n"
            "    STATIC id=1008 \"Die Signatur wurde lokal erfolgreich gepr\xC3\xBC" "ft. Eine\r\n"
            "Online-Pr\xC3\xBC" "fung beim Zertifizierungsdiensteanbieter\r\n"
            "wurde nicht durchgef\xC3\xBChrt.\" (54,96,387,145)\n"
            "    BUTTON id=1009 \"Information\" (283,145,387,169)\n"
            "    BUTTON id=1010 \"Signaturstatus\" (6,184,396,241)\n"
            "    STATIC id=0 (15,200,47,232) icon=3009\n"
            "    STATIC id=1011 \"Mindestens ein Signaturzertifikat ist qualifiziert.\" (54,200,387,221)\n"
            "    BUTTON id=1012 \"Durchgef\xC3\xBChrte Pr\xC3\xBC" "fungen:\" (6,247,396,381)\n"
            "    STATIC id=0 (15,263,31,279) icon=3007\n"
            "    STATIC id=1013 \"Status der Signaturpr\xC3\xBC" "fung des Dokumentes.\r\n"
            "Das Dokument ist nicht ver\xC3\xA4ndert.\" (38,263,387,298)\n"
            "    STATIC id=0 (15,302,31,318) icon=3007\n"
            "    STATIC id=1014 \"Status der lokalen Zertifikatspr\xC3\xBC" "fung inklusive Pfad zum\r\n"
            "Signaturzeitpunkt.\" (38,302,387,337)\n"
            "    STATIC id=0 (15,341,31,357) icon=3008\n"
            "    STATIC id=1015 \"Status der Online-Zertifikatspr\xC3\xBC" "fung zum\r\n"
            "Signaturzeitpunkt.\" (38,341,387,376)\n"
            "  BUTTON id=1017 \"Protokolldatei anzeigen\" (6,394,136,418)\n"
            "  BUTTON id=1 \"&OK\" (266,394,396,418)\n");
  }
}

namespace {
// The parameters take their texts from the catalog loaded when they are made.
const bool gCatalog = (initMsgMaps(kCatalogEnglish), true);
}  // namespace
