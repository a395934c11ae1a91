// The command-line host verifies files made by openssl and by the stand-in
// main application: per signer the lines of the verdict record, per file the
// outcome, the exit status 0 verified, 1 not valid, 2 error, 3 verified
// locally only; with --xml the documentation it writes states the same.
#include <gtest/gtest.h>

#include "ApiFixtures.h"

namespace {

std::string signedCopy(const std::string& app, const std::string& input, const char* format, const std::string& out) {
  std::string in = workFile("host_" + input, readText(apiFixture(input)));
  std::filesystem::remove(out);
  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), format, 0), 0) << ctx.errorMsg();
  return out;
}

// A p7m with the letter, signed by openssl with each of the named keys.
std::string opensslSigned(const std::string& name, const std::vector<std::string>& signers) {
  std::string out = apiWorkDir() + "/host_" + name + ".p7m";
  std::string command = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                        "' -out '" + out + "'";
  for (const std::string& s : signers)
    command += " -signer '" + apiFixture(s + ".pem") + "' -inkey '" + apiFixture(s + ".key") + "'";
  EXPECT_EQ(run(command + " 2>/dev/null"), 0) << command;
  return out;
}

struct HostRun {
  int exit;
  std::string text;
};

HostRun runHost(const std::string& host, const std::string& args) {
  std::string out = apiWorkDir() + "/host.out";
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + args + " > '" + out + "' 2>&1");
  return {WEXITSTATUS(status), readText(out)};
}

std::vector<std::string> xmlFilesBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().extension() == ".xml") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(HostVerify, EveryOutcomeWithItsReasonAndTheDocumentationAgrees) {
  setenv("QUORVANT_PIN", "1234", 1);
  std::string qvtApp = mainInstallation("host_qvt", apiFixture("signer.p12"), 11);
  std::string pdfApp = mainInstallation("host_pdf", apiFixture("signer.p12"));
  std::string qvt = signedCopy(qvtApp, "letter.txt", "", apiWorkDir() + "/host_letter.qvt");
  std::string pdf = signedCopy(pdfApp, "letter.pdf", "pdfs", apiWorkDir() + "/host_signed.pdf");
  std::string valid = opensslSigned("valid", {"signer"});
  std::string untrusted = opensslSigned("untrusted", {"stranger"});
  std::string revoked = opensslSigned("revoked", {"revoked"});
  std::string expired = opensslSigned("expired", {"expired"});
  std::string two = opensslSigned("two", {"signer", "stranger"});
  std::string tampered = apiWorkDir() + "/host_tampered.p7m";
  {
    std::string bytes = readText(valid);
    size_t at = bytes.find("this letter");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;
    writeText(tampered, bytes);
  }
  std::string plain = workFile("host_plain.txt", "not signed\n");
  std::string good = "--crl '" + apiFixture("root_good.crl") + "' ";
  std::string revocation = "--crl '" + apiFixture("root_revoked.crl") + "' ";
  std::string host = hostTrusting("hostapp", apiFixture("root.cer"));

  struct Case {
    std::string name;
    std::string crl;
    std::string file;
    int exit;
    bool documentOk;  // what the documentation must say of the document
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"valid with CRL", good, valid, 0, true,
       {"signer 1: Erika Mustermann", "document: ok", "path: valid", "revocation: good, not revoked", "result: verified"}},
      {"valid without CRL", "", valid, 3, true,
       {"revocation: unknown, Erika Mustermann: no CRL of the issuer is stored", "result: verified locally only"}},
      {"tampered", good, tampered, 1, false,
       {"document: the document digest does not match", "result: NOT valid - Verify file error."}},
      {"untrusted", good, untrusted, 1, true,
       {"signer 1: Stranger", "path: NOT valid: The root certificate is not a trusted anchor: Stranger"}},
      {"revoked", revocation, revoked, 1, true,
       {"signer 1: Revoked Signer", "revocation: revoked on", "reason keyCompromise", "verdict: NOT valid"}},
      {"expired", good, expired, 1, true, {"signer 1: Expired Signer", "a certificate of the path is not valid at"}},
      {"two signers, one bad", good, two, 1, true,
       {": Stranger\n", "path: NOT valid: The root certificate is not a trusted anchor: Stranger",
        ": Erika Mustermann\n", "revocation: good, not revoked (CRL root_good.crl)\n    verdict: verified\n",
        "result: NOT valid"}},
      {"unsigned", good, plain, 1, false, {"the file holds no signature", "result: NOT valid"}},
      {"container", good, qvt, 0, true, {"signer 1: Erika Mustermann", "(signer's own claim)", "result: verified"}},
      {"signed PDF", good, pdf, 0, true, {"signer 1: Erika Mustermann", "document: ok", "result: verified"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun plainRun = runHost(host, c.crl + "'" + c.file + "'");
    EXPECT_EQ(plainRun.exit, c.exit) << plainRun.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(plainRun.text.find(line), std::string::npos) << line << "\n" << plainRun.text;

    // The documentation of the same run states the same verdict.
    std::string xml = apiWorkDir() + "/host_xml_" + std::to_string(++n);
    std::filesystem::create_directories(xml);
    HostRun documented = runHost(host, "--xml '" + xml + "' " + c.crl + "'" + c.file + "'");
    EXPECT_EQ(documented.exit, c.exit) << documented.text;
    std::vector<std::string> written = xmlFilesBelow(xml);
    ASSERT_FALSE(written.empty()) << documented.text;
    for (const std::string& path : written) {
      std::string text = readText(path);
      EXPECT_EQ(text.find("The document is not modified.") != std::string::npos, c.documentOk) << path;
      bool notVerified = text.find("The signature has not been verified successfully.") != std::string::npos;
      EXPECT_EQ(notVerified, c.exit == 1) << path;
    }
  }

  // An unreadable file is an error; --help names the exit codes.
  HostRun missing = runHost(host, "'" + apiWorkDir() + "/no such file.p7m'");
  EXPECT_EQ(missing.exit, 2) << missing.text;
  HostRun help = runHost(host, "--help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.text.find("Exit status: 0 verified, 1 not valid (any file), 2 error,\n3 verified locally only"),
            std::string::npos)
      << help.text;
}
