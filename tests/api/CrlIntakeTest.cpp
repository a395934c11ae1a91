// A CRL handed over is kept only when its signature verifies with the key of
// an issuer the store knows: an intermediate's CRL whose certificate is only
// inside the signed file, or one signed by another key under the
// intermediate's name, is not kept. The host and the C interface say which,
// and the verdict agrees with openssl's own check of the same chain
// (tests/fixtures/make_crl_intake_chain.sh).
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "messages/MsgTextData.h"

namespace {

std::string chain(const std::string& name) {
  static const std::string dir = makeFixtureDir("crl_intake", "make_crl_intake_chain.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name;
}

struct HostRun {
  int exit;
  std::string text;
};

HostRun runHost(const std::string& host, const std::string& args) {
  std::string out = apiWorkDir() + "/crl_intake_host.out";
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + args + " > '" + out + "' 2>&1");
  return {WEXITSTATUS(status), readText(out)};
}

// openssl's verdict on the signer with the root trusted and these CRLs: 0
// verified, else its error text.
std::string opensslVerdict(const std::vector<std::string>& crls) {
  std::string trust = apiWorkDir() + "/crl_intake_trust.pem";
  std::string command = "cat '" + chain("root.pem") + "'";
  for (const std::string& crl : crls) command += " '" + chain(crl + ".crl.pem") + "'";
  EXPECT_EQ(run(command + " > '" + trust + "'"), 0);
  return readCommand("openssl verify -crl_check_all -CAfile '" + trust + "' -untrusted '" + chain("inter.pem") +
                     "' '" + chain("signer.pem") +
                     "' 2>&1 | grep -o 'certificate revoked\\|OK' | head -1 | tr -d '\\n'");
}

const std::string kNotTakenUnknown =
    "CRL of Intake Intermediate not taken: no certificate of its issuer is known; hand the issuer's certificate over "
    "first";
const std::string kNotTakenForged =
    "CRL of Intake Intermediate not taken: its signature does not verify with the key of its issuer";

}  // namespace

