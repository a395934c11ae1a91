// LDAP look-ups on slapd, CRL retrieval over HTTP and LDAP, the system-store
// CRL folders and the CA directory-service client, against the peers of
// tests/fixtures/revocation_peers.py.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <fstream>
#include <iterator>

#include "NetPeers.h"
#include "certstore/StoreConnection.h"
#include "core/ThreadQR04.h"
#include "platform/Thread.h"
#include "net/GetCrl.h"
#include "net/LDAPInterface.h"
#include "net/SystemStoreCrls.h"
#include "net/TCVelmoraIfc.h"

namespace {

ByteVec readBytes(const std::string& name) { return peers().fixture(name); }

X509Certificate cert(const std::string& name) {
  X509Certificate c;
  EXPECT_TRUE(c.init(readBytes(name + ".der"), false) && c.valid) << name;
  return c;
}

// Output of a program run with an argument vector.
std::string capture(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  return text;
}

// The values of one attribute in ldapsearch -x -LLL output (unfolded).
std::vector<std::string> ldapsearchValues(const std::string& filter, const std::string& attribute) {
  std::string text = capture({"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                              "ldap://127.0.0.1:" + std::to_string(peers().port("ldap")), "-b", peers().text("base"),
                              filter, attribute});
  std::vector<std::string> values;
  size_t at = 0;
  std::string key = attribute + ": ";
  while ((at = text.find("\n" + key, at)) != std::string::npos) {
    at += key.size() + 1;
    values.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return values;
}

LDAPInterface directory() {
  LDAPInterface ldap;
  ldap.init("ldap://127.0.0.1", peers().port("ldap"), peers().text("base"));
  return ldap;
}

class TrustCa : public TrustAnchorIfc {
 public:
  bool leadsToTrustAnchor(const X509Certificate& certificate) override {
    return certificateBytesOf(certificate) == readBytes("ca.der");
  }
  static ByteVec certificateBytesOf(const X509Certificate& c) {
    ByteVec out;
    c.certificateTree.node().getData(out);
    return out;
  }
};

}  // namespace

TEST(LdapLookup, FiltersEscapeValues) {
  struct Case {
    const char* cn;
    const char* sn;
    const char* filter;
  } cases[] = {
      {"Anna Muster", "", "(cn=Anna Muster)"},
      {"", "1234", "(serialNumber=1234)"},
      {"Anna Muster", "1234", "(&(cn=Anna Muster) (serialNumber=1234))"},
      {"", "", "(& )"},
      {"a*(b)\\c", "", "(cn=a\\2a\\28b\\29\\5cc)"},
      {"x", "1)(cn=*", "(&(cn=x) (serialNumber=1\\29\\28cn=\\2a))"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LDAPLookup::buildFilter(c.cn, c.sn, "serialNumber", false, "certificaterevocationlist"), c.filter);
  EXPECT_EQ(LDAPLookup::buildFilter("x", "1", "serialNumber", true, "authorityrevocationlist"),
            "(authorityrevocationlist=*)");
  EXPECT_EQ(LDAPLookup::replaceAll("c=DE/o=Example CA", "/", ","), "c=DE,o=Example CA");
}

TEST(LdapLookup, SearchesGiveWhatLdapsearchGives) {
  LDAPInterface ldap = directory();
  X509Certificate none;
  std::vector<ByteVec> certificates;
  ASSERT_EQ(ldap.searchByName("Anna Muster", none, certificates), LDAP_OK);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0], readBytes("good.der"));
  UniString text;
  ldap.getResultText(text);
  std::string utf8 = text.c_str();
  std::vector<std::string> mail = ldapsearchValues("(cn=Anna Muster)", "mail");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_NE(utf8.find("mail        : " + mail[0] + "\r\n"), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("cn          : Anna Muster\r\n"), std::string::npos) << utf8;

