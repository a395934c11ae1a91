// What the C interface tells about a signature is true of the signature:
// the signer is the certificate whose key verified it, a verdict does not
// depend on the files verified before, and MD5 digests, future signing
// times and signer key identifiers get their due verdicts. Files from
// tests/fixtures/make_signer_fixtures.sh (openssl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "platform/UiToolkit.h"

namespace {

std::string signerFixture(const std::string& name) {
  static const std::string dir = makeFixtureDir("signer", "make_signer_fixtures.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name;
}

void trustSignerRoot() {
  X509Manager::getInstance()->addCertFiles({signerFixture("root.cer")},
                                           std::filesystem::path(signerFixture("root.cer")).parent_path());
}

// "valid" or "NOT valid", then the name of each signer.
std::string verdictOf(const std::string& app, const std::string& file) {
  ApiContext ctx(app);
  int rc = QuorvantAPIVerify(ctx, file.c_str(), 0);
  std::string out = rc == 0 ? "valid" : "NOT valid";
  int count = QuorvantAPIGetSignerCount(ctx, file.c_str());
  for (int i = 0; i < count; ++i) {
    std::string name = signerText(ctx, file, i, false);
    out += "|" + (name.empty() ? std::string("<none>") : name);
  }
  return out;
}

// The same from the command-line host's lines for each file.
std::vector<std::string> hostVerdicts(const std::string& output) {
  std::vector<std::string> verdicts;
  std::vector<std::string> names;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // "  signer N: NAME" heads each signer's block, "  result: ..." ends the file.
    size_t at = line.find(": ");
    if (line.rfind("  signer ", 0) == 0 && at != std::string::npos) {
      std::string name = line.substr(at + 2);
      names.push_back(name == "no certificate's key opens the signature" ? std::string("?") : name);
    }
    if (line.rfind("  result: ", 0) == 0) {
      // Verified, or verified locally only (no CRL here): valid.
      std::string v = line.rfind("  result: verified", 0) == 0 ? "valid" : "NOT valid";
      for (const std::string& n : names) v += "|" + (n == "?" || n.empty() ? std::string("<none>") : n);
      verdicts.push_back(v);
      names.clear();
    }
  }
  return verdicts;
}

// The host in a directory whose issuer folder holds the fixture root.
std::string hostTrustingSignerRoot() {
  std::string dir = apiWorkDir() + "/truthhost";
  std::filesystem::create_directories(dir + "/certificates/issuer_certificates");
  std::filesystem::copy_file(signerFixture("root.cer"), dir + "/certificates/issuer_certificates/root.cer",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(std::string(QV_BINARY_DIR) + "/tools/host/quorvant", dir + "/quorvant",
                             std::filesystem::copy_options::overwrite_existing);
  return dir + "/quorvant";
}

std::string hostRun(const std::string& host, const std::vector<std::string>& files) {
  std::string command = "'" + host + "' verify";
  for (const std::string& f : files) command += " '" + f + "'";
  std::string out = apiWorkDir() + "/truthhost.out";
  run(command + " > '" + out + "' 2>&1");
  return readText(out);
}

// The subjects of the result dialog's signer rows for a file.
std::vector<std::string> dialogSigners(const std::string& app, const std::string& file) {
  std::vector<std::string> rows;
  ui::ScriptedDriver driver;
  ui::setDriver(&driver);
  driver.add([&](ui::Handle dialog) {
    if (ui::Window* list = ui::find(ui::findByClass(dialog, "SysListView32", 0)))
      for (const auto& r : list->rows) rows.push_back(r.empty() ? std::string() : utf16ToUtf8(r[0]));
  });
  {
    ApiContext ctx(app);
    QuorvantAPIVerify(ctx, file.c_str(), 1);
  }
  ui::setDriver(nullptr);
  EXPECT_EQ(driver.runs, 1) << file;
  return rows;
}

class SignerTruth : public ::testing::Test {
 protected:
  void SetUp() override {
    app = installationWith("truth", "");
    trustSignerRoot();
  }
  std::string app;
};

}  // namespace

// A certificate with the signer's issuer and serial but another subject
// and key, in front of the real one: the signer shown and exported is the
// one whose key verified, as openssl names it for the untouched file.
TEST_F(SignerTruth, SignerIsTheCertificateWhoseKeyVerified) {
  const std::string forged = signerFixture("forged_front.p7m");
  ByteVec signer = readFixtureFile(signerFixture("signer.cer"));
  EXPECT_EQ(readText(signerFixture("full.subject")), "subject=CN=Erika Signer,O=Truth Test,C=DE\n");
  {
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, forged.c_str(), 0), 0) << ctx.errorMsg();
    ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, forged.c_str()), 1);
    EXPECT_EQ(signerText(ctx, forged, 0, false), "Erika Signer");
    EXPECT_EQ(signerCert(ctx, forged, 0), signer);
  }
  // The signer calls without a verification first answer the same.
  {
    ApiContext ctx(app);
    EXPECT_EQ(signerText(ctx, forged, 0, false), "Erika Signer");
    EXPECT_EQ(signerCert(ctx, forged, 0), signer);
  }
  // Only the forged certificate: nobody is shown as the signer.
  const std::string only = signerFixture("forged_only.p7m");
  {
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, only.c_str(), 0), -1);
    ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, only.c_str()), 1);
    EXPECT_EQ(signerText(ctx, only, 0, false), "");
    EXPECT_TRUE(signerCert(ctx, only, 0).empty());
  }
  ApiContext ctx(app);
  EXPECT_EQ(signerText(ctx, only, 0, false), "");
  // The result dialog's rows name the same signer, and nobody for the forgery.
  EXPECT_EQ(dialogSigners(app, forged), std::vector<std::string>{"Erika Signer"});
  EXPECT_EQ(dialogSigners(app, only), std::vector<std::string>{""});
}

