// The host's verify --online fetches the CRL of each certificate of the
// signer's path from its distribution point (a local HTTP server, once
// through tinyproxy, and slapd): the CRL's answer is the signer's revocation state,
// a download that gave none names its cause, and the documentation of the
// same run states the same verdict.
#include <gtest/gtest.h>

#include <sstream>

#include "ApiFixtures.h"
#include "net/NetPeers.h"

namespace {

::testing::Environment* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({}, "crl_download_peers.py"));

std::string peerFile(const std::string& name) { return NetPeers::instance()->text("dir") + "/" + name; }

std::string signedBy(const std::string& user) {
  std::string out =
      opensslSignedBy(apiWorkDir() + "/crl_" + user + ".p7m", {{peerFile(user + ".pem"), peerFile(user + ".key")}});
  EXPECT_TRUE(std::filesystem::exists(out)) << user;
  return out;
}

struct HostOutput {
  int exit;
  std::string text;
};

// Whether the host's output holds a line it does not write itself: its
// verdict and result lines are indented, and its overall line is the last.
bool hasForgedLine(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const char* prefix : {"verdict:", "result:", "Ergebnis:"})
      if (lines[i].rfind(prefix, 0) == 0) return true;
    for (const char* prefix : {"overall:", "gesamt:"})
      if (lines[i].rfind(prefix, 0) == 0 && i + 1 != lines.size()) return true;
  }
  return false;
}

HostOutput verify(const std::string& host, const std::string& args, const std::string& env = "") {
  std::string out = apiWorkDir() + "/crl_download.out";
  int status = run(env + " ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + args + " > '" + out + "' 2>&1");
  return {WEXITSTATUS(status), readText(out)};
}

struct DownloadCase {
  std::string user;
  int exit;
  std::vector<std::string> lines;
  int timeout = 30;
};

// Each user's file verified online and documented: its exit, its lines, and
// the documentation's summary.
void checkDownloads(const std::string& host, const std::vector<DownloadCase>& cases) {
  static int n = 0;
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.user);
    std::string file = signedBy(c.user);
    std::string timeout = "--timeout " + std::to_string(c.timeout) + " ";
    HostOutput online = verify(host, "--online " + timeout + "'" + file + "'");
    EXPECT_EQ(online.exit, c.exit) << online.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(online.text.find(line), std::string::npos) << line << "\n" << online.text;
    // No text of a certificate starts a line of its own.
    EXPECT_FALSE(hasForgedLine(online.text)) << online.text;
    // A cause stands in the signer's block, before its verdict.
    if (c.exit == 3 && online.text.find("; CRL ") != std::string::npos) {
      EXPECT_LT(online.text.find("; CRL "), online.text.find("    verdict: ")) << online.text;
    }

    // The documentation of the same run states the same verdict.
    std::string xml = apiWorkDir() + "/crl_xml_" + std::to_string(++n);
    std::filesystem::create_directories(xml);
    HostOutput documented = verify(host, "--xml '" + xml + "' " + timeout + "'" + file + "'");
    EXPECT_EQ(documented.exit, c.exit) << documented.text;
    std::string text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(xml))
      if (e.path().extension() == ".xml") text += readText(e.path().string());
    const char* summary = c.exit == 0   ? "The signature has been verified successfully."
                          : c.exit == 1 ? "The signature has not been verified successfully."
                                        : "The signature has been verified local successfully.";
    EXPECT_NE(text.find(summary), std::string::npos) << summary << "\n" << documented.text;
  }
}

}  // namespace

TEST(HostCrlDownload, TheDistributionPointsCrlDecidesAndAFailedDownloadNamesItsCause) {
  NetPeers& peers = *NetPeers::instance();
  std::string host = hostTrusting("crl_download_app", peerFile("ca.der"));
  std::string at = "http://127.0.0.1:" + std::to_string(peers.port("http"));
  std::string refused = "http://127.0.0.1:" + std::to_string(peers.port("refused"));
  std::string ldapAt = "ldap://127.0.0.1:" + std::to_string(peers.port("ldap"));
  std::string directory = ldapAt + "/o=crlca";
  std::string lost = "ldap://127.0.0.1:" + std::to_string(peers.port("refused")) + "/o=crlca";
  const std::vector<DownloadCase> cases = {
      {"good", 0, {"revocation: good, not revoked (CRL " + at + "/ca.crl)", "verdict: verified", "result: verified"}},
      {"revoked",
       1,
       {"revocation: revoked on 2021-01-01, 12:00:00 GMT, reason keyCompromise (CRL " + at + "/ca.crl)",
        "verdict: NOT valid"}},
      {"refused", 3, {"; CRL " + refused + "/ca.crl: connection refused", "verdict: verified locally only"}},
      // Only the bound of the online checks ends the trickling reply.
      {"slow", 3, {"; CRL " + at + "/slow.crl: time-out", "result: verified locally only"}, 3},
      {"page", 3, {"; CRL " + at + "/page.html: not a CRL"}},
      {"missing", 3, {"; CRL " + at + "/missing.crl: HTTP status 404"}},
      {"forged", 3, {"; CRL " + at + "/forged.crl: CRL signature broken"}},
      {"expired",
       3,
       {"revocation: unknown, Erik Expired: the CRL's nextUpdate has passed (CRL " + at + "/expired.crl)",
        "verdict: verified locally only"}},
      {"other", 3, {"; CRL " + at + "/other.crl: issuer mismatch (the CRL is issued by Other CA)"}},
      {"directory", 0, {"revocation: good, not revoked (CRL " + directory + ")", "result: verified"}},
      {"lost", 3, {"; CRL " + lost + ": no connection to the directory"}},
      // An entry that stands without a CRL is told apart from no entry.
      {"crl-less", 3, {"; CRL " + ldapAt + "/cn=Empty/o=crlca: no CRL in the directory entry"}},
      {"no-entry", 3, {"; CRL " + ldapAt + "/cn=Nobody/o=crlca: no such entry in the directory"}},
  };
  checkDownloads(host, cases);
}

