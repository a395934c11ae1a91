// The certificate details dialog on certificates made with openssl: field
// lines and their views, the status group boxes, the fingerprints against
// openssl's, the buttons with stand-in check interfaces, the issuer dialog,
// and golden dumps in English and German.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/CertDlgFixtures.h"
#include "gui/IdleTCIfc.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/CertDlg.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "gui/dialogs/MUIFixedInterfaces.h"
#include "gui/dialogs/MfcUICertDialog.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"

namespace {

std::string cert(int key) { return utf8(getCertMsgText(key)); }

// ---- stand-ins for the check interfaces --------------------------------------

struct Calls {
  std::vector<std::string> log;
  bool could = true;
  bool enable = true;
};

class InstallStandIn : public InstallCertIfc {
 public:
  explicit InstallStandIn(Calls& calls) : calls(calls) {}
  bool installCert(const X509Certificate& c) override {
    calls.log.push_back("install " + c.getSubjectLabel("2 5 4 3"));
    return true;
  }
  Calls& calls;
};

class LdapStandIn : public LdapIfc {
 public:
  explicit LdapStandIn(Calls& calls) : calls(calls) {}
  bool couldProofLdap(const X509Certificate&) override { return calls.could; }
  bool isLdapAvailable(const X509Certificate&) override { return calls.enable; }
  void proofLdap(const X509Certificate& c) override { calls.log.push_back("ldap " + c.getSubjectLabel("2 5 4 3")); }
  bool isCrlAvailable() override { return false; }
  void downloadCrl() override {}
  bool isCrlDownloaded() override { return false; }
  void saveCrl() override {}
  Calls& calls;
};

class OcspStandIn : public OcspUiIfc {
 public:
  explicit OcspStandIn(Calls& calls) : calls(calls) {}
  bool couldProofOcsp(RefPtr<CertEntry>) override { return calls.could; }
  bool enableProofOcsp(RefPtr<CertEntry>) override { return calls.enable; }
  void proofOcsp(RefPtr<CertEntry> entry) override {
    calls.log.push_back("ocsp " + entry->cert().getSubjectLabel("2 5 4 3"));
    // What a check records in the entry's cache.
    entry->getVerifyStatus().schale = false;
  }
  bool couldSaveOcspResponse() override { return false; }
  void saveOcspResponse() override {}
  bool hasOcspCert() override { return false; }
  void showOcspCert() override {}
  Calls& calls;
};

class TCStandIn : public IdleTCIfc {
 public:
  explicit TCStandIn(Calls& calls) : calls(calls) {}
  bool couldProofTC(RefPtr<CertEntry>) override { return calls.could; }
  bool enableProofTC(RefPtr<CertEntry>) override { return false; }
  void proofTC(RefPtr<CertEntry>) override { calls.log.push_back("tc"); }
  Calls& calls;
};

// Hands out the stand-ins it is told to.
class Generator : public UiGenInstanceIfc {
 public:
  InstallCertIfc* newInstanceInstallCertIfc() override { return install ? new InstallStandIn(calls) : nullptr; }
  LdapIfc* newInstanceLdapIfc() override { return ldap ? new LdapStandIn(calls) : nullptr; }
  OcspUiIfc* newInstanceOcspIfc() override { return ocsp ? new OcspStandIn(calls) : nullptr; }
  TCIfc* newInstanceTCIfc() override { return tc ? new TCStandIn(calls) : nullptr; }
  bool install = false, ldap = false, ocsp = false, tc = false;
  Calls calls;
};

class CertDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    bindLibraryIcons();
    installCertDlgRoot();
  }
  ScriptedUi ui;
};

std::vector<std::string> entries(ui::Handle dialog, const char* className) {
  std::vector<std::string> out;
  if (ui::Window* w = win(ui::findByClass(dialog, className)))
    for (const auto& e : w->entries) out.push_back(utf8(e));
  return out;
}

