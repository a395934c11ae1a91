// Signed PDF files of several revisions checked online: signed by pdfsig with
// users of the peers' CA, whose OCSP address names a real openssl ocsp
// responder (tests/fixtures/revocation_peers.py), one good, one revoked. Each
// signer's own answer is told alike by the host's lines (English and
// German), the C interface's message with its signer getters, and the XML
// documentation's OCSP section of that signer's certificate.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "HostFixtures.h"
#include "certstore/X509Manager.h"
#include "net/NetPeers.h"

namespace {

::testing::Environment* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ocsp"}, "revocation_peers.py"));

std::string peerFile(const std::string& name) { return NetPeers::instance()->text("dir") + "/" + name; }

std::string pageFixture() {
  static const std::string path =
      makeFixtureDir("pdfverdict", "make_pdf_verdict_fixtures.sh", FixtureLocking::LockAndWait) + "/page.pdf";
  return path;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The peers' users in an NSS database of their own, for pdfsig.
std::string signingDatabase() {
  static const std::string nss = [] {
    std::string dir = apiWorkDir() + "/pdfonline_nss";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string steps = "certutil -N -d 'sql:" + dir + "' --empty-password";
    for (const char* user : {"good", "revoked"})
      steps += std::string(" && openssl pkcs12 -export -inkey '") + peerFile(std::string(user) + ".key") + "' -in '" +
               peerFile(std::string(user) + ".pem") + "' -certfile '" + peerFile("ca.pem") + "' -name " + user +
               " -passout pass:x -out '" + dir + "/" + user + ".p12' && pk12util -i '" + dir + "/" + user +
               ".p12' -d 'sql:" + dir + "' -W x >/dev/null";
    EXPECT_EQ(run(steps), 0) << steps;
    return dir;
  }();
  return nss;
}

// page.pdf signed by the users in turn, one revision each.
std::string signedInTurn(const std::string& name, const std::vector<std::string>& users) {
  std::string from = pageFixture(), to;
  for (size_t i = 0; i < users.size(); ++i) {
    to = apiWorkDir() + "/" + name + "_" + std::to_string(i + 1) + ".pdf";
    std::string command = "pdfsig -add-signature -nssdir 'sql:" + signingDatabase() + "' -nick " + users[i] +
                          " -new-signature-field-name Sig" + std::to_string(i + 1) + " '" + from + "' '" + to +
                          "' >/dev/null 2>&1";
    EXPECT_EQ(run(command), 0) << command;
    from = to;
  }
  return to;
}

// The file followed by an incremental update: a new information dictionary.
std::string withUpdate(const std::string& file, const std::string& name) {
  std::string out = apiWorkDir() + "/" + name + ".pdf";
  std::string script = workFile(name + ".py", R"PY(import re, sys
data = open(sys.argv[1], "rb").read()
prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
size = int(re.findall(rb"/Size\s+(\d+)", data)[-1])
root = int(re.findall(rb"/Root\s+(\d+)", data)[-1])
out = bytearray(data if data.endswith(b"\n") else data + b"\n")
at = len(out)
out += b"%d 0 obj\n<< /Title (Nachtrag) >>\nendobj\n" % size
table = len(out)
out += b"xref\n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
    size, at, size + 1, root, prev, table)
open(sys.argv[2], "wb").write(bytes(out))
)PY");
  EXPECT_EQ(run("python3 '" + script + "' '" + file + "' '" + out + "'"), 0);
  return out;
}

// The block of signer number (from 1) in the lines of a verification.
std::string signerBlock(const std::string& text, int number, const char* word = "signer") {
  std::string head = std::string(word) + " " + std::to_string(number) + ": ";
  size_t from = text.find(head);
  if (from == std::string::npos) return std::string();
  size_t to = text.find(std::string(word) + " " + std::to_string(number + 1) + ": ", from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A line of the block that ends with the text given ("verdict: verified" is
// not "verdict: verified locally only").
bool hasLineEndingIn(const std::string& block, const std::string& text) {
  for (size_t at = block.find(text); at != std::string::npos; at = block.find(text, at + 1)) {
    size_t end = at + text.size();
    if (end == block.size() || block[end] == '\n') return true;
  }
  return false;
}

// The serial number of a certificate in DER, in decimal as the documentation
// names it.
std::string serialOf(const ByteVec& der, const std::string& name) {
  std::string path = apiWorkDir() + "/" + name + ".cer";
  writeText(path, std::string(der.begin(), der.end()));
  std::string hex = readCommand("openssl x509 -inform DER -noout -serial -in '" + path + "'");
  size_t at = hex.find('=');
  return at == std::string::npos ? std::string() : std::to_string(std::stoull(hex.substr(at + 1), nullptr, 16));
}

// The OCSP protocol of one certificate in the documentation: the state the
// responder gave for its serial number.
std::string ocspStateOf(const std::string& xml, const std::string& serial) {
  std::string head = "State of requested certificate (serial number:" + serial + ") : ";
  size_t at = xml.find(head);
  if (at == std::string::npos) return std::string();
  at += head.size();
  return xml.substr(at, xml.find_first_of("\r\n", at) - at);
}

// What each form says of one signer.
struct Signer {
  std::string name;
  std::string en, de;  // the start of the host's online line
  std::string verdict;
  std::string ocspState;  // the documentation's state of the certificate
};

// Good for the signer; the trusted root names no responder, nothing is missing.
const Signer kGood = {"Anna Muster", "online check: good", "Online-Prüfung: in Ordnung", "verdict: verified",
                      "valid."};
const Signer kRevoked = {"Rolf Revoked", "online check: revoked on 2026-01-01, 12:00:00 GMT",
                         "Online-Prüfung: gesperrt am 2026-01-01, 12:00:00 GMT", "verdict: NOT valid", "revoced."};

}  // namespace

TEST(PdfOnline, EachRevisionsSignerCarriesItsOwnAnswerInEveryForm) {
  const std::string caCer = apiWorkDir() + "/pdfonline_issuers/ca.cer";
  std::filesystem::create_directories(apiWorkDir() + "/pdfonline_issuers");
  std::filesystem::copy_file(peerFile("ca.der"), caCer, std::filesystem::copy_options::overwrite_existing);
  const std::string host = hostTrusting("pdfonline_host", caCer);
  const std::string app = installationWith("pdfonline_app", "");
  {
    ApiContext startUp(app);
  }
  X509Manager::getInstance()->addCertFiles({caCer}, apiWorkDir() + "/pdfonline_issuers");

  struct Case {
    std::string name;
    std::string file;
    int exit;  // the host's exit status
    std::vector<Signer> signers;  // newest revision first
  };
  const std::string goodThenRevoked = signedInTurn("pdfonline_two", {"good", "revoked"});
  const std::string revokedThenGood = signedInTurn("pdfonline_two_reversed", {"revoked", "good"});
  const std::string one = signedInTurn("pdfonline_one", {"good"});
  const Case cases[] = {
      {"two signatures, the newer revoked", goodThenRevoked, 1, {kRevoked, kGood}},
      {"two signatures, the older revoked", revokedThenGood, 1, {kGood, kRevoked}},
      // Unsigned bytes after the signature: not valid, the signer still answered.
      {"an update after the signature", withUpdate(one, "pdfonline_appended"), 1, {kGood}},
      {"one signature", one, 0, {kGood}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host, --online, in both languages.
    std::string out = apiWorkDir() + "/pdfonline.out";
    int en = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --online --timeout 30 '" + c.file + "' > '" + out +
                 "' 2>&1");
    std::string enText = readText(out);
    int de = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --online --timeout 30 --lang de '" + c.file +
                 "' > '" + out + "' 2>&1");
    std::string deText = readText(out);
    EXPECT_EQ(WEXITSTATUS(en), c.exit) << enText;
    EXPECT_EQ(WEXITSTATUS(de), c.exit) << deText;

    // The C interface with the documentation.
    std::string folder = apiWorkDir() + "/pdfonline_docu";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ApiContext ctx(app, true);
    int extra = -1;
    int verified = QuorvantAPIVerifyDocumentation(ctx, c.file.c_str(), 0, folder.c_str(), &extra);
    EXPECT_EQ(verified == 0, c.exit == 0 || c.exit == 3);
    std::string message = ctx.errorMsg();
    std::string xml;
    for (const std::string& path : xmlFilesBelow(folder)) xml += readText(path);
    ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, c.file.c_str()), static_cast<int>(c.signers.size())) << message;

    for (size_t i = 0; i < c.signers.size(); ++i) {
      const Signer& s = c.signers[i];
      const int number = static_cast<int>(i) + 1;
      SCOPED_TRACE(s.name);
      std::string enBlock = signerBlock(enText, number), deBlock = signerBlock(deText, number, "Signierer");
      std::string cBlock = signerBlock(message, number);
      EXPECT_TRUE(has(enBlock, "signer " + std::to_string(number) + ": " + s.name)) << enText;
      EXPECT_TRUE(has(enBlock, "    " + s.en)) << enText;
      EXPECT_TRUE(hasLineEndingIn(enBlock, "    " + s.verdict)) << enText;
      EXPECT_TRUE(has(deBlock, "    " + s.de)) << deText;
      // The C message holds the host's block; the getters name its signer.
      EXPECT_EQ(signerText(ctx, c.file, static_cast<int>(i), false), s.name);
      EXPECT_TRUE(has(cBlock, "signer " + std::to_string(number) + ": " + s.name)) << message;
      EXPECT_TRUE(has(cBlock, s.en)) << message;
      EXPECT_TRUE(hasLineEndingIn(cBlock, s.verdict)) << message;
      // The documentation holds the responder's answer for this signer's certificate.
      std::string serial = serialOf(signerCert(ctx, c.file, static_cast<int>(i)), "pdfonline_signer");
      ASSERT_FALSE(serial.empty());
      EXPECT_EQ(ocspStateOf(xml, serial), s.ocspState) << serial;
    }
  }
}