  // serialNumber first, then uid.
  certificates.clear();
  EXPECT_EQ(ldap.searchBySerialNumber("4097", none, certificates), LDAP_OK);
  EXPECT_EQ(certificates.size(), 1u);
  certificates.clear();
  EXPECT_EQ(ldap.searchBySerialNumber("4098", none, certificates), LDAP_OK);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0], readBytes("revoked.der"));
  EXPECT_EQ(ldapsearchValues("(uid=4098)", "cn"), std::vector<std::string>{"Rolf Revoked"});

  certificates.clear();
  EXPECT_EQ(ldap.searchByNameAndSerialNumber("4097", "Anna Muster", none, certificates), LDAP_OK);
  // Two entries answer serialNumber 7777; the uid search that follows finds none.
  EXPECT_EQ(ldap.searchBySerialNumber("7777", none, certificates), LDAP_NO_ENTRY);
  UniString both;
  ByteVec crl;
  EXPECT_EQ(LDAPLookup::verify("127.0.0.1", peers().port("ldap"), peers().text("base"), "", "7777", "serialNumber", both,
                               none, certificates, crl, false, nullptr),
            LDAP_MORE_THAN_ONE_ENTRY);
  std::string lines = both.c_str();
  EXPECT_NE(lines.find("cn          : Twin One\r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("cn          : Twin Two\r\n"), std::string::npos) << lines;
  EXPECT_EQ(ldapsearchValues("(serialNumber=7777)", "cn").size(), 2u);
  EXPECT_EQ(ldap.searchByName("Nobody Here", none, certificates), LDAP_NO_ENTRY);
}

TEST(LdapLookup, SpecialCharactersAreMatchedLiterally) {
  LDAPInterface ldap = directory();
  X509Certificate none;
  std::vector<ByteVec> certificates;
  ASSERT_EQ(ldap.searchByName("Star*(Paren)\\Back", none, certificates), LDAP_OK);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0], readBytes("star.der"));
  // Unescaped, "Star*" would match both Star entries.
  EXPECT_EQ(ldap.searchByName("Star*", none, certificates), LDAP_NO_ENTRY);
  EXPECT_EQ(ldapsearchValues("(cn=Star*)", "sn").size(), 2u);
  EXPECT_EQ(ldap.searchByName("*", none, certificates), LDAP_NO_ENTRY);
}

TEST(LdapLookup, EmptyOrUnreachableDirectoryFails) {
  X509Certificate none;
  std::vector<ByteVec> certificates;
  LDAPInterface empty;
  empty.init("", 389, peers().text("base"));
  EXPECT_EQ(empty.searchByName("Anna Muster", none, certificates), LDAP_NO_HOST);
  LDAPLookup::networkTimeoutSeconds() = 2;
  LDAPInterface stopped;
  stopped.init("127.0.0.1", peers().port("ldap_stopped"), peers().text("base"));
  EXPECT_EQ(stopped.searchByName("Anna Muster", none, certificates), LDAP_OPEN_CONNECTION_FAILURE);
  ByteVec crl;
  EXPECT_EQ(stopped.getCRLList(crl, none, ProgressInfo()), LDAP_OPEN_CONNECTION_FAILURE);
  EXPECT_TRUE(crl.empty());
  LDAPLookup::networkTimeoutSeconds() = 60;
}

