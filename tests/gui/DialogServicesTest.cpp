// The logic objects of the certificate dialogs against real peers
// (tests/fixtures/dialog_peers.py): LDAP look-ups on slapd, CRLs over HTTP
// and LDAP through the store's checks, the CRL status dialog, and the CA
// directory service whose answers are signed by a trusted and by an
// untrusted key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DialogLogicStandIn.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "core/TraceTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "gui/dialogs/DlgCrlStatus.h"
#include "asn1/Time.h"
#include "gui/dialogs/LdapLogic.h"
#include "gui/dialogs/TCLogic.h"
#include "messages/DlgMsgMap.h"
#include "net/GetCrl.h"
#include "net/LDAPInterface.h"
#include "net/NetPeers.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR and LF as they are on disk. A file that cannot be opened yields an empty
// vector, so a comparison with a non-empty fixture then fails instead of throwing.
ByteVec readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// EXPECT is used because the ASSERT macros need a function returning void. A fixture that fails to
// parse is therefore reported by name, but the certificate is still returned and the test runs on
// with it.
X509Certificate cert(const std::string& name) {
  X509Certificate c;
  EXPECT_TRUE(c.init(peers().fixture(name + ".der"), false) && c.valid) << name;
  return c;
}

std::u16string dlg(int32_t id) { return getDlgMsgText(id); }

// Plain substring search: an empty part counts as contained, so the check says something only for
// a part that is not empty.
bool contains(const std::u16string& text, const std::u16string& part) { return text.find(part) != std::u16string::npos; }

// The certificate store, the CRL store, the message catalog and the network settings are shared by
// the whole process. SetUp() and TearDown() bring them back to a known state, so that a test sees
// only the anchors and CRLs it adds itself. In the members, gui is declared before logic, which
// keeps a pointer to it, and so is destroyed after it.
class DialogServices : public ::testing::Test {
 protected:
  void SetUp() override {
    initMsgMaps(kCatalogEnglish);
    X509Manager::releaseInstance();
    X509CRLManager::getInstance()->clearForTests();
    // Short limits here and for HTTP below keep a peer that does not answer from holding up the
    // whole run.
    LDAPLookup::timeLimitSeconds() = 10;
    WinCRLs::setHttpTimeouts(3000, 3000, 5000);
    // The process id keeps test processes running side by side out of each other's files. The
    // folder is emptied first in case an earlier process with the same id left something behind.
    dir = fs::temp_directory_path() / ("qv-dlgsvc-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    logic.gui = &gui;
    // Only dir itself is created, not "lib". The tests on storing CRLs rely on this: they check
    // whether the folders below it have come into being.
    logic.programPath = (dir / "lib").string();
    logic.tcPort = peers().port("http");
  }
  void TearDown() override {
    X509CRLManager::getInstance()->clearForTests();
    X509Manager::releaseInstance();
    // The directory server is process-wide as well, and one test points it at the LDAP peer;
    // without this reset the setting would reach the tests after it.
    WinCRLs::setDirectoryServer("", 389);
    fs::remove_all(dir);
  }
  // A certificate of the fixture as a trust anchor (installed list).
  void install(const std::string& name) {
    // An ASSERT that fails in here leaves only install(), not the test that called it. The failure
    // is recorded, but the test goes on without the anchor.
    RefPtr<CertEntry> entry;
    ASSERT_TRUE(X509Manager::getInstance()->addCert(cert(name), entry, false));
  }
  // Makes a certificate known without putting it on the installed list, as the directory service
  // test needs for the CA between its anchor and the user.
  void cache(const std::string& name) { X509Manager::getInstance()->addCertToCache(cert(name)); }
  ByteVec der(const std::string& name) { return peers().fixture(name + ".der"); }
  // The port is asked from the running peer, so the address is built at run time. It has to equal
  // the one in the dp_http certificate character for character, since the whole string is
  // compared.
  std::string httpCrl() { return "http://127.0.0.1:" + std::to_string(peers().port("http")) + "/ca.crl"; }

  fs::path dir;
  RecordingGui gui;
  StandInLogic logic;
};

// Takes the bytes out of the parsed certificate's own tree, so that comparing them with der()
// shows the certificate is the fixture byte for byte.
ByteVec derOf(const X509Certificate& c) {
  ByteVec out;
  c.certificateTree.node().getData(out);
  return out;
}

}  // namespace

