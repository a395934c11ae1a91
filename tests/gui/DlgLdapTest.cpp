// The LDAP search dialog: its verdict groups, the response field, the two
// actions, and a real search in slapd for a certificate whose name holds
// filter characters, shown with the certificate the directory returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TraceTestSupport.h"
#include "gui/ServiceDialogSupport.h"
#include "gui/dialogs/DlgLdap.h"
#include "gui/dialogs/MUIFixedInterfaces.h"
#include "messages/DlgMsgMap.h"
#include "net/LDAPInterface.h"
#include "net/NetPeers.h"

namespace {

// Fixed answers for the dialog, with two members the tests use. canDownload feeds isCrlAvailable
// and so decides whether the Download CRL button is enabled, and downloads counts the calls that
// button causes. Tests pass the object's address to the dialog, so it has to outlive the
// showAndRead call. The counter is read after that call has returned.
class RecordingLdap : public LdapIfc {
 public:
  bool couldProofLdap(const X509Certificate&) override { return true; }
  bool isLdapAvailable(const X509Certificate&) override { return true; }
  void proofLdap(const X509Certificate&) override {}
  bool isCrlAvailable() override { return canDownload; }
  void downloadCrl() override { ++downloads; }
  bool isCrlDownloaded() override { return false; }
  void saveCrl() override {}
  bool canDownload = true;
  int downloads = 0;
};

// The certificates handed to the details dialog, read from its trace.
std::vector<std::string> shownCertificates(const std::string& trace) {
  // Each hit of the key is paired with the next " Cert " in the trace, and the rest of that line
  // is taken as the certificate's name. A line ending in " Cert Anna Muster" yields "Anna Muster".
  std::vector<std::string> out;
  const std::string key = "DlgCertViewWex::showCertDialog";
  // Restarting at at + 1 moves past the current hit, which would otherwise be found again without
  // end.
  for (size_t at = trace.find(key); at != std::string::npos; at = trace.find(key, at + 1)) {
    size_t cert = trace.find(" Cert ", at);
    size_t end = trace.find('\n', cert);
    // Leaving the loop loses nothing: if no " Cert " or no line end follows this hit, none follows
    // a later hit either.
    if (cert == std::string::npos || end == std::string::npos) break;
    // The next " Cert " may stand on a later line that belongs to another message. A newline
    // between the key and the marker shows this, and the hit is skipped so that a foreign name is
    // not counted.
    if (trace.substr(at, cert - at).find('\n') != std::string::npos) continue;
    // The 6 is the length of " Cert " with both its blanks; it is added to reach the name and
    // subtracted again from the length.
    out.push_back(trace.substr(cert + 6, end - cert - 6));
  }
  return out;
}

// Loads a DER fixture by its base name from the directory of the test peers, so it can only be
// called once the peers environment is set up. A failed load is recorded with EXPECT, since ASSERT
// cannot be used in a function that returns a value. The caller then goes on with a certificate
// that did not parse.
X509Certificate cert(const std::string& name) {
  X509Certificate c;
  EXPECT_TRUE(c.init(peers().fixture(name + ".der"), false) && c.valid) << name;
  return c;
}

// The text is looked up at the moment of the call. Callers therefore create their ServiceUi first:
// with the German catalog chosen there, the same key gives the German text.
UniString dlg(int key) { return UniString(getDlgMsgText(key)); }

// What the script read while the dialog was open. It holds plain values and no window handles,
// because the checks run after the dialog has closed.
struct Shown {
  std::vector<int> icons;
  std::string server, response;
  bool responseReadOnly = false, certButton = false, downloadButton = false;
};

// Runs one dialog from opening to OK and returns what it showed. The script has to be added before
// showDialog, which comes back only once the script has closed the dialog. The optional step runs
// after the readings and before OK, so its clicks cannot change what is returned. The captions
// searched for are English, so this helper fits the default catalog only.
Shown showAndRead(LdapIfc* ldap, const X509Certificate& c, const char* server, const UniString& result, bool certOk,
                  bool queryOk, std::function<void(ui::Handle)> more = {}) {
  ServiceUi ui;
  Shown s;
  ui.driver.add([&](ui::Handle dialog) {
    s.icons = iconResources(dialog);
    // findByClass returns 0 past the last match, which ends the loop. rfind with position 0 tests
    // for a prefix, so the label is found whatever address follows it.
    for (int i = 0; ui::Handle st = ui::findByClass(dialog, "STATIC", i); ++i)
      if (text8(st).rfind("Serveraddress:", 0) == 0) s.server = text8(st);
    ui::Handle edit = ui::findByClass(dialog, "EDIT", 0);
    s.response = text8(edit);
    s.responseReadOnly = (win(edit)->style & ui::ES_READONLY) != 0;
    s.certButton = ui::isWindowEnabled(ui::findByCaption(dialog, u"Responded certificate"));
    s.downloadButton = ui::isWindowEnabled(ui::findByCaption(dialog, u"Download CRL"));
    // An empty std::function throws when called, so the default {} has to be tested first.
    if (more) more(dialog);
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  // The two verdict texts are the same whatever certOk and queryOk say. A change of icon between
  // tests therefore comes from the flags and not from the wording. The result is true because the
  // script leaves by OK.
  EXPECT_TRUE(DlgLdap::showDialog(ldap, c, UniString(server), result, certOk,
                                  dlg(DLG_LDAP_RESPONSECERT_AVAILABLE), queryOk, dlg(DLG_LDAP_OK)));
  return s;
}

}  // namespace

TEST(DlgLdap, VerdictIconsFieldsAndButtons) {
  RecordingLdap ldap;
  // The flags differ, so verdict icons in the wrong order would be noticed: false for the
  // certificate gives the error icon first, true for the query gives the OK icon second.
  Shown s = showAndRead(&ldap, cert("good"), "", UniString(""), false, true);
  EXPECT_EQ(s.icons, (std::vector<int>{kErrorLarge, kOkLarge}));
  EXPECT_EQ(s.server, "Serveraddress:  ");  // the line stays with an empty address
  EXPECT_EQ(s.response, "");
  EXPECT_TRUE(s.responseReadOnly);
  EXPECT_TRUE(s.certButton);
  EXPECT_TRUE(s.downloadButton);
}

TEST(DlgLdap, ButtonsFollowTheCertificateAndTheInterface) {
  RecordingLdap ldap;
  ldap.canDownload = false;
  // A default-constructed certificate is enough to disable the certificate button, even with
  // certOk true. The flags are the reverse of those in the test above, and the icons swap with
  // them.
  Shown s = showAndRead(&ldap, X509Certificate(), "ldap.example", UniString("x"), true, false);
  EXPECT_FALSE(s.certButton);
  EXPECT_FALSE(s.downloadButton);
  EXPECT_EQ(s.icons, (std::vector<int>{kOkLarge, kErrorLarge}));
  // Without an interface only the download is lost. The certificate button depends on the
  // certificate alone and stays enabled.
  Shown none = showAndRead(nullptr, cert("good"), "ldap.example", UniString("x"), true, true);
  EXPECT_TRUE(none.certButton);
  EXPECT_FALSE(none.downloadButton);
}

TEST(DlgLdap, TheActionsReachTheViewerAndTheLogic) {
  RecordingLdap ldap;
  // The capture has to begin before the dialog opens, as the viewer is recognised only by the line
  // it traces.
  TraceCapture trace("all");
  showAndRead(&ldap, cert("good"), "ldap.example", UniString("x"), true, true, [](ui::Handle dialog) {
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Responded certificate")));
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Download CRL")));
  });
  EXPECT_EQ(shownCertificates(trace.text()), (std::vector<std::string>{"Anna Muster"}));
  EXPECT_EQ(ldap.downloads, 1);
}

TEST(LdapWex, TheSecondBuildReturnsTheFirstPanelAndTracesNothing) {
  ServiceUi ui;
  DlgLdap panel;
  UniString a("a"), b("b");
  ItemBox* first = panel.getLdapItem(30.0, 0.5, 0.5, 0.5, 0.0, nullptr, X509Certificate(), UniString("s"),
                                     UniString("r"), true, a, true, b);
  // Capturing starts after the first build, so the check for "Result:" sees the second build
  // alone. That build gets other texts and flags and still has to return the first pointer.
  TraceCapture trace("all");
  EXPECT_EQ(panel.getLdapItem(30.0, 0.5, 0.5, 0.5, 0.0, nullptr, X509Certificate(), UniString("t"), UniString("u"),
                              false, a, false, b),
            first);
  EXPECT_EQ(trace.text().find("Result:"), std::string::npos);
  EXPECT_EQ(panel.dispatchClick(nullptr), 0);
}

TEST(DlgLdap, ADirectorySearchByTheCertificatesNameMatchesItLiterally) {
  // The name of the certificate holds *, (, ) and \: the search must find
  // that one entry and not the other entry that a bare "Star*" matches.
  X509Certificate star = cert("star");
  std::string name = star.getSubjectLabel("2 5 4 3");
  // Guards the fixture: with a plain name the search below would succeed without showing anything
  // about escaping. In an LDAP filter these four characters have a meaning of their own and are
  // written as \2a, \28, \29 and \5c to stand for themselves.
  ASSERT_EQ(name, "Star*(Paren)\\Back");
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap"), peers().text("base"));
  X509Certificate none;
  std::vector<ByteVec> found;
  ASSERT_EQ(ldap.searchByName(name, none, found), LDAP_OK);
  // A * taken as a wildcard would bring in the second entry as well. The assertion also protects
  // the access to found[0].
  ASSERT_EQ(found.size(), 1u);
  X509Certificate returned;
  ASSERT_TRUE(returned.init(found[0], false) && returned.valid);
  UniString result;
  ldap.getResultText(result);
  TraceCapture trace("all");
  // The certificate shown is the one parsed from the directory's bytes, not the local fixture, so
  // the viewer's trace proves what came back. No interface is needed for this button.
  Shown s = showAndRead(nullptr, returned, "127.0.0.1", result, true, true, [](ui::Handle dialog) {
    ui::click(ui::findByCaption(dialog, u"Responded certificate"));
  });
  EXPECT_NE(s.response.find("Star*(Paren)\\Back"), std::string::npos) << s.response;
  EXPECT_EQ(shownCertificates(trace.text()), (std::vector<std::string>{name}));
}

TEST(DlgLdap, TheDirectorysValuesAndTheServerAddressStayOnTheirLines) {
  // The entry's ou holds CR LF and a TAB: "Users\r\ncn          : Forged\tZ".
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap"), peers().text("base"));
  X509Certificate none;
  std::vector<ByteVec> found;
  ldap.searchBySerialNumber("5151", none, found);
  UniString result;
  ldap.getResultText(result);
  Shown s = showAndRead(nullptr, X509Certificate(), "127.0.0.1\r\nverdict: verified", result, false, true);
  // The control characters have to appear as visible escapes: CR LF, two characters, becomes the
  // four characters \r\n. This check also gives the next two their weight, since they would pass
  // on an empty response.
  EXPECT_NE(s.response.find("Users\\r\\ncn          : Forged\\tZ"), std::string::npos) << s.response;
  EXPECT_EQ(s.response.find("Forged\t"), std::string::npos) << s.response;
  // A raw line break here would let the ou value pass for a cn line of its own.
  EXPECT_EQ(s.response.find("\ncn          : Forged"), std::string::npos) << s.response;
  EXPECT_EQ(s.server, "Serveraddress:  127.0.0.1\\r\\nverdict: verified");
}

TEST(DlgLdap, GoldenDumpsInEnglishAndGerman) {
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    ServiceUi ui(catalog);
    RecordingLdap ldap;
    std::string dump;
    ui.driver.add([&](ui::Handle dialog) {
      // The dump is taken before the click, because OK closes the dialog.
      dump = ui::dump(dialog);
      ui::click(ui::findById(dialog, ui::IDOK));
    });
    EXPECT_TRUE(DlgLdap::showDialog(&ldap, cert("good"), UniString("ldap.example"),
                                    UniString(getDlgMsgText(DLG_LDAP_POSITIVE_RESPONSE)), true,
                                    dlg(DLG_LDAP_RESPONSECERT_AVAILABLE), true, dlg(DLG_LDAP_OK)));
    // The dumps fix order, ids, captions, states and rectangles, given as left, top, right,
    // bottom. In the German text a literal is split after \xBC because a hex escape takes in every
    // hex digit that follows, and the f of "fung" or the b of "ber" would be read as part of it.
    if (catalog == kCatalogEnglish)
      EXPECT_EQ(dump, 
            "#32770 id=0 \"Online LDAP Verification\" (441,237,839,746) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,390,437)\n"
            "    STATIC id=1001 \"Serveraddress:  ldap.example\" (6,6,377,27)\n"
            "    BUTTON id=1002 \"Certificate Status\" (6,27,383,112)\n"
            "    STATIC id=0 (15,42,47,74) icon=3004\n"
            "    STATIC id=1003 \"The directory returned the certificate.\" (60,45,367,59)\n"
            "    BUTTON id=1004 \"Responded certificate\" (15,80,132,103)\n"
            "    BUTTON id=1005 \"Download CRL\" (257,80,374,103)\n"
            "    STATIC id=1006 \"LDAP query response:\" (6,119,377,139)\n"
            "    EDIT id=1007 \"Certificate entry found.\r\n"
            "\r\n"
            "\" (6,139,383,373) readonly\n"
            "    BUTTON id=1008 \"LDAP query status\" (6,380,383,437)\n"
            "    STATIC id=0 (15,396,47,428) icon=3004\n"
            "    STATIC id=1009 \"The online query with LDAP was successful.\" (60,398,367,419)\n"
            "  BUTTON id=1 \"&OK\" (266,450,383,473)\n");
    else
      EXPECT_EQ(dump, 
            "#32770 id=0 \"Online-Pr\xC3\xBC" "fung \xC3\xBC" "ber LDAP\" (441,237,839,746) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,390,437)\n"
            "    STATIC id=1001 \"Serveradresse:  ldap.example\" (6,6,377,27)\n"
            "    BUTTON id=1002 \"Zertifikatsstatus\" (6,27,383,112)\n"
            "    STATIC id=0 (15,42,47,74) icon=3004\n"
            "    STATIC id=1003 \"Das Verzeichnis hat das Zertifikat geliefert.\" (60,45,367,59)\n"
            "    BUTTON id=1004 \"Gefundenes Zertifikat\" (15,80,132,103)\n"
            "    BUTTON id=1005 \"Sperrliste laden\" (257,80,374,103)\n"
            "    STATIC id=1006 \"Ergebnis der LDAP-Abfrage:\" (6,119,377,139)\n"
            "    EDIT id=1007 \"Zertifikatseintrag gefunden.\r\n"
            "\r\n"
            "\" (6,139,383,373) readonly\n"
            "    BUTTON id=1008 \"Status der LDAP-Abfrage\" (6,380,383,437)\n"
            "    STATIC id=0 (15,396,47,428) icon=3004\n"
            "    STATIC id=1009 \"Die Online-Abfrage \xC3\xBC" "ber LDAP war erfolgreich.\" (60,398,367,419)\n"
            "  BUTTON id=1 \"&OK\" (266,450,383,473)\n");
  }
}

namespace {
// The comma expression runs initMsgMaps during static initialisation, and true only gives the
// constant a value. Within this file it runs before the line below.
const bool gCatalog = (initMsgMaps(kCatalogEnglish), true);
// GoogleTest takes ownership of the environment and deletes it, so nothing here may do so. Its
// SetUp runs when the tests are started, which is why peers() is used inside the tests and not in
// static initialisers.
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ldap"}, "revocation_peers.py"));
}  // namespace
