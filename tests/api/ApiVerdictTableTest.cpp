// One table of signed files as p7m (openssl), signed PDF (pdfsig) and
// container (the stand-in main application): valid, tampered, untrusted,
// revoked (an openssl ocsp responder and the CA's CRL), unsigned, expired,
// two signers one bad. Each is verified and documented; the verdict read
// out of every XML file agrees with the verification signer by signer, and
// openssl or pdfsig agree with both.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"
#include "messages/MsgTextData.h"
#include "net/NetPeers.h"

namespace {

::testing::Environment* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ocsp"}, "revocation_peers.py"));

std::string peerFile(const std::string& name) { return NetPeers::instance()->text("dir") + "/" + name; }

std::string tableFile(const std::string& name) { return apiWorkDir() + "/table/" + name; }

// The PDF signed by pdfsig once per key, each in a field of its own, with
// an NSS database made for it.
std::string pdfsigSigned(const std::string& name, const std::vector<SigningKey>& keys) {
  std::string nss = tableFile(name + ".nss");
  std::filesystem::create_directories(nss);
  EXPECT_EQ(run("certutil -N -d 'sql:" + nss + "' --empty-password"), 0);
  std::string in = apiFixture("letter.pdf"), out;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string nick = "key" + std::to_string(i + 1), p12 = nss + "/" + nick + ".p12";
    EXPECT_EQ(run("openssl pkcs12 -export -inkey '" + keys[i].key + "' -in '" + keys[i].pem + "' -name " + nick +
                  " -passout pass:x -out '" + p12 + "' && pk12util -i '" + p12 + "' -d 'sql:" + nss +
                  "' -W x >/dev/null"),
              0);
    out = tableFile(name + (i + 1 < keys.size() ? "_" + std::to_string(i + 1) : "") + ".pdf");
    EXPECT_EQ(run("pdfsig -add-signature -nssdir 'sql:" + nss + "' -nick " + nick + " -new-signature-field-name Sig" +
                  std::to_string(i + 1) + " '" + in + "' '" + out + "' >/dev/null 2>&1"),
              0);
    in = out;
  }
  return out;
}

// The letter in a container, signed through the stand-in with the key's
// software certificate (PIN 1234).
std::string containerSigned(const std::string& name, const std::string& p12) {
  std::string app = mainInstallation("table_app_" + name, p12, 11);
  std::string in = tableFile(name + ".txt"), out = tableFile(name + ".qvt");
  std::filesystem::copy_file(apiFixture("letter.txt"), in, std::filesystem::copy_options::overwrite_existing);
  ApiContext ctx(app, true);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), "", 0), 0) << name << ctx.errorMsg();
  return out;
}

// The item of a p7m file written into a container by the library's
// writer, with its signatures or without.
std::string containerOf(const std::string& p7m, const std::string& name, bool withSignatures) {
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(p7m);
  EXPECT_TRUE(reader.read()) << p7m;
  RefPtr<QvtData> item;
  reader.items.getData(0, item);
  std::string out = tableFile(name);
  VXBCreator creator;
  ByteVec der;
  if (item && creator.save(SecureString(), {}, *item, withSignatures) && creator.getData(der))
    writeText(out, std::string(der.begin(), der.end()));
  return out;
}

// A copy with the first occurrence of the marker's first byte changed.
std::string tampered(const std::string& file, const std::string& marker, const std::string& name) {
  std::string out = withByteChanged(file, marker, tableFile(name));
  EXPECT_FALSE(out.empty()) << file;
  return out;
}

// A signer as a verification states it.
struct SignerVerdict {
  std::string name;
  bool valid = false;  // document, path and revocation
  bool operator==(const SignerVerdict&) const = default;
};
void PrintTo(const SignerVerdict& v, std::ostream* os) { *os << v.name << (v.valid ? ": valid" : ": NOT valid"); }

std::vector<SignerVerdict> sortedByName(std::vector<SignerVerdict> v) {
  std::sort(v.begin(), v.end(), [](const SignerVerdict& a, const SignerVerdict& b) { return a.name < b.name; });
  return v;
}