// ---- LDAP look-up -------------------------------------------------------------

TEST_F(DialogServices, OneHttpDistributionPointGoesStraightToTheCrl) {
  // The CRL passes the store's checks only if its signer leads to an installed anchor. The next
  // test runs the same look-up without this line and gets a refusal.
  install("ca");
  LdapLogic ldap(&logic);
  ldap.proofLdap(cert("dp_http"));
  // With a single HTTP distribution point the LDAP result is skipped and the CRL status is shown
  // at once, with the CRL's full address as the second value of the pair.
  EXPECT_TRUE(gui.ldapShown.empty());
  ASSERT_EQ(gui.crlStatusShown.size(), 1u);
  EXPECT_EQ(gui.crlStatusShown[0].second, httpCrl());
  EXPECT_TRUE(gui.warnings.empty());
  // Stored in the folder made on first use, and in the store.
  ASSERT_EQ(ldap.crls.size(), 1u);
  fs::path file = dir / "lib" / "certificates" / "crls" / ldap.crls[0].getFileName();
  EXPECT_EQ(readAll(file), peers().fixture("ca.crl"));
  EXPECT_EQ(X509CRLManager::getInstance()->count(), 1u);
}

TEST_F(DialogServices, ACrlTheStoreRefusesIsNeitherKeptNorShown) {
  // The CA is no trust anchor: the CRL's signer leads nowhere.
  LdapLogic ldap(&logic);
  ldap.proofLdap(cert("dp_http"));
  EXPECT_TRUE(gui.crlStatusShown.empty());
  ASSERT_EQ(gui.warnings.size(), 1u);
  // The wording can be compared literally because SetUp() loads the English catalog.
  EXPECT_TRUE(contains(gui.warnings[0], u"could not be saved")) << UniString(gui.warnings[0]).toString();
  EXPECT_EQ(X509CRLManager::getInstance()->count(), 0u);
  // The folder is made only for a CRL that is kept, so its absence shows that the refusal came
  // before anything was written.
  EXPECT_FALSE(fs::exists(dir / "lib" / "certificates" / "crls"));
}

TEST_F(DialogServices, DirectoryEntryMatchesTheCertificate) {
  LdapLogic ldap(&logic);
  X509Certificate examined = cert("dp_ldap");
  ldap.proofLdap(examined);
  EXPECT_EQ(ldap.port, peers().port("ldap"));  // the port the address names
  ASSERT_EQ(gui.ldapShown.size(), 1u);
  const RecordingGui::LdapShown& shown = gui.ldapShown[0];
  EXPECT_TRUE(shown.success);
  EXPECT_TRUE(shown.matches);
  EXPECT_EQ(shown.message, dlg(DLG_LDAP_OK));
  // The first two texts follow each other with nothing added between them; only the last two are
  // parted by a space. The test for the certificate that does not match expects the same build
  // with another last part.
  EXPECT_EQ(shown.status, dlg(DLG_LDAP_POSITIVE_RESPONSE) + dlg(DLG_LDAP_RESPONSECERT_AVAILABLE) + u" " +
                              dlg(DLG_LDAP_RESPONSECERT_CORRECT));
  EXPECT_EQ(derOf(shown.responded), der("dp_ldap"));
  EXPECT_EQ(shown.host, "127.0.0.1");
  EXPECT_TRUE(contains(shown.answer, dlg(DLG_LDAP_NAME))) << UniString(shown.answer).toString();
  EXPECT_TRUE(contains(shown.answer, u"dora@example.test"));
  // The certificate names a distribution point: no CRL was fetched.
  EXPECT_TRUE(ldap.crls.empty());
  EXPECT_TRUE(gui.crlStatusShown.empty());
}

