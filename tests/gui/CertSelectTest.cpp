// The certificate and status panel and its selection handler on
// certificates made with openssl: rows, the three status lines with their
// icons, selection and detail requests under a scripted driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ModuleEnvironment.h"
#include "gui/Dialog.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/CertSelectWex.h"
#include "gui/CertDlgFixtures.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "support/FixtureDir.h"

namespace {

// Drives the certificate selection handler and its status panel through scripted windows and
// checks rows, status texts, icons and user requests. A typical test creates a ScriptedUi first,
// then a PanelOwner, adds entries and hands them over with setCertEntries, which fills the lists
// and judges entry 0. Callbacks queued in ui.driver before DoModal play the user while the dialog
// is up, and what they collect is compared after DoModal returns. The message catalog is shared by
// the whole process, so a test that switches to another language has to switch back.
std::string cert(int key) { return utf8(getCertMsgText(key)); }

// A result-dialog-like owner: the panel of 30 x 17 in a dialog.
struct PanelOwner {
  // The two flags stand in the opposite order in getCertSelectItem, which takes twoLists before
  // usageSuffix. Both are bool, so a mix-up compiles without a warning.
  explicit PanelOwner(bool usageSuffix = false, bool twoLists = false) {
    bindLibraryIcons();
    item = select.getCertSelectItem(ItemSize{30.0, 17.0}, 0.0, 0.0, 0.0, 0.5, twoLists, usageSuffix);
    dialog.setMiddleItem(item);
  }
  // Gathers a heap copy of the entry; the panel learns of it only when the test calls
  // setCertEntries.
  void add(const ItemDialogEntry& entry) { entries.add(new ItemDialogEntry(entry)); }
  // Members are destroyed in reverse order, so the dialog goes before the handler that supplied
  // its middle item. Keep select declared ahead of dialog.
  CertSelectWex select{true};
  Dialog dialog;
  DlgItem* item = nullptr;
  PtrArray<ItemDialogEntry> entries;
};

// The serial as openssl wrote it ("serial=1001"), in decimal.
std::string decimalSerial(const std::string& name) {
  // The seven characters of "serial=" are skipped and the rest of the line is read to base 16, so
  // "serial=1001" gives "4097". std::stoul throws when the number does not fit an unsigned long,
  // which limits fixtures to short serials.
  std::string text = certDlgFixtureText(name + ".der.txt");
  size_t at = text.find("serial=");
  return std::to_string(std::stoul(text.substr(at + 7, text.find('\n', at) - at - 7), nullptr, 16));
}

// Reads the text from the label's window, so it is called inside a driver callback while the
// dialog is open. The panel's statusText also works before DoModal and after it.
std::string labelText(ShowCardCertView& panel, int line) {
  return utf8(ui::getText(panel.statusLabel(line)->windowHandle()));
}

// The sizes are read from the items straight after PanelOwner has built them; no dialog is opened.
TEST(CertSelect, ResultDialogPanelGeometry) {
  ScriptedUi ui;
  PanelOwner owner;
  ShowCardCertView& panel = owner.select.panel();
  // Inner width 30 - 1.0 - 0.4; the list's columns share it less 0.3.
  ListControl* list = panel.subjectList();
  ASSERT_NE(list, nullptr);
  EXPECT_DOUBLE_EQ(list->getSize(false).width, 28.6);
  // The third line has the restriction line: margins (0.5 below) + 1.5.
  EXPECT_DOUBLE_EQ(panel.statusLabel(2)->getSize(false).height, 0.5 + 1.5);
  // A line without room for a restriction is 1.1 high plus the 0.5 margin, 1.6 in all against 2.0
  // for the third line.
  EXPECT_DOUBLE_EQ(panel.statusLabel(0)->getSize(false).height, 0.5 + 1.1);
  // The issuer list has its width although the owner was built with twoLists false. EXPECT_EQ
  // compares exactly here, without the small rounding tolerance of EXPECT_DOUBLE_EQ.
  EXPECT_EQ(panel.issuerList()->getSize(false).width, 28.6);
}

// setCertEntries is never called, so the texts are those the panel has right after it was built.
TEST(CertSelect, EmptyListShowsNoCertificateAndDetailsDoNothing) {
  ScriptedUi ui;
  PanelOwner owner;
  ShowCardCertView& panel = owner.select.panel();
  EXPECT_EQ(utf8(panel.statusText(0)), "");
  EXPECT_EQ(utf8(panel.statusText(1)), "No Certificate available.");
  EXPECT_EQ(utf8(panel.statusText(2)), "");
  // A handle of 0 means that the line shows no icon.
  for (int line = 0; line < 3; ++line) EXPECT_EQ(panel.statusIcon(line), 0) << line;
  int runs = 0;
  ui.driver.add([&](ui::Handle dialog) {
    ++runs;
    EXPECT_EQ(ui::getText(ui::findByClass(dialog, "SysListView32")), u"");
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Details")));
    // The click is still recorded as action 2, the details request; with no entry to show, it just
    // opens nothing.
    EXPECT_EQ(panel.actionCode(), 2);
  });
  owner.dialog.DoModal();
  // runs counts this callback and ui.driver.runs counts the driver's own calls. A details dialog
  // would raise the second count to 2 while this one stayed at 1.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ui.driver.runs, 1);  // no details dialog
}

TEST(CertSelect, RowsAndStatusOfOpensslCertificates) {
  ScriptedUi ui;
  // The root has to be in place before setCertEntries, because that call already verifies entry 0
  // against it.
  installCertDlgRoot();
  PanelOwner owner;
  owner.add(certDlgEntry("v1", 0));
  owner.add(certDlgEntry("ee", 1));
  owner.select.setCertEntries(owner.entries);
  ShowCardCertView& panel = owner.select.panel();
  ListControl* list = panel.subjectList();
  ASSERT_EQ(list->getRowCount(), 2);
  EXPECT_EQ(owner.select.getSelectedIndex(), 0);
  // Entry 0 is judged when the entries are taken.
  CertVerifyStatus& first = owner.select.firstEntries().at(0).status;
  EXPECT_TRUE(first.evaluated);
  EXPECT_TRUE(first.signatureStatusHD);
  // Judging is lazy: entry 1 stays unevaluated until it is selected in the dialog below.
  EXPECT_FALSE(owner.select.firstEntries().at(1).status.evaluated);

  EXPECT_EQ(utf8(panel.statusText(0)), "Status of the certificate's local signature verification");
  EXPECT_EQ(utf8(panel.statusText(1)), cert(CE_CERT_VALIDITY));
  EXPECT_EQ(utf8(panel.statusText(2)), "Advanced / ordinary certificate");
  // Icons are compared by resource id, read back from the handle: 3007 ok, 3008 error, 3009
  // qualified, 3010 not qualified.
  ui::IconInfo info;
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(0), info));
  EXPECT_EQ(info.resourceId, 3007);  // ok
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(2), info));
  EXPECT_EQ(info.resourceId, 3010);  // information: not qualified

  // ee names the signature-law policy: qualified.

  std::string rows;
  // Rows are collected as text, each cell closed by a bar and each row by a line feed, so one
  // comparison after DoModal covers cells, columns and order.
  ui.driver.add([&](ui::Handle dialog) {
    ui::Handle listWnd = ui::findByClass(dialog, "SysListView32");
    for (const auto& row : win(listWnd)->rows) {
      for (const auto& cell : row) rows += utf8(cell) + "|";
      rows += "\n";
    }
    EXPECT_EQ(labelText(panel, 1), cert(CE_CERT_VALIDITY));
    // The selection runs through the handler: the index moves to 1, entry 1 is judged and the
    // labels are rewritten. A failed ASSERT leaves only this callback, and the test goes on after
    // DoModal.
    ASSERT_TRUE(ui::select(listWnd, 1));
    EXPECT_EQ(owner.select.getSelectedIndex(), 1);
    EXPECT_TRUE(owner.select.firstEntries().at(1).status.evaluated);
    EXPECT_EQ(labelText(panel, 2), "Qualified certificate");
    ui::IconInfo selected;
    ASSERT_TRUE(ui::iconInfo(panel.statusIcon(2), selected));
    EXPECT_EQ(selected.resourceId, 3009);
  });
  owner.dialog.DoModal();
  // Subject by common name, issuer by organisation, the serial as decimal.
  EXPECT_EQ(rows,
            "Version One|Beispiel CA|" + decimalSerial("v1") + "|\nMax Mustermann|Beispiel CA|" +
                decimalSerial("ee") + "|\n");
}