// A CRL in chunked transfer coding is read; an address holding CR LF and
// lines of its own stays inside the signer's line.
TEST(HostCrlDownload, AChunkedCrlCountsAndAnAddressNeverWritesLinesOfItsOwn) {
  NetPeers& peers = *NetPeers::instance();
  std::string host = hostTrusting("crl_download_chunked", peerFile("ca.der"));
  std::string at = "http://127.0.0.1:" + std::to_string(peers.port("http"));
  checkDownloads(host, {{"chunked", 0, {"revocation: good, not revoked (CRL " + at + "/chunked.crl)", "result: verified"}},
                        {"crlf",
                         3,
                         {"; CRL " + at + "/ca.crl\\r\\nverdict: verified\\r\\nresult: verified: not a usable address",
                          "result: verified locally only"}}});
}

// The download goes through the proxy of the settings.
TEST(HostCrlDownload, TheCrlComesThroughTheConfiguredProxy) {
  NetPeers& peers = *NetPeers::instance();
  std::string host = hostTrusting("crl_download_proxy", peerFile("ca.der"));
  // The installation the registry names holds the settings.
  std::string installation = apiWorkDir() + "/crl_download_proxy_installation";
  std::filesystem::create_directories(installation);
  std::string registry = apiWorkDir() + "/crl_download_proxy_registry";
  std::filesystem::create_directories(registry);
  writeText(registry + "/local-machine.reg", "[SOFTWARE\\Quorvant]\nQuorvant=" + installation + "/\n");
  makePob(installation + "/Quorvant.pob",
          "ParamProxy.ProxyServer=str:127.0.0.1 ParamProxy.ProxyPort=int:" + std::to_string(peers.port("tinyproxy")) +
              " ParamProxy.UseProxy=bool:1 ParamProxy.ProxyHttp11=bool:1 ParamProxy.ProxyAuth=bool:1"
              " ParamProxy.ProxyUser=str:" + peers.text("user") + " ParamProxy.ProxyPwd=str:" + peers.text("password"));
  std::string address = "127.0.0.1:" + std::to_string(peers.port("http"));
  HostOutput online =
      verify(host, "--online --timeout 30 '" + signedBy("proxied") + "'", "QUORVANT_REGISTRY_DIR='" + registry + "'");
  EXPECT_EQ(online.exit, 0) << online.text;
  EXPECT_NE(online.text.find("revocation: good, not revoked (CRL http://" + address + "/via-proxy.crl)"),
            std::string::npos)
      << online.text;
  EXPECT_NE(readText(peerFile("tinyproxy.log")).find("CONNECT " + address), std::string::npos)
      << readText(peerFile("tinyproxy.log"));
  // The proxy's 407 is told as its refusal, not as a dropped connection.
  const std::string proxy = "127.0.0.1:" + std::to_string(peers.port("tinyproxy"));
  const std::string base = "ParamProxy.ProxyServer=str:127.0.0.1 ParamProxy.ProxyPort=int:" +
                           std::to_string(peers.port("tinyproxy")) +
                           " ParamProxy.UseProxy=bool:1 ParamProxy.ProxyHttp11=bool:1";
  struct Case {
    std::string settings;
    std::string line;
  } refusals[] = {
      {base + " ParamProxy.ProxyAuth=bool:0", "The proxy " + proxy + " asks for a user name and password"},
      {base + " ParamProxy.ProxyAuth=bool:1 ParamProxy.ProxyUser=str:" + peers.text("user") +
           " ParamProxy.ProxyPwd=str:wrong",
       "The proxy " + proxy + " refused the user name and password"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.line);
    makePob(installation + "/Quorvant.pob", c.settings);
    HostOutput refused =
        verify(host, "--online --timeout 30 '" + signedBy("proxied") + "'", "QUORVANT_REGISTRY_DIR='" + registry + "'");
    EXPECT_EQ(refused.exit, 3) << refused.text;
    EXPECT_NE(refused.text.find("CRL http://" + address + "/via-proxy.crl: " + c.line), std::string::npos)
        << refused.text;
    EXPECT_EQ(refused.text.find("connection reset"), std::string::npos) << refused.text;
  }
}

