// The host's verify against openssl ocsp responders and the CA's CRL: the
// revocation state per signer, online (--online) or by a CRL handed over
// (--crl), and the exit status it gives.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "net/NetPeers.h"

namespace {

::testing::Environment* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ocsp"}, "revocation_peers.py"));

std::string peerFile(const std::string& name) { return NetPeers::instance()->text("dir") + "/" + name; }

std::string signedBy(const std::string& user) {
  std::string out = apiWorkDir() + "/online_" + user + ".p7m";
  std::string command = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                        "' -out '" + out + "' -signer '" + peerFile(user + ".pem") + "' -inkey '" +
                        peerFile(user + ".key") + "' 2>/dev/null";
  EXPECT_EQ(run(command), 0) << command;
  return out;
}

}  // namespace

TEST(HostOnline, RevocationOnlineAndByTheCrlOfTheCa) {
  std::string host = hostTrusting("onlineapp", peerFile("ca.der"));
  std::string good = signedBy("good");
  std::string revoked = signedBy("revoked");
  std::string crl = "--crl '" + peerFile("ca.crl") + "' ";
  struct Case {
    std::string name;
    std::string args;
    std::string file;
    int exit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"good, CRL", crl, good, 0, {"signer 1: Anna Muster", "revocation: good, not revoked (CRL ca.crl)"}},
      {"revoked, CRL", crl, revoked, 1,
       {"signer 1: Rolf Revoked", "revocation: revoked on", "reason keyCompromise", "result: NOT valid"}},
      {"revoked, no revocation data", "", revoked, 3,
       {"revocation: unknown, Rolf Revoked: no CRL of the issuer is stored", "result: verified locally only"}},
      {"revoked, online", "--online ", revoked, 1,
       {"online check: a certificate is revoked", "result: NOT valid - Verify file error."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = apiWorkDir() + "/online.out";
    int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + c.args + "'" + c.file + "' > '" + out +
                     "' 2>&1");
    std::string text = readText(out);
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << text;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}