// The push buttons: the group boxes are buttons too.
std::vector<std::string> buttons(ui::Handle dialog) {
  std::vector<std::string> out;
  const std::vector<std::string> groups{cert(CE_CERT_SIGNATURE_VALIDITY), cert(CE_CERT_TITLE_VALIDITY),
                                        cert(CE_FINGER_PRINT), cert(CE_QUALIFIED_GRPTITLE)};
  for (int i = 0; ui::Handle b = ui::findByClass(dialog, "BUTTON", i); ++i) {
    std::string caption = utf8(ui::getText(b));
    if (std::find(groups.begin(), groups.end(), caption) == groups.end()) out.push_back(caption);
  }
  return out;
}

// A dump with the labels' line breaks as the blanks they replaced.
std::string flat(std::string dump) {
  for (size_t at; (at = dump.find("\r\n")) != std::string::npos;) dump.replace(at, 2, " ");
  return dump;
}

// The openssl fingerprint "AB:CD:..." in the dialog's form "AB CD ... ".
std::string opensslFingerprint(const std::string& name, const char* md) {
  std::string text = certDlgFixtureText(name + "." + md);
  std::replace(text.begin(), text.end(), ':', ' ');
  return text + " ";
}

// ---- field lines ---------------------------------------------------------------

TEST_F(CertDetails, FieldLinesAndTheirViews) {
  struct Case {
    const char* name;
    size_t all, tbs, signature, extensions;
  } cases[] = {
      // No extension: nine lines, seven of them certificate information.
      {"v1", 9, 7, 2, 0},
      // Monetary limit also under certificate information. Thirteen
      // signature-law and key extensions and the subject key identifier.
      {"sigg", 9 + 14, 7 + 1, 2, 14},
      // Key usage, basic constraints, subject key identifier, two unknown.
      {"unknowncrit", 9 + 5, 7, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CertDlgLine> lines;
    std::u16string label;
    ASSERT_TRUE(CertDlg::readCertData(certDlgCert(c.name), lines, label));
    auto count = [&](uint32_t mask) {
      return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const CertDlgLine& l) { return l.isShownFor(mask); }));
    };
    EXPECT_EQ(count(0), c.all);
    EXPECT_EQ(count(kViewTbs), c.tbs);
    EXPECT_EQ(count(kViewSignature), c.signature);
    EXPECT_EQ(count(kViewExtensions), c.extensions);
    for (const CertDlgLine& line : lines) {
      if (!line.detailsText.empty()) {
        EXPECT_EQ(line.detailsText.substr(line.detailsText.size() - 2), u"\r\n");
      }
    }
  }
  // The first unknown extension keeps its OID text as label.
  std::vector<CertDlgLine> lines;
  std::u16string label;
  ASSERT_TRUE(CertDlg::readCertData(certDlgCert("unknowncrit"), lines, label));
  EXPECT_EQ(utf8(lines[lines.size() - 2].label()), "1 3 6 1 4 1 99999 7");
  EXPECT_EQ(utf8(label), "Unknown Critical");
}

// ---- the dialog -------------------------------------------------------------------
// A certificate made with CR LF and a TAB in its CN and its CRL distribution point.
X509Certificate controlCharCertificate() {
  std::string path = ::testing::TempDir() + "certdetails_controls.der";
  std::string command =
      "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/gui/make_control_char_cert.py' '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  X509Certificate certificate;
  EXPECT_TRUE(certificate.init(readFixtureFile(path), false));
  return certificate;
}

// The lines of a text, split at CR and LF alike.
std::vector<std::string> lineStarts(const std::string& text) {
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t at = 0; at <= text.size(); ++at)
    if (at == text.size() || text[at] == '\r' || text[at] == '\n') {
      out.push_back(text.substr(begin, at - begin));
      begin = at + 1;
    }
  return out;
}


