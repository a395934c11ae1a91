// A signed file whose ending names no type is opened by its first bytes:
// PKCS#7 from openssl, a signed PDF and a container from the main
// application, an S/MIME message from openssl, each renamed.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"

namespace {

std::string signedByMain(const std::string& app, const std::string& input, const char* format,
                         const std::string& out) {
  std::string in = workFile("bc_" + input, readText(apiFixture(input)));
  std::filesystem::remove(out);
  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), format, 0), 0) << ctx.errorMsg();
  return out;
}

}  // namespace

TEST(OpenedByContent, SignedFilesUnderForeignEndingsVerify) {
  setenv("QUORVANT_PIN", "1234", 1);
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  std::string pdfApp = mainInstallation("bc_pdf", apiFixture("signer.p12"));
  std::string qvtApp = mainInstallation("bc_qvt", apiFixture("signer.p12"), 11);
  std::string smime = workFile("bc_mail.txt", readText(apiFixture("letter.txt"))) + ".eml";
  ASSERT_EQ(run("openssl smime -sign -in '" + apiWorkDir() + "/bc_mail.txt' -signer '" + apiFixture("signer.pem") +
                "' -inkey '" + apiFixture("signer.key") + "' -out '" + smime + "'"),
            0);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"PKCS#7", opensslSignedLetter("bc_letter.txt")},
      {"signed PDF", signedByMain(pdfApp, "letter.pdf", "pdfs", apiWorkDir() + "/bc_signed.pdf")},
      {"container", signedByMain(qvtApp, "letter.txt", "", apiWorkDir() + "/bc_letter.qvt")},
      {"S/MIME", smime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiContext ctx(installationWith("bc_none", ""));
    ASSERT_EQ(QuorvantAPIVerify(ctx, c.file.c_str(), 0), 0) << ctx.errorMsg();
    std::string renamed = apiWorkDir() + "/bc_renamed.bin";
    writeText(renamed, readText(c.file));
    EXPECT_EQ(QuorvantAPIVerify(ctx, renamed.c_str(), 0), 0) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, renamed.c_str()), 1);
    EXPECT_EQ(signerText(ctx, renamed, 0, false), "Erika Mustermann");
  }
}

// The content overrules an ending that names another kind: a p7m named
// .pdf, a signed PDF named .p7m, a container named .pdf and a PDF named .qvt
// verify as what they are; a DER CRL named .pem is taken as a CRL, a DER
// certificate named .crl is no CRL.
TEST(OpenedByContent, TheContentOverrulesAForeignEnding) {
  setenv("QUORVANT_PIN", "1234", 1);
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  std::string pdfApp = mainInstallation("bc2_pdf", apiFixture("signer.p12"));
  std::string qvtApp = mainInstallation("bc2_qvt", apiFixture("signer.p12"), 11);
  struct Case {
    const char* name;
    std::string file;
    const char* ending;
  };
  const Case cases[] = {
      {"PKCS#7 as PDF", opensslSignedLetter("bc2_letter.txt"), ".pdf"},
      {"PKCS#7 as container", opensslSignedLetter("bc2_letter2.txt"), ".qvt"},
      {"signed PDF as p7m", signedByMain(pdfApp, "letter.pdf", "pdfs", apiWorkDir() + "/bc2_signed.pdf"), ".p7m"},
      {"signed PDF as container", signedByMain(pdfApp, "letter.pdf", "pdfs", apiWorkDir() + "/bc2_signed2.pdf"),
       ".qvt"},
      {"container as PDF", signedByMain(qvtApp, "letter.txt", "", apiWorkDir() + "/bc2_letter.qvt"), ".pdf"},
      {"container as p7s", signedByMain(qvtApp, "letter.txt", "", apiWorkDir() + "/bc2_letter2.qvt"), ".p7s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string renamed = apiWorkDir() + "/bc2_renamed" + c.ending;
    writeText(renamed, readText(c.file));
    ApiContext ctx(installationWith("bc2_none", ""));
    EXPECT_EQ(QuorvantAPIVerify(ctx, renamed.c_str(), 0), 0) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, renamed.c_str()), 1);
    EXPECT_EQ(signerText(ctx, renamed, 0, false), "Erika Mustermann");
  }
  // A CRL and a certificate under each other's endings.
  std::string crlAsPem = apiWorkDir() + "/bc2_root_crl.pem";
  writeText(crlAsPem, readText(apiFixture("root_good.crl")));
  std::string certAsCrl = apiWorkDir() + "/bc2_root.crl";
  writeText(certAsCrl, readText(apiFixture("root.cer")));
  {
    ApiContext ctx(installationWith("bc2_none", ""));
    EXPECT_EQ(QuorvantAPIVerify(ctx, crlAsPem.c_str(), 0), -1);
    std::string message = ctx.errorMsg();
    EXPECT_NE(message.find("the file is a CRL, not a signed document"), std::string::npos) << message;
    EXPECT_NE(message.find("CRL of Quorvant Test Root taken"), std::string::npos) << message;
    EXPECT_EQ(QuorvantAPIVerify(ctx, certAsCrl.c_str(), 0), -1);
    message = ctx.errorMsg();
    EXPECT_EQ(message.find("CRL"), std::string::npos) << message;
    EXPECT_NE(message.find("the file holds no signature"), std::string::npos) << message;
    // Bytes that are no CRL under the CRL ending are no CRL either.
    std::string junkCrl = apiWorkDir() + "/bc2_junk.crl";
    writeText(junkCrl, std::string(300, '\x5a'));
    EXPECT_EQ(QuorvantAPIVerify(ctx, junkCrl.c_str(), 0), -1);
    message = ctx.errorMsg();
    EXPECT_EQ(message.find("is a CRL"), std::string::npos) << message;
    EXPECT_NE(message.find("the file holds no signature"), std::string::npos) << message;
  }
}
