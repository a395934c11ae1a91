// The whole protocol creation against an openssl ocsp responder: the
// protocol directory with its certificate and answer files, checked with
// openssl, and the XML documentation, checked with xmllint and python3.
#include <ctime>

#include "certstore/X509Manager.h"
#include "net/NetPeers.h"
#include "report/ProtocolTestSupport.h"
#include "report/XmlTestSupport.h"
#include "report/doc/QvtCreateVerificationProtocollFz.h"

namespace {

::testing::Environment* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ocsp"}, "revocation_peers.py"));

// Call this only from a running test: gtest sets up global environments after static
// initialisation and before the first test.
NetPeers& peers() { return *NetPeers::instance(); }

std::string peerDir() { return peers().text("dir"); }

// EXPECT is used because gtest's ASSERT macros need a void function. A fixture that fails to load
// therefore marks the test as failed, but the unusable certificate is still returned and the test
// goes on.
X509Certificate peerCert(const std::string& name) {
  X509Certificate c;
  EXPECT_TRUE(c.init(peers().fixture(name + ".der"), false) && c.valid) << name;
  return c;
}

// The owner's dialogs, scripted: every question is declined.
class DecliningGui : public LogicGuiIfc {
 public:
  // Returning false leaves the output parameter untouched, so the target directory has to come
  // from the directory option.
  bool askSaveFileName(const UniString&, UniString&) override { return false; }
  void showInfo(const std::u16string&) override {}
  void showWarning(const std::u16string&) override {}
  bool askServerAddress(std::string&, int&, bool&) override { return false; }
};

// Gives UTC in the form YYYYMMDDHHMMSSZ, one minute ahead of the clock. The 15 characters and the
// terminator fit the buffer of 32.
std::string asn1Now() {
  std::time_t now = std::time(nullptr) + 60;
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", std::gmtime(&now));
  return text;
}

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
// which shows up only in the caller's later checks.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CreationRun {
  bool created = false;
  ProtocollResult result{true, true};
  UniString xmlPath;
  std::string directory;
};

// Runs one creation for the given signers and hands back its outcome and paths. The list must not
// be empty, because the first name labels the directory and the export file.
CreationRun createFor(const std::vector<std::string>& leaves, int32_t language) {
  initMsgMaps(language);
  RefPtr<CertEntry> anchor;
  // The signers below carry only their own certificates, so the CA is registered with the shared
  // manager before the creation starts.
  X509Manager::getInstance()->getOrCreateEntry(anchor, peerCert("ca"), false, false);
  CreationRun run;
  const std::string& leaf = leaves.front();
  // The number of signers is part of the name because two tests start with "good" in English: one
  // gets creation_good_1_ and the other creation_good_4_, each followed by the language number, so
  // their files do not mix.
  run.directory = workDirectory("creation_" + leaf + "_" + std::to_string(leaves.size()) + "_" + std::to_string(language));
  StubProtocolItem item;
  item.exportPath = UniString(run.directory + "in/" + leaf + ".p7m");
  std::string mkdir = "mkdir -p '" + run.directory + "in'";
  (void)std::system(mkdir.c_str());
  // Two bytes are enough as content, since the signers are handed over through the item. The "in"
  // directory must exist by now.
  writeFile(ByteVec{1, 2}, item.exportPath.toString());
  for (const std::string& name : leaves) {
    StubProtocolItem::Signer s;
    s.cert = peerCert(name);
    s.signingTime = asn1Now();
    item.signers.push_back(s);
  }
  // This is the path the tests look under later, so "protocol" here and "protocol/" there must
  // stay in step.
  ProtocolDirectoryOption option;
  option.set = true;
  option.directory = UniString(run.directory + "protocol");
  // These locals are passed on by address, so they must live until create returns.
  ServerParams server;
  ProxyParams proxy;
  OcspAddress address(server, proxy);
  DecliningGui gui;
  ProtocolCreationParams params;
  params.item = &item;
  params.directoryOption = &option;
  params.gui = &gui;
  params.ocspAddress = &address;
  params.serverSettings = &server;
  params.proxySettings = &proxy;
  QvtCreateVerificationProtocollFz creator;
  run.created = creator.create(&params, &run.result, run.xmlPath, false);
  // The message maps outlast this call. Going back to English keeps a German run from changing the
  // texts of a later test.
  initMsgMaps(kCatalogEnglish);
  return run;
}

// openssl decodes the file and encodes it again, then cmp compares the result with the fixture
// byte by byte. The && chain makes a parse error count as a difference. The re-encoded copy stays
// beside the original with the suffix .openssl.
bool sameDer(const std::string& path, const std::string& fixture) {
  std::string command = "openssl x509 -inform DER -in '" + path + "' -outform DER -out '" + path +
                        ".openssl' 2>/dev/null && cmp -s '" + path + ".openssl' '" + peerDir() + "/" + fixture + "'";
  return std::system(command.c_str()) == 0;
}