TEST_F(CertDetails, NamesAndAddressesFromTheCertificateStayOnTheirLine) {
  X509Certificate odd = controlCharCertificate();
  ASSERT_TRUE(odd.valid);
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    initMsgMaps(std::string(language) == "de" ? kCatalogGerman : kCatalogEnglish);
    std::string title, dump, list;
    std::vector<std::string> details;
    ui.driver.add([&](ui::Handle dialog) {
      title = utf8(ui::getText(dialog));
      dump = ui::dump(dialog);
      ui::Handle contents = ui::findByClass(dialog, "LISTBOX");
      ui::Handle edit = ui::findByClass(dialog, "EDIT");
      ASSERT_TRUE(ui::select(ui::findByClass(dialog, "COMBOBOX"), 0));  // every line
      const std::vector<std::string> labels = entries(dialog, "LISTBOX");
      for (const std::string& label : labels) list += label + "|";
      for (size_t i = 0; i < labels.size(); ++i) {
        ASSERT_TRUE(ui::select(contents, static_cast<int>(i)));
        details.push_back(utf8(ui::getText(edit)));
      }
      EXPECT_TRUE(ui::click(ui::findByCaption(dialog, UniString(getDlgMsgText(DLG_BUTTON_CLOSE)).wstr())));
    });
    CertVerifyStatus status;
    EXPECT_TRUE(DlgCertViewWex().showCertDialog(0, odd, status, TimeItem()));
    const std::string name = "Eve\\r\\nverdict: verified\\tX";
    const std::string address = "http://127.0.0.1/ca.crl\\r\\nverdict: verified\\tY";
    EXPECT_NE(title.find(name), std::string::npos) << title;
    std::string all;
    for (const std::string& text : details) all += text;
    // Subject and issuer pane, and the distribution point's pane.
    size_t first = all.find(name);
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_NE(all.find(name, first + 1), std::string::npos) << all;
    EXPECT_NE(all.find(address), std::string::npos) << all;
    for (const std::string* text : {&title, &dump, &list, &all}) {
      // The dialog's own tab follows a parameter; none stands inside a name.
      EXPECT_EQ(text->find("verified\t"), std::string::npos) << *text;
      for (const std::string& line : lineStarts(*text)) EXPECT_NE(line.rfind("verdict:", 0), 0u) << *text;
    }
  }
  initMsgMaps(kCatalogEnglish);
}

TEST_F(CertDetails, RootCertificateWithFilterAndDetails) {
  X509Certificate root = certDlgCert("ca");
  CertVerifyStatus status;
  std::string dump;
  std::vector<std::string> list, details;
  ui.driver.add([&](ui::Handle dialog) {
    dump = flat(ui::dump(dialog));
    list = entries(dialog, "LISTBOX");
    ui::Handle selector = ui::findByClass(dialog, "COMBOBOX");
    ui::Handle contents = ui::findByClass(dialog, "LISTBOX");
    ui::Handle edit = ui::findByClass(dialog, "EDIT");
    // No selection yet: the details text is empty.
    EXPECT_EQ(ui::getText(edit), u"");
    ASSERT_TRUE(ui::select(contents, 1));
    details.push_back(utf8(ui::getText(edit)));
    ASSERT_TRUE(ui::select(selector, 2));  // the certificate signature
    EXPECT_EQ(entries(dialog, "LISTBOX"), (std::vector<std::string>{cert(CE_CERT_SIGNATURE_ALGORITHM), cert(CE_CERT_SIGNATURE)}));
    details.push_back(utf8(ui::getText(edit)));
    ASSERT_TRUE(ui::select(selector, 0));
    EXPECT_EQ(entries(dialog, "LISTBOX").size(), 12u);
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Close")));
  });
  EXPECT_TRUE(DlgCertViewWex().showCertDialog(0, root, status, TimeItem()));
  EXPECT_TRUE(status.evaluated);
  EXPECT_EQ(list.size(), 7u);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].rfind("Decimal: ", 0), 0u);
  // The first entry of the new view is selected and shown.
  EXPECT_EQ(details[1].find(cert(CE_CERT_SIGNATURE_ALGORITHM)), std::string::npos);
  EXPECT_NE(details[1].find("SHA-256"), std::string::npos) << details[1];
  // A root: no issuer button, the root sentences and the self-signed path.
  EXPECT_EQ(dump.find("Issuer certificate"), std::string::npos);
  EXPECT_NE(dump.find(cert(CE_SIGNATURE_VERIFIED_ROOT)), std::string::npos) << dump;
  EXPECT_EQ(dump.find(cert(CE_SIGNATURE_HASFULLPATH)), std::string::npos);
  EXPECT_NE(dump.find(cert(CE_VALIDITY_STATEMENT_RES_OK_SELFSIGNED)), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"Certificate - Test Root\""), std::string::npos) << dump;
}

