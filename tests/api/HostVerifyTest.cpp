// The command-line host verifies containers and signed PDFs made by the
// stand-in main application and writes their documentation with --xml.
#include <gtest/gtest.h>

#include "ApiFixtures.h"

namespace {

// The host in an installation directory of its own whose issuer folder holds
// the test root; its registry is the test's.
std::string hostWithTrustedRoot() {
  std::string dir = apiWorkDir() + "/hostapp";
  std::filesystem::create_directories(dir + "/certificates/issuer_certificates");
  std::filesystem::copy_file(apiFixture("root.cer"), dir + "/certificates/issuer_certificates/root.cer",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(std::string(QV_BINARY_DIR) + "/tools/host/quorvant", dir + "/quorvant",
                             std::filesystem::copy_options::overwrite_existing);
  return dir + "/quorvant";
}

std::string signedCopy(const std::string& app, const std::string& input, const char* format, const std::string& out) {
  std::string in = workFile("host_" + input, readText(apiFixture(input)));
  std::filesystem::remove(out);
  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), format, 0), 0) << ctx.errorMsg();
  return out;
}

}  // namespace

TEST(HostVerify, ContainerAndSignedPdfWithTheirDocumentation) {
  setenv("QUORVANT_PIN", "1234", 1);
  std::string qvtApp = mainInstallation("host_qvt", apiFixture("signer.p12"), 11);
  std::string pdfApp = mainInstallation("host_pdf", apiFixture("signer.p12"));
  std::string qvt = signedCopy(qvtApp, "letter.txt", "", apiWorkDir() + "/host_letter.qvt");
  std::string pdf = signedCopy(pdfApp, "letter.pdf", "pdfs", apiWorkDir() + "/host_signed.pdf");
  std::string host = hostWithTrustedRoot();
  std::string xml = apiWorkDir() + "/host_xml";
  std::filesystem::create_directories(xml);
  std::string out = apiWorkDir() + "/host.out";
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --xml '" + xml + "' '" + qvt + "' '" + pdf +
                   "' > '" + out + "' 2>&1");
  std::string text = readText(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("Erika Mustermann"), std::string::npos) << text;
  EXPECT_NE(text.find("overall: valid"), std::string::npos) << text;
  int documents = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(xml))
    documents += e.path().extension() == ".xml" ? 1 : 0;
  EXPECT_EQ(documents, 2);

  // A changed byte in the signed range: not valid, exit status 1.
  std::string bytes = readText(pdf);
  size_t at = bytes.rfind("/M (D:2");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 6] = '3';
  std::string changed = apiWorkDir() + "/host_changed.pdf";
  writeText(changed, bytes);
  status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify '" + changed + "' > '" + out + "' 2>&1");
  EXPECT_EQ(WEXITSTATUS(status), 1) << readText(out);
  EXPECT_NE(readText(out).find("overall: NOT valid"), std::string::npos);
}