// One table of files verified in three orders in this process, by the host
// with all files in one call in each order, and each in a process of its
// own: the same verdicts and signer names every time.
TEST_F(SignerTruth, VerdictsDoNotDependOnTheFilesVerifiedBefore) {
  struct Case {
    const char* file;
    const char* verdict;
  };
  const Case cases[] = {
      // No signer: the CA and a CRL of it that revokes the signer.
      {"crl_carrier.p7m", "NOT valid"},
      {"full.p7m", "valid|Erika Signer"},
      {"nointer.p7m", "NOT valid|Erika Signer"},  // no path to the root without the CA
      {"nocerts.p7m", "NOT valid"},                // no certificate at all
      {"forged_front.p7m", "valid|Erika Signer"},
      {"forged_only.p7m", "NOT valid|<none>"},
  };
  std::vector<std::string> files;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    files.push_back(signerFixture(c.file));
    expected.push_back(c.verdict);
  }
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::vector<size_t>> orders{order, std::vector<size_t>(order.rbegin(), order.rend()), {4, 0, 5, 2, 1, 3}};
  std::string host = hostTrustingSignerRoot();
  for (const std::vector<size_t>& o : orders) {
    std::vector<std::string> inProcess(files.size());
    std::vector<std::string> ordered;
    for (size_t i : o) {
      inProcess[i] = verdictOf(app, files[i]);
      ordered.push_back(files[i]);
    }
    EXPECT_EQ(inProcess, expected);
    std::vector<std::string> byHost = hostVerdicts(hostRun(host, ordered));
    std::vector<std::string> want;
    for (size_t i : o) want.push_back(expected[i]);
    EXPECT_EQ(byHost, want);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(hostVerdicts(hostRun(host, {files[i]})), std::vector<std::string>{expected[i]});
  }
}

// MD2, MD4 and MD5 document digests are not valid, with and without signed
// attributes; SHA-1 stays accepted. A signing time after the verification
// time is not valid, also where the certificate is valid at that time.
// A signer named by its subjectKeyIdentifier
// (SignerInfo version 3) is found and verified.
TEST_F(SignerTruth, DigestTimeAndKeyIdentifierRules) {
  struct Case {
    const char* file;
    int rc;
    const char* name;
  };
  const Case cases[] = {
      {"md5_attrs.p7m", -1, "Erika Signer"}, {"md5_noattr.p7m", -1, "Erika Signer"},
      {"sha1.p7m", 0, "Erika Signer"},       {"future.p7m", -1, "Erika Signer"},
      {"notyet.p7m", -1, "Notyet Signer"},   {"keyid.p7m", 0, "Erika Signer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = signerFixture(c.file);
    // openssl verifies every one of these signatures.
    EXPECT_TRUE(std::filesystem::exists(signerFixture(std::string(c.file, std::strlen(c.file) - 4) + ".subject")));
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), c.rc) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), c.rc == 0 ? 0 : 5);
    EXPECT_EQ(signerText(ctx, file, 0, false), c.name);
  }
  // Signed now with a signingTime ahead: two minutes are clock skew, ten
  // are a time after the verification.
  for (int minutes : {2, 10}) {
    SCOPED_TRACE(minutes);
    std::string file = apiWorkDir() + "/ahead" + std::to_string(minutes) + ".p7m";
    std::string dir = std::filesystem::path(signerFixture("root.cer")).parent_path().string();
    ASSERT_EQ(run("bash '" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/make_signer_fixtures.sh' --skew '" + dir +
                  "' '" + file + "' " + std::to_string(minutes)),
              0);
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), minutes == 2 ? 0 : -1) << ctx.errorMsg();
  }
}