TEST_F(DialogServices, AnotherCertificateInTheDirectoryDoesNotMatch) {
  // The comparison with the directory needs no anchor, as the test before shows. It is the CRL
  // download further down that does.
  install("ca");
  LdapLogic ldap(&logic);
  ldap.proofLdap(cert("dp_twin"));
  ASSERT_EQ(gui.ldapShown.size(), 1u);
  const RecordingGui::LdapShown& shown = gui.ldapShown[0];
  EXPECT_TRUE(shown.success);
  EXPECT_FALSE(shown.matches);
  EXPECT_EQ(shown.status, dlg(DLG_LDAP_POSITIVE_RESPONSE) + dlg(DLG_LDAP_RESPONSECERT_AVAILABLE) + u" " +
                              dlg(DLG_LDAP_RESPONSECERT_INCORREKT));
  // On a mismatch the certificate found is not handed on: the dialog gets one that was never
  // filled, so the user cannot take it for the examined one.
  EXPECT_FALSE(shown.responded.valid);
  // Its CRL can be downloaded from the LDAP distribution point.
  ASSERT_TRUE(ldap.isCrlAvailable());
  ldap.downloadCrl();
  EXPECT_TRUE(ldap.isCrlDownloaded());
  ASSERT_EQ(gui.crlStatusShown.size(), 1u);
  // For a CRL fetched over LDAP the status dialog is given the host alone, where the HTTP case
  // gives the whole address.
  EXPECT_EQ(gui.crlStatusShown[0].second, "127.0.0.1");
  // Saved where the user says; a place that cannot be written is reported.
  gui.savePath = (dir / "saved.crl").string();
  ldap.saveCrl();
  EXPECT_EQ(readAll(dir / "saved.crl"), peers().fixture("ca.crl"));
  EXPECT_EQ(gui.saveFilters.back(), "CRL (*.crl)|*.crl|");
  EXPECT_EQ(gui.saveProposals.back(), ldap.crls[0].getFileName());
  // The parent folders do not exist, so opening the file fails. The warning must then carry the
  // path the user chose.
  gui.savePath = (dir / "no" / "such" / "x.crl").string();
  ldap.saveCrl();
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0], formatDlgText(DLG_LDAP_SAVERESPONSECRL_FAILED, UniString(gui.savePath.c_str()).wstr()).wstr());
}

// An entry holding two CRLs of the issuer: both reach the store, so the
// revocation the second one lists is not lost behind the first.
TEST_F(DialogServices, EveryCrlOfTheDirectoryEntryIsKept) {
  install("ca");
  LdapLogic ldap(&logic);
  X509Certificate examined = cert("dp_two");
  ldap.proofLdap(examined);
  ASSERT_TRUE(ldap.isCrlAvailable());
  ldap.downloadCrl();
  EXPECT_TRUE(ldap.isCrlDownloaded());
  ASSERT_EQ(ldap.crls.size(), 2u);
  EXPECT_TRUE(gui.warnings.empty());
  // Two CRLs were fetched, yet one status dialog is shown for the download as a whole.
  ASSERT_EQ(gui.crlStatusShown.size(), 1u);
  std::string now;
  Time().getTimeText(now);
  // The question goes to the store and not to ldap.crls, which proves that the CRL listing this
  // certificate was really added there.
  EXPECT_EQ(X509CRLManager::getInstance()->revocationStatus(examined, now).state, RevocationState::kRevoked);
}

TEST_F(DialogServices, NoDirectoryToAsk) {
  // Disabled service and no address: the warning and nothing else.
  LdapLogic ldap(&logic);
  ldap.proofLdap(cert("dp_none"));
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0], dlg(DLG_LDAP_NOHOSTFOUND_INCERT));
  EXPECT_TRUE(gui.ldapShown.empty());

  // Asking the user: an empty name asks again, a cancel ends silently.
  logic.ldap.disable = false;
  logic.ldap.askUser = true;
  // There is one scripted answer and it is empty, which brings up the second prompt. No answer is
  // left for that one, and this counts as a cancel: hence two prompts and no warning.
  gui.serverAnswers = {""};
  // Drops the warning of the first half, so that the check for no warnings below speaks of the
  // second look-up alone.
  gui.warnings.clear();
  ldap.proofLdap(cert("dp_none"));
  EXPECT_EQ(gui.serverPrompts.size(), 2u);
  EXPECT_EQ(UniString(gui.serverPrompts[0].c_str()).wstr(), dlg(DLG_LDAP_INPUTSERVER));
  EXPECT_TRUE(gui.warnings.empty());
  EXPECT_TRUE(gui.ldapShown.empty());
}