// Standard error is merged in because openssl prints its verification result there, while the
// response text goes to standard output.
std::string ocspCheck(const std::string& path) {
  std::string command = "openssl ocsp -respin '" + path + "' -CAfile '" + peerDir() + "/ca.pem' -resp_text 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The marker ends up in the failure messages of the callers, which print the whole text. If
    // popen fails, the text stays empty and their searches find nothing.
    if (pclose(pipe) != 0) out += "\nEXIT FAILED";
  }
  return out;
}

class ProtocolCreation : public ::testing::Test {
 protected:
  XmlTreeScope scope_;
};

TEST_F(ProtocolCreation, GoodSignerWithItsFilesAndDocumentation) {
  CreationRun run = createFor({"good"}, kCatalogEnglish);
  ASSERT_TRUE(run.created);
  std::string protocol = run.directory + "protocol/";
  EXPECT_EQ(run.xmlPath.toString(), protocol + "verified.txt.xml");
  // The signer and its root checked; the root names no responder, so the
  // online check cannot decide the whole path.
  EXPECT_EQ(run.result.verdict, 2);
  // ASSERT stops the test here, before element 0 of an empty list could be read.
  ASSERT_EQ(run.result.certCheckFlags.size(), 1u);
  EXPECT_TRUE(run.result.certCheckFlags[0].certGood);
  EXPECT_TRUE(run.result.certCheckFlags[0].onlineValid);
  EXPECT_FALSE(run.result.certCheckFlags[0].responderUnverified);
  X509Certificate good = peerCert("good");
  // Signer, CA and the responder's certificate are all expected, each under the name that
  // certificateFileName derives from the certificate itself.
  for (const auto& [name, fixture] : std::vector<std::pair<std::string, std::string>>{
           {"good", "good.der"}, {"ca", "ca.der"}, {"rsp", "rsp.der"}}) {
    std::string path = protocol + certificateFileName(peerCert(name), "cer").toString();
    ASSERT_TRUE(fileExists(path)) << path;
    EXPECT_TRUE(sameDer(path, fixture)) << path;
  }
  // The answer is filed under the signer's name, with "ocsp" in place of "cer".
  std::string answer = protocol + certificateFileName(good, "ocsp").toString();
  ASSERT_TRUE(fileExists(answer));
  std::string checked = ocspCheck(answer);
  EXPECT_NE(checked.find("Response verify OK"), std::string::npos) << checked;
  EXPECT_NE(checked.find("Cert Status: good"), std::string::npos) << checked;
  std::string xml = readText(run.xmlPath.toString());
  ASSERT_TRUE(xmllintAccepts(xml, "creation_good.xml"));
  std::string paths = elementPaths(xml, "creation_good_paths.xml");
  // A tab separates the element path from its text. The expected text stops after the host, so the
  // rest of the address may vary.
  EXPECT_NE(paths.find("/VerificationDocumentation/Details/Signature/CertificatePath/SignatureCertificate/OCSP/"
                       "OCSPProtocoll8\tOCSP responder address: http://127.0.0.1"),
            std::string::npos)
      << paths;
  // The OCSP section holds a certificate path of its own, nested inside the signer's.
  EXPECT_NE(paths.find("SignatureCertificate/OCSP/CertificatePath/SignatureCertificate/CertificateContent/Subject\t"),
            std::string::npos);
  EXPECT_NE(paths.find("Anna Muster"), std::string::npos);
  EXPECT_NE(paths.find("/VerificationDocumentation/Summary/VerificationResult\t"), std::string::npos);
}

TEST_F(ProtocolCreation, RevokedSignerInGerman) {
  CreationRun run = createFor({"revoked"}, kCatalogGerman);
  ASSERT_TRUE(run.created);
  // Revoked on 1 January 2026, signed now: invalid.
  EXPECT_EQ(run.result.verdict, 1);
  ASSERT_EQ(run.result.certCheckFlags.size(), 1u);
  // Both flags together show that an answer arrived and was negative, as opposed to no answer at
  // all.
  EXPECT_TRUE(run.result.certCheckFlags[0].hasRevocationTime);
  EXPECT_FALSE(run.result.certCheckFlags[0].onlineValid);
  std::string answer =
      run.directory + "protocol/" + certificateFileName(peerCert("revoked"), "ocsp").toString();
  std::string checked = ocspCheck(answer);
  EXPECT_NE(checked.find("Response verify OK"), std::string::npos) << checked;
  EXPECT_NE(checked.find("Cert Status: revoked"), std::string::npos) << checked;
  std::string xml = readText(run.xmlPath.toString());
  ASSERT_TRUE(xmllintAccepts(xml, "creation_revoked.xml"));
  std::string paths = elementPaths(xml, "creation_revoked_paths.xml");
  // Position 0 means the German root element comes first, and the tab directly after it rules out
  // a longer name. The element names therefore follow the language too, not just the texts.
  EXPECT_EQ(paths.find("/Pruefdokumentation\t"), 0u) << paths;
  EXPECT_NE(paths.find("/Pruefdokumentation/Details/Signatur/Zertifikatspfad/Signaturzertifikat/OCSP/"),
            std::string::npos);
  EXPECT_NE(paths.find("Rolf Revoked"), std::string::npos);
}

