// The logic objects behind the certificate dialogs' buttons without a
// network: the progress base, the generator and the certificate
// installation, the proxy record from the settings, and the LDAP answer's
// display text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DialogLogicStandIn.h"
#include "core/FileIO.h"
#include "core/TraceTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "gui/dialogs/LdapLogic.h"
#include "gui/dialogs/MUIGenInstance.h"
#include "gui/dialogs/TCLogic.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "net/LogicBase.h"

namespace {

namespace fs = std::filesystem;

// Counts the displays alive; answers progressBegin as told.
class CountingProgress : public ProgressStateIfc {
 public:
  // Instances made through newInstance are counted too, so the number shows whether a LogicBase
  // deleted a display or left it alone.
  CountingProgress() { ++alive; }
  ~CountingProgress() override { --alive; }
  bool shouldEscape() override { return escape; }
  bool progressBegin() override { return true; }
  // Returns the preset answer without running the callback, so an item that was refused can be
  // told from one that ran.
  bool progressBegin(ProgressCallBack*, void*) override { return answer; }
  void progressEnd() override {}
  void progressUpdate(const UniString&) override {}
  uint32_t getThreadId() override { return 0; }
  // A fresh object with default flags, not a copy: the new display refuses in progressBegin
  // whatever the prototype was set to.
  std::unique_ptr<ProgressStateIfc> newInstance() override { return std::make_unique<CountingProgress>(); }
  static int alive;
  bool escape = false;
  bool answer = false;
};
int CountingProgress::alive = 0;

class Item : public ProgressCallBack {
 public:
  void callBack(void*) override { ++runs; }
  int runs = 0;
};

class Logic : public LogicBase {};

// The process id keeps test programs that run at once apart. Tests in one process share the
// folder, which may already exist, and remove it when they are done.
fs::path scratch() {
  fs::path dir = fs::temp_directory_path() / ("qv-logic-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// A file that cannot be opened gives an empty vector and no error, so it is the comparison with
// the expected bytes that shows it.
ByteVec readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A self-signed certificate made by openssl.
X509Certificate opensslCertificate(const fs::path& dir) {
  std::string der = (dir / "self.der").string();
  std::string command = "cd '" + dir.string() +
                        "' && openssl req -x509 -newkey rsa:1024 -nodes -keyout self.key -subj '/CN=Install Me' "
                        "-days 10 -outform DER -out self.der >/dev/null 2>&1";
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns a certificate.
  EXPECT_EQ(std::system(command.c_str()), 0);
  X509Certificate c;
  EXPECT_TRUE(c.init(readAll(der), false) && c.valid);
  return c;
}

}  // namespace

// With no display set, progressBegin calls the item itself before it returns, so a caller needs no
// separate path. A null item is accepted and also gives true.
TEST(LogicBase, WithoutProgressTheItemRunsAtOnce) {
  Logic logic;
  Item item;
  EXPECT_FALSE(logic.hasProgress());
  EXPECT_TRUE(logic.progressBegin(&item, nullptr));
  EXPECT_EQ(item.runs, 1);
  EXPECT_FALSE(logic.shouldEscape());
  EXPECT_TRUE(logic.progressBegin(nullptr, nullptr));
  EXPECT_TRUE(logic.progressBegin());
  logic.setProgressFrom(nullptr);
  EXPECT_FALSE(logic.hasProgress());
}

// Follows ownership by the number of live displays. setProgressFrom makes an instance of its own,
// so prototype plus one is 2. setProgress only borrows and deletes the owned display it replaces:
// borrowed makes 3, and the count falls back to 2.
TEST(LogicBase, OwnedAndBorrowedDisplays) {
  ASSERT_EQ(CountingProgress::alive, 0);
  CountingProgress prototype;  // alive 1
  {
    Logic logic;
    logic.setProgressFrom(&prototype);
    EXPECT_TRUE(logic.hasProgress());
    EXPECT_EQ(CountingProgress::alive, 2);
    // A display that refuses: the item has not run and the answer says so.
    Item item;
    EXPECT_FALSE(logic.progressBegin(&item, nullptr));
    EXPECT_EQ(item.runs, 0);
    CountingProgress borrowed;  // alive 3
    logic.setProgress(&borrowed);
    EXPECT_EQ(CountingProgress::alive, 2);  // the owned one went
    borrowed.escape = true;
    EXPECT_TRUE(logic.shouldEscape());
    // borrowed is declared after logic and so is destroyed first; the pointer to it is taken back
    // before the block ends.
    logic.setProgress(nullptr);
  }
  EXPECT_EQ(CountingProgress::alive, 1);
  {
    CountingProgress borrowed;
    {
      Logic logic;
      logic.setProgress(&borrowed);
    }
    // These are prototype and borrowed; had logic deleted what it was lent, the count would be 1.
    EXPECT_EQ(CountingProgress::alive, 2);  // left alone by the logic object
  }
}

// Each of the four makers returns null when the generator has no logic, and the trace tells why.
TEST(UiGenerator, WithoutLogicNothingIsMade) {
  TraceCapture trace("all");
  MUIGenInstance generator(nullptr);
  EXPECT_EQ(generator.newInstanceInstallCertIfc(), nullptr);
  EXPECT_EQ(generator.newInstanceLdapIfc(), nullptr);
  EXPECT_EQ(generator.newInstanceOcspIfc(), nullptr);
  EXPECT_EQ(generator.newInstanceTCIfc(), nullptr);
  std::string text = trace.text();
  EXPECT_NE(text.find("logic == NULL"), std::string::npos);
  EXPECT_NE(text.find("no gen logic available!"), std::string::npos);
}

// The caller owns what the generator returns, hence the unique_ptr. A second LDAP request gives a
// different object, and the casts to the concrete classes are there to read the logic pointer they
// were given.
TEST(UiGenerator, MakesNewObjectsBoundToTheLogic) {
  StandInLogic logic;
  MUIGenInstance generator(&logic);
  std::unique_ptr<InstallCertIfc> install(generator.newInstanceInstallCertIfc());
  std::unique_ptr<LdapIfc> ldap(generator.newInstanceLdapIfc());
  std::unique_ptr<TCIfc> tc(generator.newInstanceTCIfc());
  std::unique_ptr<LdapIfc> second(generator.newInstanceLdapIfc());
  ASSERT_TRUE(install && ldap && tc && second);
  EXPECT_NE(ldap.get(), second.get());
  EXPECT_EQ(dynamic_cast<LdapLogic*>(ldap.get())->logic, &logic);
  EXPECT_EQ(dynamic_cast<TCLogic*>(tc.get())->logic, &logic);
  // The logic object makes no OCSP check here.
  EXPECT_EQ(generator.newInstanceOcspIfc(), nullptr);
}

// openssl's fingerprint of the DER file as blank-separated hex pairs.
std::string opensslFingerprint(const fs::path& der, const char* digest) {
  std::string command = std::string("openssl x509 -inform DER -noout -fingerprint -") + digest + " -in '" +
                        der.string() + "'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  // openssl writes a label, an equals sign and pairs joined by colons. Without an equals sign find
  // returns npos, and npos + 1 wraps to 0, so the whole text is kept.
  out = out.substr(out.find('=') + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (char& c : out)
    if (c == ':') c = ' ';
  return out;
}

// Asked first, naming the certificate and its fingerprints; then written
// into the issuer folder under its SHA-1 fingerprint, once, and told; an
// unwritable folder is told as such.
TEST(InstallCertificate, AfterItsConfirmationTheCertificateGoesIntoTheIssuerFolder) {
  fs::path dir = scratch();
  X509Certificate certificate = opensslCertificate(dir);
  ByteVec der = readAll(dir / "self.der");
  const std::string sha1 = opensslFingerprint(dir / "self.der", "sha1");
  const std::string sha256 = opensslFingerprint(dir / "self.der", "sha256");
  // 20 bytes as hex pairs with blanks between them are 20 * 2 + 19 = 59 characters, and 32 bytes
  // are 64 + 31 = 95. A failed openssl call stops the test here and not later as a puzzling
  // difference between texts.
  ASSERT_EQ(sha1.size(), 59u);
  ASSERT_EQ(sha256.size(), 95u);
  std::string compact = sha1;
  compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
  // Takes the place of the shell for the whole test, so that the check near the end can show that
  // nothing was opened.
  ui::RecordingShellOpener shell;
  ui::setShellOpener(&shell);
  RecordingGui gui;
  StandInLogic logic;
  logic.gui = &gui;
  logic.issuerFolder = (dir / "install" / "certificates" / "issuer_certificates").string();
  const fs::path target = fs::path(logic.issuerFolder) / (compact + ".cer");
  QvtLogicInstallCert install(&logic);
  for (int language : {kCatalogEnglish, kCatalogGerman}) {
    SCOPED_TRACE(language);
    initMsgMaps(language);
    // Each language starts without the folder; otherwise the second round would find the
    // certificate present and get the other message.
    fs::remove_all(dir / "install");
    gui.questions.clear();
    gui.infos.clear();
    gui.warnings.clear();
    // Declined: nothing is written or told.
    gui.answerYes = false;
    EXPECT_FALSE(install.installCert(certificate));
    ASSERT_EQ(gui.questions.size(), 1u);
    EXPECT_EQ(gui.questions[0], formatDlgText(DLG_CERT_INSTALL_ASK, {u"Install Me", UniString(sha1.c_str()).wstr(),
                                                                    UniString(sha256.c_str()).wstr()})
                                    .wstr());
    EXPECT_FALSE(fs::exists(dir / "install"));
    EXPECT_TRUE(gui.infos.empty());
    // Confirmed: the folder is made and the certificate written.
    gui.answerYes = true;
    EXPECT_TRUE(install.installCert(certificate));
    EXPECT_EQ(readAll(target), der);
    ASSERT_EQ(gui.infos.size(), 1u);
    EXPECT_EQ(gui.infos[0], formatDlgText(DLG_CERT_INSTALL_DONE, {u"Install Me", UniString(target.c_str()).wstr()}).wstr());
    // Again: already there.
    EXPECT_TRUE(install.installCert(certificate));
    ASSERT_EQ(gui.infos.size(), 2u);
    EXPECT_EQ(gui.infos[1],
              formatDlgText(DLG_CERT_INSTALL_PRESENT, {u"Install Me", UniString(target.c_str()).wstr()}).wstr());
    // One entry only: the repeated call wrote no second copy and left no other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(logic.issuerFolder), fs::directory_iterator()), 1);
    EXPECT_TRUE(gui.warnings.empty());
    for (const std::u16string& text : {gui.questions[0], gui.infos[0], gui.infos[1]})
      EXPECT_EQ(text.find(u"DLG_"), std::u16string::npos);
  }
  initMsgMaps(kCatalogEnglish);
  // A folder that cannot be made: the warning names it, nothing is told as done.
  { std::ofstream(dir / "blocker") << "x"; }
  // blocker is a plain file, so no folder can be made below it, even for a user whom permissions
  // do not stop.
  logic.issuerFolder = (dir / "blocker" / "issuer_certificates").string();
  gui.infos.clear();
  EXPECT_FALSE(install.installCert(certificate));
  ASSERT_EQ(gui.warnings.size(), 1u);
  EXPECT_EQ(gui.warnings[0],
            formatDlgText(DLG_CERT_INSTALL_FAILED, {u"Install Me", UniString(logic.issuerFolder.c_str()).wstr()}).wstr());
  EXPECT_TRUE(gui.infos.empty());
  // Nothing goes to the shell any more.
  EXPECT_TRUE(shell.opened.empty());
  // shell is a local of this test, so the global pointer to it is reset before it goes out of
  // scope.
  ui::setShellOpener(nullptr);
  QvtLogicInstallCert without(nullptr);
  EXPECT_FALSE(without.installCert(certificate));
  fs::remove_all(dir);
}

// A certificate that is no certification authority's ends no path but its
// own, which still needs a trusted issuer: the question and the answer say
// so (made by openssl with and without cA), in both languages.
TEST(InstallCertificate, AnEndEntityCertificateIsToldThatItMakesNoSignatureTrusted) {
  fs::path dir = scratch();
  // ask and done are the messages expected for a certificate with these constraints. Apart from
  // the name the two cases differ in the CA value alone, so that is what picks the wording.
  struct Case {
    const char* name;
    const char* constraints;
    int32_t ask, done;
  } cases[] = {{"authority", "critical,CA:TRUE", DLG_CERT_INSTALL_ASK, DLG_CERT_INSTALL_DONE},
               {"signer", "critical,CA:FALSE", DLG_CERT_INSTALL_ASK_NOT_CA, DLG_CERT_INSTALL_DONE_NOT_CA}};
  RecordingGui gui;
  StandInLogic logic;
  logic.gui = &gui;
  gui.answerYes = true;
  QvtLogicInstallCert install(&logic);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path config = dir / (std::string(c.name) + ".cnf");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before openssl reads it.
    std::ofstream(config) << "[req]\ndistinguished_name=dn\nx509_extensions=ext\nprompt=no\n[dn]\nCN=" << c.name
                          << "\n[ext]\nbasicConstraints=" << c.constraints << "\n";
    const fs::path der = dir / (std::string(c.name) + ".der");
    const std::string command = "openssl req -x509 -newkey rsa:1024 -nodes -keyout '" + (dir / "key.pem").string() +
                                "' -config '" + config.string() + "' -days 10 -outform DER -out '" + der.string() +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    X509Certificate certificate;
    ASSERT_TRUE(certificate.init(readAll(der), false) && certificate.valid);
    const std::u16string name = UniString(c.name).wstr();
    const std::u16string sha1 = UniString(opensslFingerprint(der, "sha1").c_str()).wstr();
    const std::u16string sha256 = UniString(opensslFingerprint(der, "sha256").c_str()).wstr();
    for (int language : {kCatalogEnglish, kCatalogGerman}) {
      SCOPED_TRACE(language);
      initMsgMaps(language);
      // The file name depends only on the fingerprint, so without this the German round would meet
      // the file of the English round and get a different message.
      fs::remove_all(dir / "install");
      logic.issuerFolder = (dir / "install").string();
      gui.questions.clear();
      gui.infos.clear();
      EXPECT_TRUE(install.installCert(certificate));
      ASSERT_EQ(gui.questions.size(), 1u);
      ASSERT_EQ(gui.infos.size(), 1u);
      EXPECT_EQ(gui.questions[0], formatDlgText(c.ask, {name, sha1, sha256}).wstr());
      const std::string file = (dir / "install").string() + "/" + [&] {
        std::string compact = UniString(sha1).toString();
        compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
        return compact;
      }() + ".cer";
      EXPECT_EQ(gui.infos[0], formatDlgText(c.done, {name, UniString(file.c_str()).wstr()}).wstr());
      EXPECT_EQ(gui.questions[0].find(u"DLG_"), std::u16string::npos);
      EXPECT_EQ(gui.infos[0].find(u"DLG_"), std::u16string::npos);
    }
  }
  // The loop ends with the German catalogue, and the phrase looked for below is English.
  initMsgMaps(kCatalogEnglish);
  // Nothing tells the end-entity certificate trusted from then on.
  EXPECT_EQ(UniString(getDlgMsgText(DLG_CERT_INSTALL_DONE_NOT_CA)).toString().find("trusted from"), std::string::npos);
  fs::remove_all(dir);
}

// The type is picked in a fixed order: 0 unless useProxy is set, then HTTP/1.1 as 4, then SOCKS5
// as 3, and 0 again when neither kind is set. The credentials depend on proxyAuth alone, so the
// first case has a user although its type is 0.
TEST(ProxyRecord, FilledFromTheProxySettings) {
  struct Case {
    bool useProxy, http11, socks5, auth;
    int type;
    const char* user;
  } cases[] = {
      {false, true, true, true, 0, "anna"},  // no proxy whatever the kind flags say
      {true, true, true, false, 4, ""},     // HTTP/1.1 wins
      {true, false, true, true, 3, "anna"},  // SOCKS5 with credentials
      {true, false, false, true, 0, "anna"},  // no kind: no proxy
  };
  for (const Case& c : cases) {
    TraceCapture trace("all");
    StandInLogic logic;
    LdapLogic ldap(&logic);
    ldap.proxy.proxyServer = "proxy.example";
    // The sum, 68664, does not fit into 16 bits; 68664 - 65536 = 3128 is what remains.
    ldap.proxy.proxyPort = 65536 + 3128;
    ldap.proxy.useProxy = c.useProxy;
    ldap.proxy.proxyHttp11 = c.http11;
    ldap.proxy.proxySocks5 = c.socks5;
    ldap.proxy.proxyAuth = c.auth;
    ldap.proxy.proxyUser = UniString("anna");
    ldap.proxy.proxyPwd = std::string("s3cret-pw");
    ProxyData record;
    ldap.fillProxyData(record);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.port, 3128);  // the low 16 bits
    EXPECT_EQ(UniString(record.host).toString(), "proxy.example");
    EXPECT_EQ(UniString(record.user).toString(), c.user);
    EXPECT_EQ(std::u16string(record.password.wc_str()), c.auth ? u"s3cret-pw" : u"");
    std::string text = trace.text();
    EXPECT_NE(text.find("Host   : proxy.example"), std::string::npos);
    EXPECT_NE(text.find(c.type == 0 ? "Type   : NO_PROXY" : "Type   : " + std::to_string(c.type)), std::string::npos);
    // The trace shows host and type but must not hold the password, even when it was copied into
    // the record.
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
  }
}

// Labels fill 12 characters before the colon and are matched without regard to case, so cn and CN
// get the same text. sn has no replacement and stays as it is. The last line has no line feed and
// gains none.
TEST(LdapAnswerText, LabelsAreReplacedAndOtherLinesKept) {
  initMsgMaps(kCatalogEnglish);
  LdapLogic ldap(nullptr);
  UniString answer(u"cn          : Anna Muster\nCN          : Upper\nmail        : anna@example.test\n"
                   u"sn          : Muster\nserialnumber: 4097");
  std::u16string expected = getDlgMsgText(DLG_LDAP_NAME) + u" Anna Muster\n" + getDlgMsgText(DLG_LDAP_NAME) +
                            u" Upper\n" + getDlgMsgText(DLG_LDAP_MAIL) + u" anna@example.test\n" +
                            u"sn          : Muster\n" + getDlgMsgText(DLG_LDAP_SERIAL_NUMBER) + u" 4097";
  EXPECT_EQ(ldap.formatRes(answer).wstr(), expected);
  EXPECT_EQ(ldap.formatRes(UniString("")).wstr(), u"");
  // Shorter than a label with its colon, so the text comes back whole.
  EXPECT_EQ(ldap.formatRes(UniString("short")).wstr(), u"short");
}

// The certificate is a valid one, so the false results come from the missing logic. proofLdap is
// called just to show that it returns, while saveCrl must also leave its reason in the trace.
TEST(LdapLogicWithoutLogic, AnswersFalseAndDoesNothing) {
  TraceCapture trace("all");
  fs::path dir = scratch();
  X509Certificate certificate = opensslCertificate(dir);
  LdapLogic ldap(nullptr);
  EXPECT_FALSE(ldap.couldProofLdap(certificate));
  EXPECT_NE(trace.text().find("no logic ifc available"), std::string::npos);
  EXPECT_FALSE(ldap.isLdapAvailable(certificate));
  ldap.proofLdap(certificate);
  EXPECT_FALSE(ldap.isCrlAvailable());
  ldap.saveCrl();
  EXPECT_NE(trace.text().find("No Logic!"), std::string::npos);
  fs::remove_all(dir);
}