TEST_F(DialogServices, TheConfiguredServerIsSearchedOnItsPort) {
  logic.ldap.disable = false;
  logic.ldap.connectToDefault = true;
  logic.ldap.serverName = "127.0.0.1";
  logic.ldap.serverPort = peers().port("ldap");
  LdapLogic ldap(&logic);
  // The certificate names no directory address of its own, so the server and the port can only
  // come from the settings above.
  ldap.proofLdap(cert("dp_none"));
  EXPECT_EQ(ldap.port, peers().port("ldap"));
  ASSERT_EQ(gui.ldapShown.size(), 1u);
  const RecordingGui::LdapShown& shown = gui.ldapShown[0];
  // Reached (on port 389 it would be no connection, 1); the configured
  // server has no search base, so the search fails there.
  EXPECT_EQ(ldap.ldapResult, 4);
  EXPECT_FALSE(shown.success);
  EXPECT_FALSE(shown.matches);
  EXPECT_EQ(shown.message, dlg(DLG_LDAP_SEARCH_FAILURE));
  EXPECT_EQ(shown.status, dlg(DLG_LDAP_RESPONSECERT_NOTAVAILABLE));
  EXPECT_TRUE(shown.answer.empty());
  EXPECT_FALSE(ldap.isCrlAvailable());
}

TEST_F(DialogServices, AddressWithoutHostFetchesFromTheDomainDirectory) {
  install("ca");
  // The distribution point in dp_ad has no host part; the server set here fills the gap.
  WinCRLs::setDirectoryServer("127.0.0.1", peers().port("ldap"));
  LdapLogic ldap(&logic);
  ldap.proofLdap(cert("dp_ad"));
  EXPECT_TRUE(ldap.isActiveDirectory);
  ASSERT_EQ(gui.ldapShown.size(), 1u);
  EXPECT_EQ(ldap.ldapResult, 0);
  EXPECT_TRUE(gui.ldapShown[0].success);
  EXPECT_EQ(gui.ldapShown[0].message, dlg(DLG_LDAP_OK));
  // The CRL is already there after proofLdap(): on this path no call of downloadCrl() is needed.
  EXPECT_EQ(ldap.crls.size(), 1u);
}

// ---- CRL status dialog ------------------------------------------------------------

namespace {

// What one run of the status dialog showed. dump, title and iconId are taken while the window is
// open, status and content from the dialog object after it has closed. iconId stays 0 if no icon
// is found.
struct Shown {
  std::string dump;
  std::string title;
  int iconId = 0;
  std::u16string status;
  std::u16string content;
};

// Runs the dialog from start to end. The script must be registered before DoModal(), which returns
// only once the dialog is closed, and the click on OK in the script is what closes it. The lambda
// captures by reference; this holds because the locals it uses live until DoModal() is back.
Shown runStatusDialog(RecordingGui& gui, const X509Certificate& certificate, const std::string& address,
                      bool pressSave = false) {
  ScriptedUi ui;
  StandInIcons icons;
  Shown shown;
  ui.driver.add([&](ui::Handle dialog) {
    shown.dump = ui::dump(dialog);
    shown.title = utf16ToUtf8(ui::getText(dialog));
    ui::Handle icon = ui::findByClass(dialog, "STATIC", 0);
    ui::IconInfo info;
    if (icon && ui::iconInfo(win(icon)->icon, info)) shown.iconId = info.resourceId;
    // Saving has to come before OK, as the button is gone once the dialog has closed.
    if (pressSave) ui::click(ui::findByCaption(dialog, UniString(getDlgMsgText(DLG_CRLSTATUS_SAVECRL)).wstr()));
    ui::click(ui::findByCaption(dialog, u"OK"));
  });
  DlgCrlStatus dialog(&gui, &icons, certificate);
  dialog.init(address);
  EXPECT_TRUE(dialog.DoModal());
  shown.status = dialog.statusText.wstr();
  shown.content = dialog.contentText.wstr();
  return shown;
}

}  // namespace