// The signer blocks of the C interface's message: "signer N: NAME" up to
// its "verdict: ..." line.
std::vector<SignerVerdict> messageSigners(const std::string& message) {
  std::vector<SignerVerdict> out;
  std::regex block("signer [0-9]+: ([^\\n]*)\\n(?:  [^\\n]*\\n)*?  verdict: ([^\\n]*)");
  for (auto it = std::sregex_iterator(message.begin(), message.end(), block); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1].str(), (*it)[2].str() != "NOT valid"});
  return sortedByName(out);
}

// The text of the first element of that name inside text, empty without one.
std::string element(const std::string& text, const std::string& name) {
  size_t open = text.find("<" + name + ">");
  if (open == std::string::npos) return std::string();
  size_t from = open + name.size() + 2, close = text.find("</" + name + ">", from);
  return close == std::string::npos ? std::string() : text.substr(from, close - from);
}

// The signers of a documentation: per signature of its details (from its
// file signature to the next one) the certificate subject, the document
// proof, the result of the path proof and the revocations found.
std::vector<SignerVerdict> documentedSigners(const std::string& xml) {
  std::vector<SignerVerdict> out;
  std::string details = element(xml, "Details");
  std::vector<size_t> starts;
  for (size_t at = details.find("<FileSignature>"); at != std::string::npos; at = details.find("<FileSignature>", at + 1))
    starts.push_back(at);
  for (size_t i = 0; i < starts.size(); ++i) {
    std::string signature =
        details.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos);
    SignerVerdict v;
    std::smatch name;
    std::string subject = element(signature, "VerifyFileWithCertificateSubject");
    if (std::regex_search(subject, name, std::regex("&quot;(.*)&quot;"))) v.name = name[1].str();
    std::string document = element(element(element(signature, "FileSignature"), "Result"), "VerificationResult");
    size_t last = signature.rfind("<ProofResult>");
    std::string proof = element(signature.substr(last == std::string::npos ? signature.size() : last), "ProofResult");
    bool documentOk = document.find("The file has been verified successfully.") != std::string::npos;
    bool pathOk = proof.find("Path verification successfully.") != std::string::npos;
    bool revoked = signature.find("The certificate is revoked") != std::string::npos;
    v.valid = documentOk && pathOk && !revoked;
    out.push_back(v);
  }
  return out;
}

// What pdfsig says of each signature: the common name, and valid when the
// signature verifies and the certificate is trusted (its NSS database
// trusts the two roots).
std::vector<SignerVerdict> pdfsigSigners(const std::string& pdf, const std::string& nss) {
  std::string report = readCommand("pdfsig -nssdir 'sql:" + nss + "' '" + pdf + "' 2>&1");
  std::vector<SignerVerdict> out;
  std::regex signature("Common Name: ([^\\n]*)\\n(?:  - [^\\n]*\\n)*?  - Signature Validation: ([^\\n]*)"
                       "(?:\\n  - Certificate Validation: ([^\\n]*))?");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), signature); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1].str(), (*it)[2].str() == "Signature is Valid." &&
                                        (*it)[3].str().rfind("Certificate is Trusted.", 0) == 0});
  return sortedByName(out);
}

}  // namespace