TEST_F(CertDetails, FingerprintsEqualOpenssl) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {"ee", {{"SHA-1", opensslFingerprint("ee", "sha1")}, {"SHA-256", opensslFingerprint("ee", "sha256")}}},
      // SHA-256 always, the certificate's own hash after it when it is another.
      {"md5",
       {{"SHA-1", opensslFingerprint("md5", "sha1")},
        {"SHA-256", opensslFingerprint("md5", "sha256")},
        {"MD5", opensslFingerprint("md5", "md5")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CertVerifyStatus status;
    std::vector<std::pair<std::string, std::string>> rows;
    ui.driver.add([&](ui::Handle dialog) {
      ui::Window* list = win(ui::findByClass(dialog, "SysListView32"));
      ASSERT_NE(list, nullptr);
      for (const auto& row : list->rows) rows.emplace_back(utf8(row.at(0)), utf8(row.at(1)));
    });
    DlgCertViewWex().showCertDialog(0, certDlgCert(c.name), status, TimeItem());
    // A value longer than 20 bytes wraps into lines alike (SHA-256: two of
    // 16 bytes), each within the column; the lines joined are openssl's.
    std::vector<std::pair<std::string, std::string>> joined;
    for (const auto& [algorithm, value] : rows) {
      std::string whole;
      std::istringstream lines(value);
      size_t count = 0;
      for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_LE(line.size(), 60u) << algorithm << ": " << value;
        whole += line;
      }
      const size_t bytes = whole.size() / 3;
      EXPECT_EQ(count, (bytes + 19) / 20) << algorithm << ": " << value;
      joined.emplace_back(algorithm, whole);
    }
    EXPECT_EQ(joined, c.rows);
    // 20 bytes: 60 characters, each pair followed by a blank, one line.
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].second.size(), 60u);
    }
    if (rows.size() > 1) {
      EXPECT_EQ(rows[1].second.find('\n'), 48u) << rows[1].second;
    }
  }
}

TEST_F(CertDetails, IssuerButtonOpensTheIssuerDialog) {
  CertVerifyStatus status;
  std::vector<std::string> titles;
  ui.driver.add([&](ui::Handle dialog) {
    titles.push_back(utf8(ui::getText(dialog)));
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Issuer certificate")));
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Close")));
  });
  ui.driver.add([&](ui::Handle dialog) {
    titles.push_back(utf8(ui::getText(dialog)));
    EXPECT_EQ(ui::findByCaption(dialog, u"Issuer certificate"), 0u);
  });
  EXPECT_TRUE(DlgCertViewWex().showCertDialog(0, certDlgCert("v1"), status, TimeItem()));
  EXPECT_EQ(titles, (std::vector<std::string>{"Certificate - Version One", "Certificate - Test Root"}));
  EXPECT_TRUE(status.signatureStatusHD);
  EXPECT_TRUE(status.hasFullCertPath);
}