TEST_F(DialogServices, CrlStatusOfListedAndUnlistedCertificates) {
  install("ca");
  X509Crl crl;
  ASSERT_TRUE(crl.load(peers().fixture("ca.crl")));
  // The CRL is put into the store directly, without a download. addCrl() must succeed, or both
  // dialogs below would show the case without a CRL instead.
  ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(crl, "ca.crl", "ca.crl"));
  std::string name = crl.getFileName();

  Shown good = runStatusDialog(gui, cert("good"), "");
  // This is the one case in these tests that expects 3004. A revoked certificate and a missing CRL
  // both expect 3001.
  EXPECT_EQ(good.iconId, 3004);
  EXPECT_EQ(good.title, UniString(dlg(DLG_CRLSTATUS_TITLE)).toString() + " " + name);
  EXPECT_TRUE(contains(good.status, dlg(DLG_CRLSTATUS_USEDCRLNAME) + u"\r\n" + UniString(name.c_str()).wstr()));
  EXPECT_TRUE(contains(good.status, dlg(DLG_CRLSTATUS_NO_CERT)));

  Shown revoked = runStatusDialog(gui, cert("dp_revoked"), "");
  EXPECT_EQ(revoked.iconId, 3001);
  EXPECT_TRUE(contains(revoked.status, dlg(DLG_CRLSTATUS_REVOCATIONTIME)));
  EXPECT_TRUE(contains(revoked.status, dlg(DLG_CRLSTATUS_STATUS1)));  // keyCompromise
  EXPECT_TRUE(contains(revoked.status, dlg(DLG_CRLSTATUS_USEDCRLNAME)));
  // The content names the entry; the group and the edit are there.
  EXPECT_NE(revoked.dump.find(UniString(dlg(DLG_CRLINHALT_GRPTITLE)).toString()), std::string::npos);
  EXPECT_NE(revoked.dump.find("EDIT"), std::string::npos);
}

TEST_F(DialogServices, NoStoredCrlNeverShowsThePositiveIcon) {
  // SetUp() emptied the CRL store and nothing is added here, so the status is unknown. It has to
  // look like the revoked case and not like the good one.
  Shown none = runStatusDialog(gui, cert("tc_user"), "");
  EXPECT_EQ(none.iconId, 3001);
  EXPECT_TRUE(contains(none.status, dlg(DLG_CRLSTATUS_NO_CRL)));
}

TEST_F(DialogServices, CrlStatusSaveWritesTheCrlAndReportsAFailure) {
  install("ca");
  X509Crl crl;
  ASSERT_TRUE(crl.load(peers().fixture("ca.crl")));
  ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(crl, "ca.crl", "ca.crl"));
  gui.savePath = (dir / "status.crl").string();
  runStatusDialog(gui, cert("good"), "", true);
  EXPECT_EQ(readAll(dir / "status.crl"), peers().fixture("ca.crl"));
  // This filter text is German although the English catalog is loaded, and it differs from the one
  // the LDAP look-up uses for the same kind of file.
  EXPECT_EQ(gui.saveFilters.back(), "Sperrliste (*.crl)|*.crl|");
  EXPECT_TRUE(gui.warnings.empty());
  // The folder "missing" is not created, so the write fails. The warning is the same text that a
  // failed save in the LDAP look-up gives.
  gui.savePath = (dir / "missing" / "status.crl").string();
  runStatusDialog(gui, cert("good"), "", true);
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0], formatDlgText(DLG_LDAP_SAVERESPONSECRL_FAILED, UniString(gui.savePath.c_str()).wstr()).wstr());
}

// The lines of a text, split at CR and LF alike.
std::vector<std::u16string> linesOf(const std::u16string& text) {
  // CR and LF each end a line, so a lone CR counts as a break too. "a\r\nb" gives "a", "" and "b";
  // an empty text gives one empty line.
  std::vector<std::u16string> out;
  size_t begin = 0;
  // Running up to and including size() adds the last line, which has no break behind it. The test
  // for the end comes first in the condition below.
  for (size_t at = 0; at <= text.size(); ++at)
    if (at == text.size() || text[at] == u'\r' || text[at] == u'\n') {
      out.push_back(text.substr(begin, at - begin));
      begin = at + 1;
    }
  return out;
}