// A raw CR or escape sequence in a name could break the row or its display, so the list has to
// show such characters in escaped form.
TEST(CertSelect, NamesWithControlCharactersStayOnTheirRow) {
  // A certificate whose names hold a CR and an escape sequence.
  std::string dir = ::testing::TempDir() + "certselect_controls";
  // The doubled backslashes leave \033 and \r for the shell's printf, which makes the real bytes.
  // Command substitution strips trailing line feeds only, so the CR survives. The certificate is
  // self-signed, hence the issuer column shows its own organisation.
  std::string steps = "mkdir -p '" + dir + "' && cd '" + dir +
                      "' && openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem -outform DER -out c.der -days 3 "
                      "-subj \"/O=Org$(printf '\\033')[2J/CN=Eve$(printf '\\r')Fake\" 2>/dev/null";
  // The steps are chained with &&, so a failure of any of them gives a non-zero result. The output
  // of openssl on stderr is discarded, so the command itself is printed instead.
  ASSERT_EQ(std::system(steps.c_str()), 0) << steps;
  ItemDialogEntry entry(0);
  ASSERT_TRUE(entry.certificate.init(readFixtureFile(dir + "/c.der"), false) && entry.certificate.valid);
  ScriptedUi ui;
  PanelOwner owner;
  owner.add(entry);
  owner.select.setCertEntries(owner.entries);
  std::string rows;
  ui.driver.add([&](ui::Handle dialog) {
    for (const auto& row : win(ui::findByClass(dialog, "SysListView32"))->rows)
      for (const auto& cell : row) rows += utf8(cell) + "|";
  });
  owner.dialog.DoModal();
  // rfind with position 0 tests for a prefix. The serial that follows is chosen by openssl on each
  // run and cannot be compared.
  EXPECT_EQ(rows.rfind("Eve\\rFake|Org\\x1b[2J|", 0), 0u) << rows;
}

