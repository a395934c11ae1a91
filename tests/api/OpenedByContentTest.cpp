// A signed file whose ending names no type is opened by its first bytes:
// PKCS#7 from openssl, a signed PDF and a container from the main
// application, an S/MIME message from openssl, a printout's DIC and print
// files, each renamed.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "container/PrintedFixtures.h"
#include "container/SmimeMessage.h"

namespace {

std::string signedByMain(const std::string& app, const std::string& input, const char* format,
                         const std::string& out) {
  std::string in = workFile("bc_" + input, readText(apiFixture(input)));
  std::filesystem::remove(out);
  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), format, 0), 0) << ctx.errorMsg();
  return out;
}

// The test letter signed as a message by openssl (options such as -binary
// or -nodetach), written to the work folder under `name`; the fixture's
// root is trusted. Empty when openssl fails.
std::string opensslMessage(const std::string& name, const std::string& options) {
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  std::string text = workFile("om_mail.txt", "First line\nsecond line\n\nlast line\n");
  std::string out = apiWorkDir() + "/" + name;
  bool signedOk = run("openssl smime -sign " + options + " -in '" + text + "' -out '" + out + "' -signer '" +
                      apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'") == 0;
  return signedOk ? out : std::string();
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

// A clear-signed message is signed in its canonical form, CR LF line ends;
// a mail store may keep it with LF. Signed as binary, the part's own bytes
// are signed. The text forms verify as openssl tells them (it misreads its
// own binary form with LF, so those rows are ours); a change never does.
TEST(OpenedByContent, AClearSignedMessageVerifiesWhateverLineEndsItIsStoredWith) {
  std::string canonical = opensslMessage("le_canonical.eml", "");
  std::string binary = opensslMessage("le_binary.eml", "-binary");
  ASSERT_FALSE(canonical.empty() || binary.empty());
  auto stored = [](const std::string& from, const std::string& name, const std::string& filter) {
    std::string out = apiWorkDir() + "/" + name;
    EXPECT_EQ(run(filter + " < '" + from + "' > '" + out + "'"), 0);
    return out;
  };
  struct Case {
    const char* name;
    std::string file;
    bool askOpenssl;
    bool valid;
  };
  const Case cases[] = {
      {"as openssl wrote it", canonical, true, true},
      {"stored with LF", stored(canonical, "le_lf.eml", "tr -d '\\r'"), true, true},
      {"stored with LF, a word changed", stored(canonical, "le_changed.eml", "tr -d '\\r' | sed 's/second/Second/'"),
       true, false},
      {"signed as binary, LF", binary, false, true},
      {"signed as binary, then CR LF", stored(binary, "le_binary_crlf.eml", "sed 's/$/\\r/'"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.askOpenssl) {
      ASSERT_EQ(run("openssl smime -verify -noverify -in '" + c.file + "' -out /dev/null 2>/dev/null") == 0, c.valid);
    }
    ApiContext ctx(installationWith("le_none", ""));
    int result = QuorvantAPIVerify(ctx, c.file.c_str(), 0);
    if (c.valid) {
      EXPECT_EQ(result, 0) << ctx.errorMsg();
    } else {
      EXPECT_NE(result, 0);
      EXPECT_NE(ctx.errorMsg().find("the document digest does not match"), std::string::npos) << ctx.errorMsg();
    }
  }
}

// A message is not read whole unless its headers name a signature: headers
// that go on past the first bytes looked at are followed to their end, so a
// message behind a long trail of Received lines verifies as openssl tells it,
// also under a name of another kind (.txt).
TEST(OpenedByContent, AMessageVerifiesWhereverItsHeaderBlockEnds) {
  std::string clear = opensslMessage("lh_clear.eml", "");
  std::string opaque = opensslMessage("lh_opaque.eml", "-nodetach");
  ASSERT_FALSE(clear.empty() || opaque.empty());
  // Header lines before the message, so that the line feed that begins the
  // empty line after its headers stands at `at`.
  auto behind = [](const std::string& from, const std::string& name, size_t at) {
    std::string message = readText(from);
    size_t first = message.find('\n');
    std::string eol = first > 0 && message[first - 1] == '\r' ? "\r\n" : "\n";
    size_t own = message.find("\n" + eol);
    EXPECT_NE(own, std::string::npos);
    if (own == std::string::npos) return from;
    std::string lines;
    for (int i = 0; lines.size() + own + 200 < at; ++i)
      lines += "Received: from relay" + std::to_string(i) + ".example.org by mx.example.org" + eol;
    std::string pad = "X-Pad: ";
    pad += std::string(at - own - lines.size() - pad.size() - eol.size(), 'p') + eol;
    std::string out = apiWorkDir() + "/" + name;
    writeText(out, lines + pad + message);
    EXPECT_EQ(readText(out).find("\n" + eol), at);
    return out;
  };
  const size_t head = kSmimeHeadBytes;
  std::string endless = apiWorkDir() + "/lh_endless.eml";
  {
    std::string lines;
    for (int i = 0; lines.size() < 3 * head; ++i) lines += "Received: from relay" + std::to_string(i) + "\r\n";
    writeText(endless, lines);
  }
  struct Case {
    const char* name;
    std::string file;
    bool valid;
  };
  const Case cases[] = {
      {"82 KB of headers, clear-signed", behind(clear, "lh_long_clear.eml", 82000), true},
      {"82 KB of headers, opaque", behind(opaque, "lh_long_opaque.eml", 82000), true},
      {"the empty line ends within the first bytes", behind(clear, "lh_edge_in.eml", head - 3), true},
      {"the empty line ends past them", behind(clear, "lh_edge_past.eml", head - 2), true},
      {"the empty line begins past them", behind(clear, "lh_edge_after.eml", head), true},
      {"headers without an end", endless, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run("openssl smime -verify -noverify -in '" + c.file + "' -out /dev/null 2>/dev/null") == 0, c.valid);
    ApiContext ctx(installationWith("lh_none", ""));
    int result = QuorvantAPIVerify(ctx, c.file.c_str(), 0);
    if (c.valid) {
      EXPECT_EQ(result, 0) << ctx.errorMsg();
    } else {
      EXPECT_NE(result, 0);
      EXPECT_NE(ctx.errorMsg().find("the file holds no signature"), std::string::npos) << ctx.errorMsg();
    }
    // Saved under a name of another kind, the message verifies alike.
    std::string renamed = apiWorkDir() + "/lh_saved.txt";
    std::filesystem::copy_file(c.file, renamed, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(QuorvantAPIVerify(ctx, renamed.c_str(), 0) == 0, c.valid) << ctx.errorMsg();
    if (c.valid) {
      EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, renamed.c_str()), 1);
    }
  }
  // The signed part after the long headers is the one checked.
  std::string changed = apiWorkDir() + "/lh_changed.eml";
  ASSERT_EQ(run("sed 's/second line/Second line/' '" + behind(clear, "lh_long.eml", 82000) + "' > '" + changed + "'"),
            0);
  ApiContext ctx(installationWith("lh_none", ""));
  EXPECT_NE(QuorvantAPIVerify(ctx, changed.c_str(), 0), 0);
  EXPECT_NE(ctx.errorMsg().find("the document digest does not match"), std::string::npos) << ctx.errorMsg();
}

// A printout's DIC file and print file are read by their first bytes too:
// under an ending of another kind or none, each lists the signer its codes
// carry, as under its own.
TEST(OpenedByContent, PrintoutsUnderForeignEndingsAreRead) {
  using printedtest::printedFixture;
  for (const char* name : {"doc.dic", "doc.pcl"}) {
    const std::string own = printedFixture(name);
    ApiContext ctx(installationWith("bc_printed_none", ""));
    ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, own.c_str()), 1) << name << ": " << ctx.errorMsg();
    const std::string signer = signerText(ctx, own, 0, false);
    for (const char* ending : {".bin", ".txt", ".p7m", ""}) {
      SCOPED_TRACE(std::string(name) + " as " + ending);
      std::string renamed = apiWorkDir() + "/bc_printed_" + std::string(name).substr(4) + ending;
      std::filesystem::copy_file(own, renamed, std::filesystem::copy_options::overwrite_existing);
      EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, renamed.c_str()), 1) << ctx.errorMsg();
      EXPECT_EQ(signerText(ctx, renamed, 0, false), signer);
    }
  }
}
