// The command-line host verifies the product's printable-shell PDFs through
// the C interface: the letter read back from the pages' matrix codes is a
// signer of its own beside the PDF's signatures.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "container/PdfShellFixtures.h"

namespace {

// The host trusting the root of the printed letter's signer.
std::string hostTrustingThePrintedRoot() {
  return hostTrusting("shellhost", printedtest::printedFixture("install/certificates/issuer_certificates/root.cer"));
}

}  // namespace

TEST(PdfShellHost, VerifyFindsTheSignerOfTheMatrixCodes) {
  const std::string host = hostTrustingThePrintedRoot();
  const std::string out = apiWorkDir() + "/shellhost.out";
  auto verify = [&](const std::string& file) {
    const int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify '" + printedtest::shell(file) + "' > '" +
                           out + "' 2>&1");
    return WEXITSTATUS(status);
  };
  // The unsigned shell: the letter is the one signer. No CRL of its issuer
  // is at hand: verified locally only.
  EXPECT_EQ(verify("shell.pdf"), 3) << readText(out);
  std::string text = readText(out);
  EXPECT_NE(text.find("signers: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("signer 1: Print Test Signer\n"), std::string::npos) << text;
  EXPECT_NE(text.find("document: ok\n    path: valid\n"), std::string::npos) << text;
  EXPECT_NE(text.find("overall: verified locally only"), std::string::npos) << text;
  // Signed by pdfsig as well: the PDF's signature and the letter's.
  EXPECT_EQ(verify("shell-signed.pdf"), 3) << readText(out);
  text = readText(out);
  EXPECT_NE(text.find("signers: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("signer 2: "), std::string::npos) << text;
  EXPECT_NE(text.find("overall: verified locally only"), std::string::npos) << text;
  // Another producer's PDF with the same pages is an unsigned PDF.
  EXPECT_EQ(verify("shell-foreign.pdf"), 1) << readText(out);
  text = readText(out);
  EXPECT_NE(text.find("signers: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("overall: NOT valid"), std::string::npos) << text;
}