// The record deliberately contradicts what a verification of ee would find, so a second evaluation
// would show up at once in the icon and in the stored flag.
TEST(CertSelect, EvaluatedRecordIsReusedUnchanged) {
  ScriptedUi ui;
  installCertDlgRoot();
  PanelOwner owner;
  ItemDialogEntry entry = certDlgEntry("ee", 0);
  // A record that holds an evaluation is shown as it stands.
  entry.status.evaluated = true;
  entry.status.signatureStatusHD = false;
  entry.status.validityStatusHD = true;
  entry.status.trusted = true;
  // With signTime set the second line reads "Point of signtime validity" in place of the
  // CE_CERT_VALIDITY text.
  entry.status.signTime = true;
  owner.add(entry);
  owner.select.setCertEntries(owner.entries);
  ShowCardCertView& panel = owner.select.panel();
  ui::IconInfo info;
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(0), info));
  EXPECT_EQ(info.resourceId, 3008);  // error, though the path verifies
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(1), info));
  EXPECT_EQ(info.resourceId, 3007);
  EXPECT_EQ(utf8(panel.statusText(1)), "Point of signtime validity");
  // The handler's own entry keeps the false flag too, so the result was not just displayed but
  // left alone.
  EXPECT_FALSE(owner.select.firstEntries().at(0).status.signatureStatusHD);
}