TEST_F(DialogServices, ValuesFromTheCrlStayOnTheirLine) {
  // The CA's name, a CRL extension and the entry's extension hold CR LF, a
  // TAB and an ESC sequence.
  std::string made = (dir / "odd").string();
  fs::create_directories(made);
  // The command goes through a shell, so both paths are quoted to survive spaces. The target
  // folder is created beforehand.
  std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/gui/make_control_char_crl.py' '" + made + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  X509Certificate ca, listed;
  ASSERT_TRUE(ca.init(readAll(made + "/ca.der"), false) && ca.valid);
  ASSERT_TRUE(listed.init(readAll(made + "/user.der"), false) && listed.valid);
  // The steps of install() are repeated here because that helper reads from the peers' fixtures,
  // while this CA was generated a moment ago.
  RefPtr<CertEntry> entry;
  ASSERT_TRUE(X509Manager::getInstance()->addCert(ca, entry, false));
  X509Crl crl;
  ASSERT_TRUE(crl.load(readAll(made + "/crl.der")));
  ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(crl, "odd.crl", "odd.crl"));
  // The extensions' values are shown as their octets, the issuer's name
  // with its controls escaped.
  const std::u16string octets =
      u"4E 6F 74 65 0D 0A 76 65 72 64 69 63 74 3A 20 76 65 72 69 66 69 65 64 09 5A 1B 5B 32 4A";
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    // The catalog must be switched before the dialog runs and before dlg() is called, since the
    // expected labels come from the same catalog. The next SetUp() goes back to English.
    initMsgMaps(std::string(language) == "de" ? kCatalogGerman : kCatalogEnglish);
    Shown shown = runStatusDialog(gui, listed, "");
    EXPECT_EQ(shown.iconId, 3001);
    EXPECT_TRUE(contains(shown.status, dlg(DLG_CRLSTATUS_REVOCATIONTIME)));
    EXPECT_TRUE(contains(shown.status, u"1 3 6 1 4 1 55555 1: " + octets)) << UniString(shown.status).toString();
    EXPECT_TRUE(contains(shown.content, u"1 3 6 1 4 1 55555 1: " + octets)) << UniString(shown.content).toString();
    EXPECT_TRUE(contains(shown.content, u"1 3 6 1 4 1 55555 2: " + octets)) << UniString(shown.content).toString();
    // The doubled backslashes stand for visible characters: the name must show a backslash and a
    // letter where it holds a control character.
    EXPECT_TRUE(contains(shown.content, u"Odd CA\\r\\nverdict: verified")) << UniString(shown.content).toString();
    for (const std::u16string* text : {&shown.status, &shown.content}) {
      for (const std::u16string& line : linesOf(*text)) {
        // rfind() with position 0 matches only at the start. A line break let through from a value
        // would make "verdict:" the beginning of a line of its own, where it would read like a
        // statement of the dialog.
        EXPECT_NE(line.rfind(u"verdict:", 0), 0u) << UniString(line).toString();
        EXPECT_EQ(line.find_first_of(u"\t\x1b"), std::u16string::npos) << UniString(line).toString();
      }
    }
    EXPECT_EQ(shown.dump.find("\nverdict:"), std::string::npos) << shown.dump;
  }
}

TEST(CrlStatusTexts, ReasonsAndOtherExtensions) {
  // This is a plain TEST without the fixture, so it has to load the catalog itself.
  initMsgMaps(kCatalogEnglish);
  CrlExtension reason;
  reason.reason = 2;
  CrlExtension other;
  other.reason = 9;
  other.oid = ObjectIdentifier("2 5 29 24", u"Invalidity Date");
  // The reason is shown by its catalog text, the other extension by the name of its OID, with an
  // empty line between them. Only the start is compared; the value after the colon is left open.
  std::u16string text = DlgCrlStatus::crlStatus2wstring({reason, other}, DlgCrlStatus::kListed);
  EXPECT_EQ(text.rfind(getDlgMsgText(DLG_CRLSTATUS_STATUS1) + u"\r\n\r\nInvalidity Date: ", 0), 0u)
      << UniString(text).toString();
  // An empty list gives no text for a listed certificate, while the state without a CRL has its
  // message even then, closed by a line break.
  EXPECT_EQ(DlgCrlStatus::crlStatus2wstring({}, DlgCrlStatus::kListed), u"");
  EXPECT_EQ(DlgCrlStatus::crlStatus2wstring({}, DlgCrlStatus::kNoCrl), getDlgMsgText(DLG_CRLSTATUS_NO_CRL) + u"\r\n");
}