TEST(ApiVerdictTable, EveryFormAndOutcomeIsDocumentedAsItIsVerifiedSignerBySigner) {
  setenv("QUORVANT_PIN", "1234", 1);
  initMsgMaps(kCatalogEnglish);
  std::filesystem::create_directories(tableFile(""));
  // The test root and the peers' CA are trusted; their CRLs are handed over.
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  X509Manager::getInstance()->addCertFiles({peerFile("ca.der")}, NetPeers::instance()->text("dir"));
  const std::vector<std::string> crls = {apiFixture("root_revoked.crl"), peerFile("ca.crl")};
  // The peers' revoked user: its certificate names the OCSP responder, the
  // CA's CRL lists it.
  const SigningKey revokedKey{peerFile("revoked.pem"), peerFile("revoked.key")};
  std::string revokedP12 = tableFile("revoked.p12");
  ASSERT_EQ(run("openssl pkcs12 -export -inkey '" + revokedKey.key + "' -in '" + revokedKey.pem + "' -certfile '" +
                peerFile("ca.pem") + "' -passout pass:1234 -out '" + revokedP12 + "'"),
            0);
  // pdfsig's judge: a database trusting both roots.
  std::string judge = tableFile("judge.nss");
  std::filesystem::create_directories(judge);
  ASSERT_EQ(run("certutil -N -d 'sql:" + judge + "' --empty-password && certutil -A -d 'sql:" + judge +
                "' -n root -t CT,C,C -i '" + apiFixture("root.pem") + "' && certutil -A -d 'sql:" + judge +
                "' -n ca -t CT,C,C -i '" + peerFile("ca.pem") + "'"),
            0);

  const SignerVerdict erika{"Erika Mustermann", true}, stranger{"Stranger", false}, expired{"Expired Signer", false},
      rolf{"Rolf Revoked", false};
  struct Row {
    std::string name;
    std::string file;
    std::vector<SignerVerdict> signers;  // empty: unsigned
    bool tampered = false;               // the document check fails for every signer
  };
  std::string p7m = opensslSignedBy(tableFile("valid.p7m"), {fixtureKey("signer")});
  std::string pdf = pdfsigSigned("valid", {fixtureKey("signer")});
  std::string qvt = containerSigned("valid", apiFixture("signer.p12"));
  SignerVerdict erikaTampered{"Erika Mustermann", false};
  const std::vector<Row> rows = {
      {"p7m valid", p7m, {erika}},
      {"p7m tampered", tampered(p7m, "this letter", "tampered.p7m"), {erikaTampered}, true},
      {"p7m untrusted", opensslSignedBy(tableFile("untrusted.p7m"), {fixtureKey("stranger")}), {stranger}},
      {"p7m revoked", opensslSignedBy(tableFile("revoked.p7m"), {revokedKey}), {rolf}},
      {"p7m unsigned", apiFixture("letter.txt"), {}},
      {"p7m expired", opensslSignedBy(tableFile("expired.p7m"), {fixtureKey("expired")}), {expired}},
      {"p7m two signers, one bad", opensslSignedBy(tableFile("two.p7m"), {fixtureKey("signer"), fixtureKey("stranger")}),
       {erika, stranger}},
      {"pdf valid", pdf, {erika}},
      {"pdf tampered", tampered(pdf, "Invocation", "tampered.pdf"), {erikaTampered}, true},
      {"pdf untrusted", pdfsigSigned("untrusted", {fixtureKey("stranger")}), {stranger}},
      {"pdf revoked", pdfsigSigned("revoked", {revokedKey}), {rolf}},
      {"pdf unsigned", apiFixture("letter.pdf"), {}},
      {"pdf expired", pdfsigSigned("expired", {fixtureKey("expired")}), {expired}},
      {"pdf two signers, one bad", pdfsigSigned("two", {fixtureKey("signer"), fixtureKey("stranger")}),
       {erika, stranger}},
      {"qvt valid", qvt, {erika}},
      {"qvt tampered", tampered(qvt, "this letter", "tampered.qvt"), {erikaTampered}, true},
      {"qvt untrusted", containerSigned("untrusted", apiFixture("stranger.p12")), {stranger}},
      {"qvt revoked", containerSigned("revoked", revokedP12), {rolf}},
      {"qvt unsigned", containerOf(p7m, "unsigned.qvt", false), {}},
      // The main application signs with a valid certificate only: the
      // expired signer's container is written from openssl's signature.
      {"qvt expired",
       containerOf(opensslSignedBy(tableFile("expired_qvt.p7m"), {fixtureKey("expired")}), "expired.qvt", true),
       {expired}},
      {"qvt two signers, one bad", containerOf(tableFile("two.p7m"), "two.qvt", true), {erika, stranger}},
  };
  std::string app = mainInstallation("table_app", apiFixture("signer.p12"));
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(std::filesystem::exists(row.file)) << row.file;
    const bool valid = !row.signers.empty() &&
                       std::all_of(row.signers.begin(), row.signers.end(), [](const SignerVerdict& s) { return s.valid; });
    // What an independent tool says.
    if (row.file.ends_with(".p7m")) {
      std::string trust = tableFile("trust_" + std::to_string(n) + ".pem");
      run("cat '" + apiFixture("root.pem") + "' '" + peerFile("ca.pem") + "' '" + apiFixture("root_revoked.crl.pem") +
          "' '" + peerFile("ca.crl.pem") + "' > '" + trust + "'");
      EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in '" + row.file + "' -CAfile '" + trust +
                    "' -crl_check -purpose any -out /dev/null 2>/dev/null") == 0,
                valid);
    } else if (row.file.ends_with(".pdf")) {
      EXPECT_EQ(pdfsigSigners(row.file, judge), row.signers);
    }
    // The verification.
    std::string message;
    int verified = 0;
    {
      ApiContext ctx(app, true);
      for (const std::string& crl : crls) QuorvantAPIVerify(ctx, crl.c_str(), 0);
      verified = QuorvantAPIVerify(ctx, row.file.c_str(), 0);
      message = ctx.errorMsg();
    }
    EXPECT_EQ(verified == 0, valid) << message;
    EXPECT_EQ(messageSigners(message), sortedByName(row.signers)) << message;
    if (row.tampered) {
      EXPECT_NE(message.find("document: the document digest does not match"), std::string::npos) << message;
    }
    // The documentation of the same file, read signer by signer.
    std::string folder = tableFile("docu_" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    std::string documentedMessage;
    int result = -1, documented = 0;
    {
      ApiContext ctx(app, true);
      for (const std::string& crl : crls) QuorvantAPIVerify(ctx, crl.c_str(), 0);
      documented = QuorvantAPIVerifyDocumentation(ctx, row.file.c_str(), 0, folder.c_str(), &result);
      documentedMessage = ctx.errorMsg();
    }
    EXPECT_EQ(documented, verified) << documentedMessage;
    EXPECT_EQ(messageSigners(documentedMessage), messageSigners(message)) << documentedMessage;
    std::vector<SignerVerdict> xmlSigners;
    std::vector<std::string> xml = xmlFilesBelow(folder);
    std::string allXml;
    for (const std::string& path : xml) {
      std::string text = readText(path);
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      allXml += text;
      std::vector<SignerVerdict> found = documentedSigners(text);
      xmlSigners.insert(xmlSigners.end(), found.begin(), found.end());
      // Its summary states the verdict of its signers.
      bool notVerified = element(text, "Summary").find("The signature has not been verified successfully.") !=
                         std::string::npos;
      bool allValid = !found.empty() &&
                      std::all_of(found.begin(), found.end(), [](const SignerVerdict& s) { return s.valid; });
      EXPECT_EQ(notVerified, !allValid) << path;
    }
    // The revoked signer: the CRL handed over and the responder both say so.
    if (row.name.ends_with("revoked")) {
      EXPECT_NE(message.find("revocation: revoked on"), std::string::npos) << message;
      EXPECT_NE(allXml.find("(serial number:4098) : revoced."), std::string::npos);
    }
    // An unsigned file may be documented too: not verified, without signers,
    // and no certificate said to be verified.
    if (!row.signers.empty()) {
      EXPECT_FALSE(xml.empty()) << documentedMessage;
    }
    if (row.signers.empty()) {
      EXPECT_EQ(allXml.find("The certificate is verified successfully."), std::string::npos);
    }
    EXPECT_EQ(sortedByName(xmlSigners), sortedByName(row.signers)) << ::testing::PrintToString(xml);
  }
}