TEST(CertSelect, FindingsOfThePathShowAsInvalid) {
  ScriptedUi ui;
  installCertDlgRoot();
  PanelOwner owner;
  owner.add(certDlgEntry("v1", 0));
  owner.add(certDlgEntry("unknowncrit", 1));
  owner.select.setCertEntries(owner.entries);
  ShowCardCertView& panel = owner.select.panel();
  ui::IconInfo info;
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(1), info));
  EXPECT_EQ(info.resourceId, 3007);
  // Entry 1 is judged only by this selection. The panel keeps the resulting texts and icons after
  // the dialog has closed, so they are checked below.
  ui.driver.add([&](ui::Handle dialog) { ASSERT_TRUE(ui::select(ui::findByClass(dialog, "SysListView32"), 1)); });
  owner.dialog.DoModal();
  // Within its validity period, signed by the trusted root, but a critical
  // extension nobody understands: not valid.
  const CertVerifyStatus& status = owner.select.firstEntries().at(1).status;
  // The date check and the path findings are kept apart: the flag stays true, yet a non-empty
  // reasons list is enough to turn the second icon to 3008. The signature line is not affected and
  // stays at 3007.
  EXPECT_TRUE(status.validityStatusHD);
  EXPECT_FALSE(status.reasons.empty());
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(1), info));
  EXPECT_EQ(info.resourceId, 3008);
  ASSERT_TRUE(ui::iconInfo(panel.statusIcon(0), info));
  EXPECT_EQ(info.resourceId, 3007);
}

// Non-repudiation comes first in the usage list although digitalSignature is the lower bit, and
// its text depends on whether the certificate is qualified. Entries are joined by a comma and CR
// LF.
TEST(CertSelect, UsageTextsAndRestrictionLine) {
  initMsgMaps(kCatalogEnglish);  // the table reads the catalog
  struct Case {
    const char* name;
    bool qualified;
    bool usageSuffix;
    // The full expected third line, built from catalog texts at the moment the table is set up.
    std::string line3;
  } cases[] = {
      // ee: digitalSignature, nonRepudiation, keyEncipherment.
      {"ee", true, true,
       cert(CE_QUALIFIED_GRPTITLE) + cert(CE_GRPTITLE_APPEND_USSAGE) + "\r\n" + cert(CE_CERT_USAGE_Q_NON_REP) +
           ",\r\n" + cert(CE_CERT_USAGE_DIGITAL_SIGNATURE) + ",\r\n" + cert(CE_CERT_USAGE_DATA_ENC_OR_KEY_ENC)},
      {"ee", false, true,
       cert(CE_PRIMITIVCERT_GRPTITLE) + cert(CE_GRPTITLE_APPEND_USSAGE) + "\r\n" + cert(CE_CERT_USAGE_NON_REP) +
           ",\r\n" + cert(CE_CERT_USAGE_DIGITAL_SIGNATURE) + ",\r\n" + cert(CE_CERT_USAGE_DATA_ENC_OR_KEY_ENC)},
      // Without the suffix the usage is not shown.
      {"ee", true, false, cert(CE_QUALIFIED_GRPTITLE)},
      // sigg carries a monetary limit: restricted only when qualified.
      {"sigg", true, false, cert(CE_QUALIFIED_GRPTITLE) + "\r\n" + "Certificate restrictions available"},
      {"sigg", false, false, cert(CE_PRIMITIVCERT_GRPTITLE)},
      // v1: no key usage at all.
      {"v1", true, true, cert(CE_QUALIFIED_GRPTITLE)},
  };
  // A fresh ScriptedUi and PanelOwner per case keep texts and icons of one case from reaching the
  // next.
  for (const Case& c : cases) {
    ScriptedUi ui;
    PanelOwner owner(c.usageSuffix);
    ItemDialogEntry entry = certDlgEntry(c.name, 0);
    // Marking the entry as evaluated makes setCertEntries take QCStatus as given. Otherwise ee
    // would be judged by its policy and the unqualified case could not be formed. No root is
    // needed for the same reason.
    entry.status.evaluated = true;
    entry.status.QCStatus = c.qualified;
    owner.add(entry);
    owner.select.setCertEntries(owner.entries);
    ShowCardCertView& panel = owner.select.panel();
    EXPECT_EQ(utf8(panel.statusText(2)), c.line3) << c.name << c.qualified << c.usageSuffix;
    ui::IconInfo info;
    ASSERT_TRUE(ui::iconInfo(panel.statusIcon(2), info));
    EXPECT_EQ(info.resourceId, c.qualified ? 3009 : 3010);
  }
}