// A stop signal takes hold of each thread of the process a little after
// kill() returns: true once every thread is stopped.
bool waitStopped(pid_t pid, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    bool all = true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream stat(task.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      size_t close = text.rfind(')');
      if (close == std::string::npos || close + 2 >= text.size() || (text[close + 2] != 'T' && text[close + 2] != 't'))
        all = false;
    }
    if (all && !error) return true;
    platform::sleepMs(1);  // the next look
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

TEST(LdapLookup, StoppedWorkerEndsItsSearchOnADirectoryThatFellSilent) {
  // slapd is stopped: connections are still taken by the kernel, nothing
  // is answered. The search runs on a worker that is then asked to stop.
  pid_t slapd = static_cast<pid_t>(peers().port("slapd_pid"));
  ASSERT_GT(slapd, 0);
  struct Job {
    int port;
    std::string base;
    int code = -1;
  } job{peers().port("ldap"), peers().text("base")};
  ASSERT_EQ(::kill(slapd, SIGSTOP), 0);
  bool stopped = waitStopped(slapd, 10000);
  if (!stopped) ::kill(slapd, SIGCONT);
  ASSERT_TRUE(stopped);
  ThreadQR04 worker;
  ASSERT_TRUE(worker.beginThread(
      [](void* parameter) -> unsigned {
        auto* job = static_cast<Job*>(parameter);
        LDAPInterface ldap;
        ldap.init("127.0.0.1", job->port, job->base);
        X509Certificate certificate;
        std::vector<ByteVec> certificates;
        job->code = ldap.searchByName("Anna Muster", certificate, certificates);
        return 0;
      },
      &job));
  platform::sleepMs(300);
  EXPECT_TRUE(worker.isRunning()) << "the search did not wait for the silent directory";
  auto start = std::chrono::steady_clock::now();
  worker.terminateThread();
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  ::kill(slapd, SIGCONT);
  EXPECT_FALSE(worker.isRunning());
  EXPECT_LT(ms, 1500) << "the worker ended only " << ms << " ms after it was asked to stop";
  EXPECT_NE(job.code, LDAP_OK);
  // The directory answers again once it runs.
  X509Certificate certificate;
  std::vector<ByteVec> certificates;
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap"), peers().text("base"));
  EXPECT_EQ(ldap.searchByName("Anna Muster", certificate, certificates), LDAP_OK);
}

TEST(LdapLookup, CrlDownloadReadsTheBaseEntry) {
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap"), "o=Example CA/c=DE");  // slashes become commas
  X509Certificate good = cert("good");
  ByteVec crl;
  double value = 0;
  ProgressInfo progress(&value, nullptr);
  EXPECT_EQ(ldap.getCRLList(crl, good, progress), LDAP_OK);
  EXPECT_EQ(crl, readBytes("ca.crl"));
  EXPECT_DOUBLE_EQ(value, 1.0);
  // A self-issued certificate asks for the authority list.
  X509Certificate ca = cert("ca");
  crl.clear();
  EXPECT_EQ(ldap.getCRLList(crl, ca, ProgressInfo()), LDAP_OK);
  EXPECT_EQ(crl, readBytes("ca.crl"));
}

// An entry may hold several CRLs of its issuer: every one is read, so that
// a revocation the second lists is not lost behind the first one's silence.
TEST(LdapLookup, EveryCrlOfTheEntryIsRead) {
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap"), "cn=Two Crls," + peers().text("base"));
  X509Certificate good = cert("good");
  ByteVec crl;
  std::vector<ByteVec> further;
  EXPECT_EQ(ldap.getCRLList(crl, good, ProgressInfo(), &further), LDAP_OK);
  EXPECT_EQ(crl, readBytes("ca_silent.crl"));
  ASSERT_EQ(further.size(), 1u);
  EXPECT_EQ(further[0], readBytes("ca.crl"));
  std::vector<X509Crl> crls;
  std::string why;
  ASSERT_TRUE(WinCRLs::getCRLByLDAP(crls, good,
                                    "ldap://127.0.0.1:" + std::to_string(peers().port("ldap")) + "/cn=Two%20Crls," +
                                        peers().text("base") + "?certificateRevocationList;binary",
                                    30, &why))
      << why;
  ASSERT_EQ(crls.size(), 2u);
  CrlEntry entry;
  X509Certificate revoked = cert("revoked");
  EXPECT_FALSE(crls[0].getRevokedEntry(revoked.getTBSChild(revoked.serialNumberIndex), entry));
  EXPECT_TRUE(crls[1].getRevokedEntry(revoked.getTBSChild(revoked.serialNumberIndex), entry));
}

TEST(CrlRetrieval, HttpAndLdapDownloads) {
  WinCRLs::setHttpTimeouts(2000, 1000, 2000);
  ProxyData direct;
  std::string base = "http://127.0.0.1:" + std::to_string(peers().port("http")) + "/";
  X509Crl crl;
  ASSERT_TRUE(WinCRLs::getCRLByHttp(direct, crl, base + "ca.crl"));
  ByteVec stored;
  ASSERT_TRUE(crl.getData(stored));
  EXPECT_EQ(stored, readBytes("ca.crl"));
  X509Crl html;
  EXPECT_FALSE(WinCRLs::getCRLByHttp(direct, html, base + "html.crl"));
  EXPECT_FALSE(WinCRLs::getCRLByHttp(direct, html, base + "a\r\nX: y"));
  EXPECT_FALSE(WinCRLs::getCRLByHttp(direct, html, "http://127.0.0.1:" + std::to_string(peers().port("ldap_stopped")) +
                                                        "/ca.crl"));

  // The CA certificate names no distribution point: the configured server is tried.
  X509Certificate ca = cert("ca");
  std::vector<X509Crl> crls;
  std::vector<std::string> addresses;
  CrlServerAddress none;
  EXPECT_FALSE(GetCrl::getCrl(ca, none, direct, crls, addresses));
  EXPECT_TRUE(crls.empty() && addresses.empty());
  CrlServerAddress http{false, "127.0.0.1", "ca.crl", peers().port("http")};
  ASSERT_TRUE(GetCrl::getCrl(ca, http, direct, crls, addresses));
  ASSERT_EQ(crls.size(), 1u);
  EXPECT_EQ(addresses, std::vector<std::string>{http.toAddress()});
  CrlServerAddress ldap{true, "127.0.0.1", peers().text("base"), peers().port("ldap")};
  ASSERT_TRUE(GetCrl::getCrl(ca, ldap, direct, crls, addresses));
  ASSERT_EQ(crls.size(), 2u);
  stored.clear();
  crls[1].getData(stored);
  EXPECT_EQ(stored, readBytes("ca.crl"));
  // "ldap:///" goes to the domain directory, which is not configured here.
  std::vector<X509Crl> more;
  EXPECT_FALSE(WinCRLs::getCRLFromAD(more, peers().text("base"), false));
  WinCRLs::setDirectoryServer("127.0.0.1", peers().port("ldap"));
  EXPECT_TRUE(WinCRLs::getCRLFromAD(more, peers().text("base"), false));
  EXPECT_EQ(more.size(), 1u);
  WinCRLs::setDirectoryServer("", 389);
}

TEST(CrlRetrieval, HeaderEndNeedsTwoMoreBytes) {
  std::string reply = "HTTP/1.1 200 OK\r\n\r\n";
  EXPECT_EQ(findHeaderEnd(ByteVec(reply.begin(), reply.end())), -1);
  reply += "0\x82";
  EXPECT_EQ(findHeaderEnd(ByteVec(reply.begin(), reply.end())), 19);
}

TEST(SystemStoreCrls, FoldersPerStoreName) {
  std::string root = peers().text("dir") + "/stores";
  ::mkdir(root.c_str(), 0700);
  ::mkdir((root + "/CA").c_str(), 0700);
  ByteVec crl = readBytes("ca.crl");
  for (const char* name : {"/CA/a.crl", "/CA/b.crl", "/CA/junk.crl"}) {
    std::ofstream out(root + name, std::ios::binary);
    if (std::string(name) == "/CA/junk.crl")
      out << "no crl";
    else
      out.write(reinterpret_cast<const char*>(crl.data()), static_cast<std::streamsize>(crl.size()));
  }
  setSystemStoreDirectory(root);
  std::vector<ByteVec> found;
  EXPECT_TRUE(getCRLsFromSystemStore(found, readBytes("ca.der"), 0));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], crl);
  std::vector<ByteVec> none;
  EXPECT_FALSE(getCRLsFromSystemStore(none, readBytes("good.der"), 0));
  EXPECT_FALSE(getCRLsFromSystemStore(none, readBytes("ca.der"), 2)) << "no ROOT folder";
  EXPECT_FALSE(getCRLsFromSystemStore(none, readBytes("ca.der"), 7));
  EXPECT_EQ(storeDestinationName(2), "ROOT");
  EXPECT_EQ(storeDestinationName(7), "");
  std::vector<ByteVec> kept{ByteVec{1}};
  EXPECT_TRUE(getCRLsFromSystemStore(kept, readBytes("good.der"), 0)) << "an earlier entry counts";
}