TEST(CrlIntake, TheHostSaysWhetherEachCrlWasTakenAndTheVerdictAgreesWithOpenssl) {
  std::string host = hostTrusting("crl_intake_app", chain("root.cer"));
  auto crl = [](const std::string& name) { return "--crl '" + chain(name + ".crl") + "' "; };
  std::string inter = "--cert '" + chain("inter.cer") + "' ";
  std::string file = "'" + chain("letter.p7m") + "'";
  // PEM files of several: the root's CRL, then the intermediate's; the
  // root's certificate, then the intermediate's.
  std::string crls = apiWorkDir() + "/crl_intake_two.pem";
  std::string certs = apiWorkDir() + "/crl_intake_certs.pem";
  ASSERT_EQ(run("cat '" + chain("root.crl.pem") + "' '" + chain("inter_revoking.crl.pem") + "' > '" + crls + "'"), 0);
  ASSERT_EQ(run("cat '" + chain("root.pem") + "' '" + chain("inter.pem") + "' > '" + certs + "'"), 0);
  struct Case {
    std::string name;
    std::string args;
    int exit;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"intermediate only inside the file",
       crl("root") + crl("inter_revoking") + file,
       3,
       {"root.crl: CRL of Intake Root taken", "inter_revoking.crl: " + kNotTakenUnknown,
        "revocation: unknown, Intake Signer: no CRL of the issuer is stored"},
       {"revoked on"}},
      {"intermediate handed after its CRL",
       crl("root") + crl("inter_revoking") + inter + file,
       3,
       {"inter_revoking.crl: " + kNotTakenUnknown},
       {"revoked on"}},
      {"intermediate handed first, CRL lists the signer",
       inter + crl("root") + crl("inter_revoking") + file,
       1,
       {"inter_revoking.crl: CRL of Intake Intermediate taken", "revocation: revoked on",
        "reason keyCompromise (CRL inter_revoking.crl)", "result: NOT valid"},
       {"not taken"}},
      {"intermediate handed first, CRL does not list the signer",
       inter + crl("root") + crl("inter_clean") + file,
       0,
       {"inter_clean.crl: CRL of Intake Intermediate taken", "revocation: good, not revoked (CRL inter_clean.crl)",
        "result: verified"},
       {"not taken"}},
      {"CRL under the intermediate's name signed by another key",
       inter + crl("root") + crl("inter_forged") + file,
       3,
       {"inter_forged.crl: " + kNotTakenForged, "revocation: unknown"},
       {"revoked on"}},
      // openssl verifies both (below): the algorithm is named, the CRL still not taken.
      {"CRL of the intermediate signed with RSA-SHA3-256",
       inter + crl("root") + crl("inter_sha3") + file,
       3,
       {"inter_sha3.crl: CRL of Intake Intermediate not taken: it is signed with an algorithm that is not supported "
        "(RSA-SHA3-256)",
        "revocation: unknown"},
       {"does not verify"}},
      {"CRL of the intermediate signed with RSA-PSS, German",
       "--lang de " + inter + crl("inter_pss") + file,
       3,
       {"inter_pss.crl: Sperrliste von Intake Intermediate nicht übernommen: sie ist mit einem nicht unterstützten "
        "Algorithmus signiert (RSA-PSS)"},
       {"nicht bestätigen"}},
      {"a PEM file of two CRLs: each taken, with its line",
       inter + "--crl '" + crls + "' " + file,
       1,
       {"crl_intake_two.pem: CRL of Intake Root taken", "crl_intake_two.pem: CRL of Intake Intermediate taken",
        "reason keyCompromise (CRL crl_intake_two.pem)", "result: NOT valid"},
       {"not taken"}},
      {"a PEM file of two certificates: the second handed over too",
       "--cert '" + certs + "' " + crl("root") + crl("inter_revoking") + file,
       1,
       {"inter_revoking.crl: CRL of Intake Intermediate taken", "revocation: revoked on"},
       {"not taken"}},
      {"German",
       "--lang de " + crl("inter_revoking") + file,
       3,
       {"inter_revoking.crl: Sperrliste von Intake Intermediate nicht übernommen: kein Zertifikat ihres Ausstellers "
        "ist bekannt; zuerst das Zertifikat des Ausstellers übergeben"},
       {"not taken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun result = runHost(host, c.args);
    EXPECT_EQ(result.exit, c.exit) << result.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(result.text.find(line), std::string::npos) << line << "\n" << result.text;
    for (const std::string& line : c.absent)
      EXPECT_EQ(result.text.find(line), std::string::npos) << line << "\n" << result.text;
    // A CRL is never said to be handed over: the line says taken or not.
    EXPECT_EQ(result.text.find(".crl: handed over"), std::string::npos) << result.text;
  }
  // openssl judges the same chain so: the signer revoked by the
  // intermediate's CRL, good with the clean one.
  EXPECT_EQ(opensslVerdict({"root", "inter_revoking"}), "certificate revoked");
  EXPECT_EQ(opensslVerdict({"root", "inter_clean"}), "OK");
  for (const char* signedOtherwise : {"inter_sha3", "inter_pss"})
    EXPECT_EQ(readCommand("openssl crl -noout -in '" + chain(std::string(signedOtherwise) + ".crl.pem") + "' -CAfile '" +
                          chain("inter.pem") + "' 2>&1"),
              "verify OK\n")
        << signedOtherwise;
}

// The same through the exported functions in one process: a .crl verified
// hands the CRL to the store, and the message's last line says whether the
// store took it; the store keeps what it took for later files.
TEST(CrlIntake, TheCInterfaceSaysWhetherTheStoreTookTheCrl) {
  initMsgMaps(kCatalogEnglish);
  X509Manager::getInstance()->addCertFiles({chain("root.cer")}, std::filesystem::path(chain("root.cer")).parent_path());
  std::string app = mainInstallation("crl_intake_c", apiFixture("signer.p12"));
  auto lastLine = [](const std::string& text) {
    size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
  };
  auto hand = [&](const std::string& file) {
    ApiContext ctx(app);
    // A CRL or certificate file holds no signature: the call answers -1,
    // and a CRL is said to be one before the line of its intake.
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), -1) << file;
    std::string message = ctx.errorMsg();
    EXPECT_EQ(message.rfind("Verify file error.", 0), 0u) << message;
    if (file.find(".crl") != std::string::npos) {
      EXPECT_NE(message.find("\nthe file is a CRL, not a signed document\n"), std::string::npos) << message;
    }
    return lastLine(message);
  };
  auto verdict = [&](int expected) {
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, chain("letter.p7m").c_str(), 0), expected) << ctx.errorMsg();
    return ctx.errorMsg();
  };
  EXPECT_EQ(hand(chain("root.crl")), "CRL of Intake Root taken");
  EXPECT_EQ(hand(chain("inter_revoking.crl")), kNotTakenUnknown);
  // The intermediate the file brings serves that file only: the CRL handed
  // before it stays out.
  std::string unknown = verdict(0);
  EXPECT_NE(unknown.find("revocation: unknown, Intake Signer: no CRL of the issuer is stored"), std::string::npos)
      << unknown;
  hand(chain("inter.cer"));
  EXPECT_EQ(hand(chain("inter_forged.crl")), kNotTakenForged);
  EXPECT_NE(verdict(0).find("revocation: unknown"), std::string::npos);
  EXPECT_EQ(hand(chain("inter_revoking.crl")), "CRL of Intake Intermediate taken");
  std::string revoked = verdict(-1);
  EXPECT_NE(revoked.find("revocation: revoked on"), std::string::npos) << revoked;
  // Handed again, the stored CRL is the one it is.
  EXPECT_EQ(hand(chain("inter_revoking.crl")), "CRL of Intake Intermediate taken");
  // In PEM armour it is the same CRL, under a PEM name or a CRL name.
  std::string pemNamedCrl = apiWorkDir() + "/crl_intake_pem_text.crl";
  std::filesystem::copy_file(chain("inter_revoking.crl.pem"), pemNamedCrl,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(hand(chain("inter_revoking.crl.pem")), "CRL of Intake Intermediate taken");
  EXPECT_EQ(hand(pemNamedCrl), "CRL of Intake Intermediate taken");
}