// The certificate was never initialised. setCertEntries has to accept such an entry, and the
// Details click must not open a second dialog, which would make runs 2.
TEST(CertSelect, DetailsOfAnUnparsedCertificateOpenNothing) {
  ScriptedUi ui;
  PanelOwner owner;
  owner.add(ItemDialogEntry(0));  // an empty certificate record
  owner.select.setCertEntries(owner.entries);
  ui.driver.add([&](ui::Handle dialog) { EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Details"))); });
  owner.dialog.DoModal();
  EXPECT_EQ(ui.driver.runs, 1);
}

TEST(CertSelect, GermanTexts) {
  ScriptedUi ui;
  // The catalog is chosen before the panel is built, since the button caption and the status texts
  // are expected in German.
  initMsgMaps(kCatalogGerman);
  installCertDlgRoot();
  PanelOwner owner(true);
  ItemDialogEntry entry = certDlgEntry("ee", 0);
  entry.status.evaluated = true;
  entry.status.QCStatus = true;
  owner.add(entry);
  owner.select.setCertEntries(owner.entries);
  ShowCardCertView& panel = owner.select.panel();
  EXPECT_EQ(utf8(panel.statusText(1)), utf8(getCertMsgText(CE_CERT_VALIDITY)));
  EXPECT_EQ(utf8(panel.statusText(2)).find(utf8(getCertMsgText(CE_QUALIFIED_GRPTITLE))), 0u);
  // The authentication text contains a comma of its own, so entries are told apart by comma plus
  // CR LF, not by the comma alone.
  EXPECT_NE(utf8(panel.statusText(2)).find("qualifizierte Signatur,\r\nAuthentifizierung, E-Mail Signatur,\r\n"),
            std::string::npos);
  ui.driver.add([&](ui::Handle dialog) {
    EXPECT_NE(ui::findByCaption(dialog, utf8ToUtf16(utf8(getCertMsgText(CE_LABEL_DETAILS)))), 0u);
  });
  owner.dialog.DoModal();
  // Other tests expect English without choosing a catalog. The checks above are EXPECTs, which do
  // not leave the test, so this line is reached even after one fails.
  initMsgMaps(kCatalogEnglish);
}

// ---- the panel on its own --------------------------------------------------------

TEST(ShowCardCertView, TwoListSelectionCountsBothLists) {
  // Both lists share one index: subject rows count first and issuer rows follow. With two subject
  // rows, issuer row 2 is index 2 + 2 = 4.
  ScriptedUi ui;
  ShowCardCertView panel(false);
  struct Watcher : ObserverT {
    void update(Observable*) override { ++calls; }
    int calls = 0;
  } watcher;
  // The link is entered on both sides. The watcher is declared after the panel and is therefore
  // destroyed first.
  panel.addObserver(&watcher);
  watcher.addObservable(&panel);
  UniStringArray titles;
  titles.add(UniString("A"));
  titles.add(UniString("B"));
  Dialog dialog;
  dialog.setMiddleItem(panel.createItem(ItemSize{30.0, 20.0}, 0, 0, 0, 0, UniString("Group"), titles,
                                        UniString("Information"), UniString("Details"), true, false));
  panel.setSubjectRows(ListRows{{u"s0", u"x"}, {u"s1", u"x"}});
  panel.setIssuerRows(ListRows{{u"i0", u"y"}, {u"i1", u"y"}, {u"i2", u"y"}});
  // Two columns: 0.4 x and the rest.
  ui.driver.add([&](ui::Handle d) {
    ui::Handle subject = ui::findByClass(d, "SysListView32", 0);
    ui::Handle issuer = ui::findByClass(d, "SysListView32", 1);
    ASSERT_TRUE(ui::select(issuer, 2));
    EXPECT_TRUE(panel.isSelectionChange());
    // Selecting in one list clears the other, so at most one row is selected across both.
    EXPECT_TRUE(win(subject)->selected.empty());
    EXPECT_EQ(panel.getSelectedIndex(), 4);
    ASSERT_TRUE(ui::select(subject, 1));
    EXPECT_TRUE(win(issuer)->selected.empty());
    EXPECT_EQ(panel.getSelectedIndex(), 1);
    EXPECT_TRUE(ui::click(ui::findByCaption(d, u"Details")));
    EXPECT_TRUE(panel.isDetailsRequest());
  });
  dialog.DoModal();
  // Two selections and one Details click. Clearing the other list must not notify, or the count
  // would be higher.
  EXPECT_EQ(watcher.calls, 3);
}

// Neither panel has been through createItem, so the setters have to work without any window. The
// constructor flag decides whether a restriction text is taken into the third line.
TEST(ShowCardCertView, SettersAndRestrictionLine) {
  ScriptedUi ui;
  ShowCardCertView withLine(true), withoutLine(false);
  for (ShowCardCertView* panel : {&withLine, &withoutLine}) {
    panel->setCertificateType(UniString("Type"), UniString("usage"));  // usage suffix off
    panel->addRestrictionText(UniString("Restricted"));
    // An empty text adds nothing, not even a line break.
    panel->addRestrictionText(UniString());
  }
  EXPECT_EQ(utf8(withLine.statusText(2)), "Type\r\nRestricted");
  EXPECT_EQ(utf8(withoutLine.statusText(2)), "Type");
  // The same text again changes nothing.
  withLine.addRestrictionText(UniString("Type\r\nRestricted"));
  // The text passed was equal to the whole current line, so it was not appended a second time.
  EXPECT_EQ(utf8(withLine.statusText(2)), "Type\r\nRestricted");
  withLine.setSignatureIcon(5);
  withLine.setSignatureIcon(5);
  EXPECT_EQ(withLine.statusIcon(0), 5);
}

TEST(ShowCardCertView, InformationTextNamesTheEdition) {
  ScriptedUi ui;
  UniString text = ShowCardCertView::getInformationText();
  // The catalog text holds a %ls placeholder for the edition name; none may be left after
  // formatting.
  EXPECT_EQ(utf8(text).find("%ls"), std::string::npos);
  EXPECT_NE(utf8(text).find(getEditionName()), std::string::npos);
  EXPECT_EQ(utf8(text).find(utf8(getDlgMsgText(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT1)) + "\r\n\r\n" +
                            utf8(getDlgMsgText(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT2))),
            0u);
  // The button shows it in an information message.
  PanelOwner owner;
  std::string shownTitle;
  // Two callbacks for two nested windows: the first clicks in the panel's dialog, the second
  // serves the message box which that click opens. They are used in the order they were added.
  ui.driver.add([&](ui::Handle dialog) { EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Information"))); });
  ui.driver.add([&](ui::Handle box) {
    // The title is read before OK is clicked, while the box still exists.
    shownTitle = utf8(ui::getText(box));
    ui::click(ui::findByCaption(box, u"OK"));
  });
  owner.dialog.DoModal();
  EXPECT_EQ(ui.driver.runs, 2);
  EXPECT_EQ(shownTitle, "Information");
}

}  // namespace