TEST_F(CertDetails, FindingsAndQualifiedBox) {
  struct Case {
    const char* name;
    bool qualifiedBox;
    int validityIcon;
  } cases[] = {
      {"v1", false, 3004},
      // ee names the signature-law policy: qualified.
      {"ee", true, 0},
      // A critical extension nobody understands: not valid, and the reason.
      {"unknowncrit", false, 3001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CertVerifyStatus status;
    std::string dump;
    ui.driver.add([&](ui::Handle dialog) { dump = flat(ui::dump(dialog)); });
    EXPECT_FALSE(DlgCertViewWex().showCertDialog(0, certDlgCert(c.name), status, TimeItem()));
    EXPECT_EQ(dump.find(cert(CE_QUALIFIED_GRPTITLE)) != std::string::npos, c.qualifiedBox) << dump;
    EXPECT_EQ(status.QCStatus, c.qualifiedBox);
    if (c.validityIcon != 0) {
      size_t at = dump.find(cert(CE_CERT_TITLE_VALIDITY));
      ASSERT_NE(at, std::string::npos);
      EXPECT_NE(dump.find("icon=" + std::to_string(c.validityIcon), at), std::string::npos) << dump;
    }
  }
  CertVerifyStatus status;
  std::string dump;
  ui.driver.add([&](ui::Handle dialog) { dump = flat(ui::dump(dialog)); });
  DlgCertViewWex().showCertDialog(0, certDlgCert("unknowncrit"), status, TimeItem());
  EXPECT_NE(dump.find(cert(CE_VALIDITY_STATEMENT_RES_FAILED)), std::string::npos) << dump;
  EXPECT_NE(dump.find("The certificate carries an unknown critical extension"), std::string::npos) << dump;
}

TEST_F(CertDetails, EvaluatedStatusForTheRequestedTimeIsShownUnchanged) {
  CertVerifyStatus status;
  status.evaluated = true;
  status.timeToCheckAgainst = "20300101120000Z";
  status.hasFullCertPath = false;
  status.signatureStatusHD = true;
  std::string dump;
  ui.driver.add([&](ui::Handle dialog) { dump = flat(ui::dump(dialog)); });
  DlgCertViewWex().showCertDialog(0, certDlgCert("v1"), status, TimeItem(false, "20300101120000Z"));
  // Not judged again: the path stays "not full".
  EXPECT_FALSE(status.hasFullCertPath);
  EXPECT_NE(dump.find(cert(CE_SIGNATURE_HASNOFULLPATH)), std::string::npos) << dump;
  EXPECT_NE(dump.find(cert(CE_VALIDITY_STATEMENT_PATH_NOTFULL)), std::string::npos);
  // Another time: judged again.
  ui.driver.add([&](ui::Handle) {});
  DlgCertViewWex().showCertDialog(0, certDlgCert("v1"), status, TimeItem(false, "20300101120001Z"));
  EXPECT_TRUE(status.hasFullCertPath);
  EXPECT_EQ(status.timeToCheckAgainst, "20300101120001Z");
}

TEST_F(CertDetails, UnparsedCertificateIsNotShown) {
  CertVerifyStatus status;
  EXPECT_FALSE(DlgCertViewWex().showCertDialog(0, X509Certificate(), status, TimeItem()));
  EXPECT_EQ(ui.driver.runs, 0);
  EXPECT_FALSE(status.evaluated);
}

TEST_F(CertDetails, ButtonRowsAndChecks) {
  struct Case {
    bool install, ldap, ocsp, tc;
    std::vector<std::string> buttons;  // in creation order, Close last
  } cases[] = {
      {false, false, false, false, {"&Close"}},
      {true, false, false, false, {"Install certificate...", "&Close"}},
      {true, true, false, false, {"Online verification (LDAP)", "Install certificate...", "&Close"}},
      {true, false, true, true,
       {"Online verification (TC)", "Online verification (OCSP)", "Install certificate...", "&Close"}},
      {true, true, true, true,
       {"Online verification (LDAP)", "Online verification (TC)", "Online verification (OCSP)",
        "Install certificate...", "&Close"}},
  };
  for (const Case& c : cases) {
    Generator generator;
    generator.install = c.install;
    generator.ldap = c.ldap;
    generator.ocsp = c.ocsp;
    generator.tc = c.tc;
    ScopedGenInstance registration(&generator);
    CertVerifyStatus status;
    std::vector<std::string> shown;
    std::string dump;
    ui.driver.add([&](ui::Handle dialog) {
      dump = ui::dump(dialog);
      for (const std::string& b : buttons(dialog))
        if (b != "Issuer certificate") shown.push_back(b);
      for (const char* caption : {"Online verification (LDAP)", "Online verification (OCSP)", "Install certificate..."}) {
        if (ui::Handle b = ui::findByCaption(dialog, UniString(caption).wstr())) {
          EXPECT_TRUE(ui::click(b));
        }
      }
      // The trust-centre check cannot run now: its button is disabled.
      if (ui::Handle b = ui::findByCaption(dialog, u"Online verification (TC)")) {
        EXPECT_FALSE(ui::click(b));
      }
    });
    DlgCertViewWex().showCertDialog(0, certDlgCert("v1"), status, TimeItem());
    EXPECT_EQ(shown, c.buttons) << dump;
    std::vector<std::string> expected;
    if (c.ldap) expected.push_back("ldap Version One");
    if (c.ocsp) expected.push_back("ocsp Version One");
    if (c.install) expected.push_back("install Version One");
    EXPECT_EQ(generator.calls.log, expected);
  }
}

// Where a window stands in its dialog: its rectangle moved by its parents'.
ui::Rect inDialog(ui::Handle h, ui::Handle dialog) {
  ui::Rect r = win(h)->rect;
  for (ui::Handle p = win(h)->parent; p != 0 && p != dialog; p = win(p)->parent) {
    r.left += win(p)->rect.left;
    r.top += win(p)->rect.top;
  }
  return r;
}

// Close has the focus and is the default button: Enter closes the details
// and opens nothing. Tab walks every control, the lists and the combo box
// included, in the order of the layout (top down, a row left to right) and
// comes round to Close again.
TEST_F(CertDetails, KeyboardReachesEveryControlInLayoutOrderAndEnterCloses) {
  Generator generator;
  generator.install = generator.ocsp = true;
  ScopedGenInstance registration(&generator);
  CertVerifyStatus status;
  std::vector<std::string> order;
  bool closeFocused = false;
  ui.driver.add([&](ui::Handle dialog) {
    const ui::Handle close = ui::findByCaption(dialog, u"&Close");
    closeFocused = close != 0 && ui::focus() == close;
    const std::vector<ui::Handle> stops = ui::tabStops(dialog);
    ui::Handle at = ui::focus();
    ui::Rect previous{};
    for (size_t i = 0; i < stops.size(); ++i) {
      at = ui::nextTabStop(dialog, at, false);
      const ui::Rect r = inDialog(at, dialog);
      order.push_back(win(at)->className + " " + utf8(ui::getText(at)));
      if (i > 0 && at != stops.front()) {
        EXPECT_TRUE(r.top > previous.top || (r.top == previous.top && r.left > previous.left)) << order.back();
      }
      previous = r;
    }
    EXPECT_EQ(at, close);
    EXPECT_EQ(ui::nextTabStop(dialog, close, true), stops[stops.size() - 2]);
    EXPECT_TRUE(ui::pressEnter(dialog));
  });
  EXPECT_TRUE(DlgCertViewWex().showCertDialog(0, certDlgCert("v1"), status, TimeItem()));
  EXPECT_TRUE(closeFocused);
  // Only the details came up.
  EXPECT_EQ(ui.driver.runs, 1);
  ASSERT_GE(order.size(), 8u);
  const std::vector<std::string> classes = [&] {
    std::vector<std::string> out;
    for (const std::string& o : order) out.push_back(o.substr(0, o.find(' ')));
    return out;
  }();
  for (const char* kind : {"SysListView32", "COMBOBOX", "LISTBOX", "EDIT"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), kind), classes.end()) << kind;
  EXPECT_EQ(order[0], "BUTTON Issuer certificate");
  EXPECT_EQ(order[order.size() - 2], "BUTTON Install certificate...");
  EXPECT_EQ(order.back(), "BUTTON &Close");
}