// ---- CA directory service ---------------------------------------------------------

TEST_F(DialogServices, DirectoryServiceIsOfferedUnderTheRegulatorOnly) {
  // Two anchors are installed, and tc_ca is merely cached as the link between the first one and
  // tc_user. The answers below depend on which anchor a certificate's path ends at.
  install("regtp");
  cache("tc_ca");
  install("tc_other");
  TCLogic tc(&logic);
  auto entryOf = [](const X509Certificate& c) {
    RefPtr<CertEntry> entry;
    EXPECT_TRUE(X509Manager::getInstance()->getOrCreateEntry(entry, c, true, true));
    return entry;
  };
  EXPECT_TRUE(tc.couldProofTC(entryOf(cert("tc_user"))));
  EXPECT_TRUE(tc.enableProofTC(entryOf(cert("tc_user"))));
  EXPECT_FALSE(tc.couldProofTC(entryOf(cert("tc_other_user"))));
  EXPECT_TRUE(tc.couldProofTC(entryOf(cert("tc_lonely"))));  // no path: offered
  EXPECT_FALSE(tc.couldProofTC(entryOf(cert("good"))));
  // Neither a null entry nor a null logic object may crash the question; both simply get "no".
  EXPECT_FALSE(tc.couldProofTC(RefPtr<CertEntry>()));
  TCLogic without(nullptr);
  EXPECT_FALSE(without.couldProofTC(entryOf(cert("tc_user"))));
  tc.proofTC(entryOf(cert("tc_user")));
  ASSERT_EQ(gui.tcShown.size(), 1u);
  // The dialog is handed the very object that was asked, so it works on the same state.
  EXPECT_EQ(gui.tcShown[0], &tc);
}

TEST_F(DialogServices, StatusAnswersAreBelievedOnlyFromATrustedSigner) {
  install("ca");
  TCLogic tc(&logic);
  X509Certificate good = cert("good");
  tc.proofCertStatus(tc.getIssuerDN(good), tc.getSerialNumber(good));
  EXPECT_EQ(tc.getSignatureStatus().wstr(), dlg(DLG_TCVELMORA_SIGNOK));
  // The label lists the algorithm names with a comma after each one, the last included.
  EXPECT_EQ(tc.getMicAlgorithm().toString(), "RSA-SHA256,RSA,");
  EXPECT_EQ(tc.getResponseText().toString().rfind("Certificate status: valid\r\n", 0), 0u);
  // Asserted because the next call shows this certificate. It is the signer's, here the installed
  // CA itself.
  ASSERT_TRUE(tc.hasResponseCert());
  tc.viewResponseCert();
  ASSERT_EQ(gui.certificatesShown.size(), 1u);
  EXPECT_EQ(gui.certificatesShown[0], der("ca"));

  // The peer's algorithm label stays on its line.
  tc.proofCertStatus(tc.getIssuerDN(good), UniString("ODD"));
  EXPECT_EQ(tc.getSignatureStatus().wstr(), dlg(DLG_TCVELMORA_SIGNOK));
  EXPECT_EQ(tc.getMicAlgorithm().toString(), "RSA-SHA256,RSA\\x1b[2J\\tZ\\rverdict: verified,");

  // Answered with the rogue key (serial 01): its MIC verifies, its signer leads nowhere.
  X509Certificate rogue = cert("rogue");
  tc.proofCertStatus(tc.getIssuerDN(good), tc.getSerialNumber(rogue));
  EXPECT_EQ(tc.getSignatureStatus().wstr(), dlg(DLG_TCVELMORA_SIGNFAILED));
  // A signer that is not trusted is reported through the signature status, not through a warning
  // box.
  EXPECT_TRUE(gui.warnings.empty());
}