TEST(CaDirectoryService, EncodersAndEscapedRequest) {
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  std::string serial, issuer;
  ifc.serialNumberEncode(cert("good"), serial);
  ifc.issuerDNEncode(cert("good"), issuer);
  EXPECT_EQ(serial, "10 01");
  EXPECT_EQ(issuer, "/C=DE/O=Example CA/CN=Example CA");
  EXPECT_EQ(ifc.buildRequest("CertStatus.cgi?", serial, issuer),
            "GET http://127.0.0.1/cgi-bin/CertStatus.cgi?OUTPUT=NOHTML&SN=10%2001&IssuerDN=/C%3DDE/O%3DExample%20CA/"
            "CN%3DExample%20CA HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(urlEscape("a\r\nb&c=d"), "a%0D%0Ab%26c%3Dd");
}

TEST(CaDirectoryService, StatusAndCertificateReplies) {
  TCVelmoraIfc ifc("127.0.0.1", peers().port("http"), 1, 2, 3);
  ifc.setTimeouts(2000, 2000, 4000);
  std::string serial, issuer;
  X509Certificate good = cert("good");
  ifc.serialNumberEncode(good, serial);
  ifc.issuerDNEncode(good, issuer);
  ASSERT_TRUE(ifc.getTCCertStatus(serial, issuer));
  TCStatusResponse status;
  ASSERT_TRUE(ifc.getCertStatusResponse(status));
  EXPECT_EQ(status.text.rfind("Certificate status: valid\r\n", 0), 0u) << status.text;
  EXPECT_EQ(status.originatorCertificate, readBytes("ca.der"));
  EXPECT_EQ(status.micInfo, "RSA-SHA256,RSA,\r\n");
  TrustCa anchors;
  EXPECT_TRUE(ifc.verifyCertStatusResponse(status, anchors));
  TCStatusResponse tampered = status;
  tampered.textBytes.back() ^= 1;
  EXPECT_FALSE(ifc.verifyCertStatusResponse(tampered, anchors));
  ByteVec none;
  EXPECT_FALSE(ifc.getCertificateResponse(none) && !none.empty() && none == readBytes("good.der"));

  // Signed by a key whose certificate leads to no anchor: not believed.
  X509Certificate rogue = cert("rogue");
  ifc.serialNumberEncode(rogue, serial);
  ASSERT_TRUE(ifc.getTCCertStatus(serial, issuer));
  TCStatusResponse rogueStatus;
  ASSERT_TRUE(ifc.getCertStatusResponse(rogueStatus));
  EXPECT_EQ(rogueStatus.originatorCertificate, readBytes("rogue.der"));
  EXPECT_FALSE(ifc.verifyCertStatusResponse(rogueStatus, anchors));

  ASSERT_TRUE(ifc.getTCCertificate(serial, issuer));
  TCStatusResponse wrongKind;
  EXPECT_FALSE(ifc.getCertStatusResponse(wrongKind));
  ByteVec certificate;
  ASSERT_TRUE(ifc.getCertificateResponse(certificate));
  EXPECT_EQ(certificate, readBytes("good.der"));

  TCVelmoraIfc stopped("127.0.0.1", peers().port("ldap_stopped"), 1, 2, 3);
  stopped.setTimeouts(1000, 1000, 1000);
  EXPECT_FALSE(stopped.getTCCertStatus(serial, issuer));
  ASSERT_TRUE(stopped.lastError);
  EXPECT_NE(stopped.lastError->describe().find(u"Unable to connect to server."), std::u16string::npos);
  EXPECT_TRUE(stopped.reply.empty());
}

TEST(CaDirectoryService, ReplyParsers) {
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  std::string two = "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n"
                    "-----BEGIN CERTIFICATE-----\nAwQF\n-----END CERTIFICATE-----\n";
  ifc.setReply(ByteVec(two.begin(), two.end()), 2);
  ByteVec out;
  ASSERT_TRUE(ifc.getCertificateResponse(out));
  EXPECT_EQ(out, (ByteVec{3, 4, 5}));
  std::string early = "x\n-----END CERTIFICATE-----\n";
  ifc.setReply(ByteVec(early.begin(), early.end()), 2);
  EXPECT_FALSE(ifc.getCertificateResponse(out));
  TCStatusResponse status;
  ifc.setReply(ByteVec(), 1);
  EXPECT_FALSE(ifc.getCertStatusResponse(status));
}

namespace {
const bool gStore = (connectCertStore(), true);
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ldap"}, "revocation_peers.py"));
}  // namespace