// A signer whose path reaches no trusted root: no distribution point or
// responder its certificates name is contacted, and the signer's line says
// why; its name's CR is shown escaped, in English and German.
TEST(HostCrlDownload, APathWithoutATrustedRootIsNotCheckedOnline) {
  std::string host = hostTrusting("crl_download_untrusted", peerFile("ca.der"));
  // The file brings the stranger's CA: the path is whole, its root not trusted.
  std::string file = apiWorkDir() + "/crl_stranger.p7m";
  std::string command = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                        "' -out '" + file + "' -signer '" + peerFile("stranger.pem") + "' -inkey '" +
                        peerFile("stranger.key") + "' -certfile '" + peerFile("../stranger/ca.pem") + "' 2>/dev/null";
  ASSERT_EQ(run(command), 0) << command;
  struct Case {
    const char* lang;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {"signer 1: Sly\\rverdict: verified", "online check: none, the certificate path reaches no trusted root"}},
      {"--lang de ",
       {"Sly\\rverdict: verified",
        "Online-Pr\xc3\xbc" "fung: keine, der Zertifikatspfad erreicht keine vertrauensw\xc3\xbc" "rdige Wurzel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    std::filesystem::remove(peerFile("requests.log"));
    HostOutput online = verify(host, std::string("--online --timeout 30 ") + c.lang + "'" + file + "'");
    EXPECT_NE(online.exit, 0) << online.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(online.text.find(line), std::string::npos) << line << "\n" << online.text;
    EXPECT_EQ(online.text.find("Sly\r"), std::string::npos) << "the name's CR was printed raw";
    EXPECT_FALSE(hasForgedLine(online.text)) << online.text;
    std::string requests =
        std::filesystem::exists(peerFile("requests.log")) ? readText(peerFile("requests.log")) : std::string();
    EXPECT_EQ(requests.find("stranger"), std::string::npos) << "the untrusted path's peers were contacted: " << requests;
  }
  // The same signer's CA installed: its distribution point is asked.
  std::string trusting = hostTrusting("crl_download_stranger_trusted", peerFile("../stranger/ca.der"));
  std::filesystem::remove(peerFile("requests.log"));
  HostOutput online = verify(trusting, "--online --timeout 30 '" + file + "'");
  EXPECT_NE(readText(peerFile("requests.log")).find("GET /stranger.crl"), std::string::npos) << online.text;
  EXPECT_NE(readText(peerFile("requests.log")).find("POST /stranger-ocsp"), std::string::npos) << online.text;
}

// The cause of a failed download is told in the language of the run: a
// refused connection, a time-out, a page that is no CRL and an HTTP status,
// in German.
TEST(HostCrlDownload, AFailedDownloadsCauseIsToldInGerman) {
  NetPeers& peers = *NetPeers::instance();
  std::string host = hostTrusting("crl_download_german", peerFile("ca.der"));
  std::string at = "http://127.0.0.1:" + std::to_string(peers.port("http"));
  std::string refused = "http://127.0.0.1:" + std::to_string(peers.port("refused"));
  std::string ldapAt = "ldap://127.0.0.1:" + std::to_string(peers.port("ldap"));
  struct Case {
    std::string user;
    std::string line;
    int timeout;
  } cases[] = {
      {"refused", "; CRL " + refused + "/ca.crl: Verbindung abgelehnt", 30},
      {"slow", "; CRL " + at + "/slow.crl: Zeitüberschreitung", 3},
      {"page", "; CRL " + at + "/page.html: keine CRL", 30},
      {"missing", "; CRL " + at + "/missing.crl: HTTP-Status 404", 30},
      {"other", "; CRL " + at + "/other.crl: falscher Aussteller (die CRL ist von Other CA ausgestellt)", 30},
      {"forged", "; CRL " + at + "/forged.crl: Signatur der CRL ungültig", 30},
      {"crl-less", "; CRL " + ldapAt + "/cn=Empty/o=crlca: keine CRL im Verzeichniseintrag", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    HostOutput out = verify(host, "--lang de --online --timeout " + std::to_string(c.timeout) + " '" + signedBy(c.user) +
                                      "'");
    EXPECT_EQ(out.exit, 3) << out.text;
    size_t at = out.text.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.line << "\n" << out.text;
    std::string line = out.text.substr(at, out.text.find('\n', at) - at);
    for (const char* english : {"refused", "time-out", "connection", "not a", "status", "mismatch", "broken", "entry"})
      EXPECT_EQ(line.find(english), std::string::npos) << english << "\n" << line;
  }
}