// Four signers of one CA, each checked online with its CA: every signer's
// section holds the answer about its own certificate, its CA's section the
// CA's (which names no responder).
TEST_F(ProtocolCreation, FourSignersEachWithItsOwnOnlineSections) {
  const std::vector<std::string> leaves = {"good", "revoked", "highbit", "unknown"};
  CreationRun run = createFor(leaves, kCatalogEnglish);
  ASSERT_TRUE(run.created);
  ASSERT_EQ(run.result.certCheckFlags.size(), 4u);
  std::string xml = readText(run.xmlPath.toString());
  ASSERT_TRUE(xmllintAccepts(xml, "creation_four.xml"));
  std::vector<std::string> blocks;
  // The closing bracket in the search text keeps <SignatureCertificate> from matching. Each block
  // runs to the next signature and the last one to the end of the document. With no match the loop
  // is skipped and the count check below fails.
  for (size_t at = xml.find("<Signature>"); at != std::string::npos;) {
    size_t next = xml.find("<Signature>", at + 1);
    blocks.push_back(xml.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(blocks.size(), leaves.size()) << xml;
  // Blocks and names are paired by index, so the sections must appear in the order of the signers.
  for (size_t i = 0; i < leaves.size(); ++i) {
    SCOPED_TRACE(leaves[i]);
    const std::string& block = blocks[i];
    // The first OCSP element is taken as the signer's and the second as the CA's. If the first is
    // missing, own + 1 wraps to 0 and the second search fails as well, which the assertions catch
    // before substr is used.
    size_t own = block.find("<OCSP>"), ca = block.find("<OCSP>", own + 1);
    ASSERT_NE(own, std::string::npos) << block;
    ASSERT_NE(ca, std::string::npos) << block;
    std::string signerSection = block.substr(own, ca - own), caSection = block.substr(ca);
    // The answer about the signer's serial, as openssl's responder gave it.
    std::string serial = "number:" + peerCert(leaves[i]).serialNumber + ")";
    EXPECT_NE(signerSection.find("OCSP responder address: http://127.0.0.1"), std::string::npos) << signerSection;
    EXPECT_NE(signerSection.find(serial), std::string::npos) << serial << "\n" << signerSection;
    EXPECT_EQ(signerSection.find("No OCSP address available."), std::string::npos) << signerSection;
    // The two sections are checked for opposite texts, so an answer filed under the wrong
    // certificate fails on either side.
    EXPECT_NE(caSection.find("No OCSP address available."), std::string::npos) << caSection;
    EXPECT_EQ(caSection.find("OCSP responder address"), std::string::npos) << caSection;
  }
}

TEST_F(ProtocolCreation, UnwritableDirectoryIsReported) {
  initMsgMaps(kCatalogEnglish);
  std::string dir = workDirectory("creation_blocked");
  // A regular file stands where the target path needs a directory, so "file/below" cannot be
  // created whatever rights the test runs with. Removing write permission would not stop root.
  writeFile(ByteVec{1}, dir + "file");
  StubProtocolItem item;
  item.exportPath = UniString(dir + "file");
  StubProtocolItem::Signer s;
  s.cert = peerCert("good");
  item.signers = {s};
  ProtocolDirectoryOption option{true, UniString(dir + "file/below")};
  ServerParams server;
  ProxyParams proxy;
  OcspAddress address(server, proxy);
  ProtocolCreationParams params;
  params.item = &item;
  params.directoryOption = &option;
  params.ocspAddress = &address;
  params.serverSettings = &server;
  params.proxySettings = &proxy;
  ProtocollResult result(true, true);
  UniString xml;
  QvtCreateVerificationProtocollFz creator;
  // Only the return value is checked; the contents of result and xml after a failure are left
  // open.
  EXPECT_FALSE(creator.create(&params, &result, xml, false));
}

}  // namespace