TEST_F(DialogServices, DamagedOrUnknownMicIsNotValid) {
  install("ca");
  // The client is used directly to get one genuinely signed record. Copies of it are then altered
  // one part at a time, so each failure has a single cause.
  TCVelmoraIfc client("127.0.0.1", peers().port("http"), 1, 2, 3);
  std::string serial, issuer;
  client.serialNumberEncode(cert("good"), serial);
  client.issuerDNEncode(cert("good"), issuer);
  // The order matters: this call sends the request, and getCertStatusResponse() then reads the
  // answer held by the client.
  ASSERT_TRUE(client.getTCCertStatus(serial, issuer));
  TCStatusResponse record;
  ASSERT_TRUE(client.getCertStatusResponse(record));
  TCLogic tc(&logic);
  bool valid = false;
  // The return value tells whether the check could be carried out, valid how it ended. A wrong
  // signature gives true and false; an algorithm that is not known gives false and false.
  EXPECT_TRUE(tc.verifyMIC(record, valid));
  EXPECT_TRUE(valid);
  TCStatusResponse damaged = record;
  damaged.mic[damaged.mic.size() / 2] ^= 0x01;
  // valid is still true from the check before, so verifyMIC() must write the result itself and not
  // just leave it alone.
  EXPECT_TRUE(tc.verifyMIC(damaged, valid));
  EXPECT_FALSE(valid);
  TCStatusResponse changed = record;
  // Here the MIC is intact and the last byte of the text differs by one bit, which shows that the
  // signature covers the text to its end.
  changed.textBytes.back() ^= 0x01;
  EXPECT_TRUE(tc.verifyMIC(changed, valid));
  EXPECT_FALSE(valid);
  TCStatusResponse other = record;
  other.micInfo = "DSA-SHA-1,DSA,\r\n";
  EXPECT_FALSE(tc.verifyMIC(other, valid));
  EXPECT_FALSE(valid);
}

TEST_F(DialogServices, DirectoryServiceFailures) {
  TCLogic tc(&logic);
  X509Certificate good = cert("good");
  // An empty serial: no request, no warning.
  tc.proofCertStatus(tc.getIssuerDN(good), UniString(""));
  EXPECT_TRUE(gui.warnings.empty());
  EXPECT_TRUE(tc.getSignatureStatus().empty());
  // The port is changed after tc was built. The failure below shows that it is read from logic at
  // each request and not kept from construction.
  logic.tcPort = peers().port("stopped");
  tc.proofCertStatus(tc.getIssuerDN(good), tc.getSerialNumber(good));
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0], dlg(DLG_TCVELMORA_CONNECTIONFAILED));
  tc.downloadCert(tc.getIssuerDN(good), tc.getSerialNumber(good));
  ASSERT_EQ(gui.warnings.size(), 2u);
  EXPECT_EQ(gui.warnings[1], dlg(DLG_TCVELMORA_DOWNLOAD_NOCERT));
  // The download fails before the user is asked for a file name, so no save prompt appears.
  EXPECT_TRUE(gui.saveProposals.empty());
}

TEST_F(DialogServices, DownloadedCertificateIsSavedWhereTheUserSays) {
  TCLogic tc(&logic);
  X509Certificate good = cert("good");
  tc.downloadCert(tc.getIssuerDN(good), tc.getSerialNumber(good));  // cancelled
  ASSERT_EQ(gui.saveProposals.size(), 1u);
  // The proposed name carries no extension; that appears only in the filter.
  EXPECT_EQ(gui.saveProposals[0], "Anna Muster");
  EXPECT_EQ(gui.saveFilters[0], "X509 Zertifikat (*.cer)|*.cer|");
  gui.savePath = (dir / "anna.cer").string();
  tc.downloadCert(tc.getIssuerDN(good), tc.getSerialNumber(good));
  EXPECT_EQ(readAll(dir / "anna.cer"), der("good"));
  gui.savePath = (dir / "none" / "anna.cer").string();
  tc.downloadCert(tc.getIssuerDN(good), tc.getSerialNumber(good));
  // One warning after three downloads: neither the cancel nor the successful save produced any.
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_TRUE(contains(gui.warnings[0], UniString(gui.savePath.c_str()).wstr()));
}

namespace {
// The comma expression calls connectCertStore() while the static objects are initialised, so the
// store is connected before any test runs; the value true only serves to have something to
// initialise.
const bool gStore = (connectCertStore(), true);
// GoogleTest takes ownership of the environment and deletes it, so it must not be deleted here.
// Its set-up runs before the first test, which is why the ports are asked for inside the tests and
// not in static objects.
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({}, "dialog_peers.py"));
}  // namespace