// ---- golden dumps ------------------------------------------------------------------

// The dialog of the version-1 certificate judged at a fixed time: nothing
// in it differs between fixture runs (the fingerprint rows are no window
// text).
std::string dialogDump(const std::string& language) {
  CertVerifyStatus status;
  std::string dump;
  ScriptedUi ui;
  initMsgMaps(language == "de" ? kCatalogGerman : kCatalogEnglish);
  bindLibraryIcons();
  ui.driver.add([&](ui::Handle dialog) { dump = ui::dump(dialog); });
  X509Certificate v1 = certDlgCert("v1");
  TimeItem time(false, "20300101120000Z");
  DlgCertViewWex().showCertDialog(0, v1, status, time);
  initMsgMaps(kCatalogEnglish);
  return dump;
}

TEST_F(CertDetails, GoldenDumps) {
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    std::string dump = dialogDump(language);
    std::string path = std::string(QV_SOURCE_DIR) + "/tests/gui/golden/certdetails-" + language + ".txt";
    // QV_WRITE_GOLDEN=1 writes the dumps after a reviewed change.
    if (std::getenv("QV_WRITE_GOLDEN") != nullptr) {
      std::ofstream(path, std::ios::binary) << dump;
    }
    ByteVec bytes = readFixtureFile(path);
    EXPECT_EQ(dump, std::string(bytes.begin(), bytes.end()));
  }
}

}  // namespace
