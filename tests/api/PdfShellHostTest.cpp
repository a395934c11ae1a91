// The command-line host verifies the product's printable-shell PDFs through
// the C interface: the letter read back from the pages' matrix codes is a
// signer of its own beside the PDF's signatures.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "container/PdfShellFixtures.h"

namespace {

// The host in a directory of its own whose issuer folder holds the root of
// the printed letter's signer.
std::string hostTrustingThePrintedRoot() {
  const std::string dir = apiWorkDir() + "/shellhost";
  std::filesystem::create_directories(dir + "/certificates/issuer_certificates");
  std::filesystem::copy_file(printedtest::printedFixture("install/certificates/issuer_certificates/root.cer"),
                             dir + "/certificates/issuer_certificates/root.cer",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(std::string(QV_BINARY_DIR) + "/tools/host/quorvant", dir + "/quorvant",
                             std::filesystem::copy_options::overwrite_existing);
  return dir + "/quorvant";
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
  // The unsigned shell: the letter is the one signer.
  EXPECT_EQ(verify("shell.pdf"), 0) << readText(out);
  std::string text = readText(out);
  EXPECT_NE(text.find("signers: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name: Print Test Signer"), std::string::npos) << text;
  EXPECT_NE(text.find("overall: valid"), std::string::npos) << text;
  // Signed by pdfsig as well: the PDF's signature and the letter's.
  EXPECT_EQ(verify("shell-signed.pdf"), 0) << readText(out);
  text = readText(out);
  EXPECT_NE(text.find("signers: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("overall: valid"), std::string::npos) << text;
  // Another producer's PDF with the same pages is an unsigned PDF.
  EXPECT_EQ(verify("shell-foreign.pdf"), 1) << readText(out);
  text = readText(out);
  EXPECT_NE(text.find("signers: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("overall: NOT valid"), std::string::npos) << text;
}
