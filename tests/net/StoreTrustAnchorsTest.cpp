// The certificate store's trust-anchor answer for the CA directory-service
// client: status replies of tests/fixtures/revocation_peers.py and replies
// signed here with the fixture's keys, judged through StoreTrustAnchors
// with the fixture CA installed (or not) in the real store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "NetPeers.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "net/StoreTrustAnchors.h"
#include "net/TCVelmoraIfc.h"

namespace {

ByteVec readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixturePath(const std::string& name) { return peers().text("dir") + "/" + name; }

ByteVec fixtureBytes(const std::string& name) { return readFile(fixturePath(name)); }

X509Certificate parsed(const ByteVec& der) {
  X509Certificate c;
  EXPECT_TRUE(c.init(der, false) && c.valid);
  return c;
}

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Each case starts and ends with an empty store: nothing installed, nothing cached.
class StoreTrustAnchorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    X509Manager::releaseInstance();
    dir = std::filesystem::temp_directory_path() / ("qv-tanchor-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(X509Manager::getInstance()->installedCount(), 0);
    ASSERT_EQ(X509Manager::getInstance()->cacheCount(), 0);
  }
  void TearDown() override {
    X509Manager::releaseInstance();
    std::filesystem::remove_all(dir);
  }

  // The fixture CA as a trust anchor (installed list).
  void installCa() {
    RefPtr<CertEntry> entry;
    ASSERT_TRUE(X509Manager::getInstance()->addCert(parsed(fixtureBytes("ca.der")), entry, false));
    ASSERT_TRUE(X509Manager::getInstance()->isTrustAnchor(entry.get()));
  }

  // A status reply over the text, its MIC made by openssl with the key.
  TCStatusResponse signedReply(const std::string& keyPath, const ByteVec& originator) {
    TCStatusResponse status;
    status.text = "Certificate status: valid\r\nQuery: test\r\n";
    status.textBytes.assign(status.text.begin(), status.text.end());
    std::string textFile = (dir / "text").string();
    std::string micFile = (dir / "mic").string();
    std::ofstream(textFile, std::ios::binary) << status.text;
    EXPECT_TRUE(shell("openssl dgst -sha256 -sign '" + keyPath + "' -out '" + micFile + "' '" + textFile + "'"));
    status.mic = readFile(micFile);
    status.micInfo = "RSA-SHA256,RSA,\r\n";
    status.originatorCertificate = originator;
    return status;
  }

  // The status reply of the fixture server for the serial (01: signed by the rogue key, else by the CA).
  TCStatusResponse served(const std::string& serial) {
    TCVelmoraIfc ifc("127.0.0.1", peers().port("http"), 1, 2, 3);
    ifc.setTimeouts(2000, 2000, 4000);
    TCStatusResponse status;
    EXPECT_TRUE(ifc.getTCCertStatus(serial, "/C=DE/O=Example CA/CN=Example CA"));
    EXPECT_TRUE(ifc.getCertStatusResponse(status));
    return status;
  }

  // A certificate for rsp.key issued by the fixture CA, valid from 2020 to 2021.
  ByteVec expiredSigner() {
    std::string d = dir.string();
    std::ofstream(d + "/index.txt").flush();
    std::ofstream(d + "/serial") << "3001\n";
    std::ofstream(d + "/ca.cnf") << "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\nCN = unused\n"
                                    "[ ca ]\ndefault_ca = own\n[ own ]\ndatabase = "
                                 << d << "/index.txt\nnew_certs_dir = " << d << "\nserial = " << d
                                 << "/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                    "x509_extensions = ee\n[ any ]\ncommonName = supplied\n"
                                    "countryName = optional\norganizationName = optional\n"
                                    "[ ee ]\nbasicConstraints = CA:FALSE\n"
                                    "keyUsage = critical, digitalSignature\n";
    EXPECT_TRUE(shell("openssl req -new -config '" + d + "/ca.cnf' -key '" + fixturePath("rsp.key") + "' -subj " +
                      "'/C=DE/O=Example CA/CN=Expired Responder' -out '" + d + "/old.csr'"));
    EXPECT_TRUE(shell("openssl ca -batch -notext -preserveDN -config '" + d + "/ca.cnf' -cert '" +
                      fixturePath("ca.pem") + "' -keyfile '" + fixturePath("ca.key") + "' -in '" + d +
                      "/old.csr' -out '" + d + "/old.pem' -startdate 20200101000000Z -enddate 20210101000000Z"));
    EXPECT_TRUE(shell("openssl x509 -in '" + d + "/old.pem' -outform DER -out '" + d + "/old.der'"));
    return readFile(d + "/old.der");
  }

  std::filesystem::path dir;
};

TEST_F(StoreTrustAnchorsTest, SignerIssuedByTheInstalledCaIsBelieved) {
  installCa();
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  StoreTrustAnchors anchors;
  TCStatusResponse status = signedReply(fixturePath("rsp.key"), fixtureBytes("rsp.der"));
  EXPECT_TRUE(ifc.verifyCertStatusResponse(status, anchors));
  // The signer went into the cache, and its path ends in the anchor.
  RefPtr<CertEntry> entry;
  ASSERT_TRUE(X509Manager::getInstance()->lookupEntry(entry, parsed(fixtureBytes("rsp.der")), true, false));
  CertEntryPath path;
  entry->getCertPath(path);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0]->der(), fixtureBytes("ca.der"));
  // A valid signer does not make a tampered text believable.
  TCStatusResponse tampered = status;
  tampered.textBytes.back() ^= 1;
  EXPECT_FALSE(ifc.verifyCertStatusResponse(tampered, anchors));
}

TEST_F(StoreTrustAnchorsTest, SameSignerWithoutAnInstalledAnchorIsNotBelieved) {
  // The CA is known to the store, but only from the cache: no anchor.
  X509Manager::getInstance()->addCertToCache(parsed(fixtureBytes("ca.der")));
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  StoreTrustAnchors anchors;
  EXPECT_FALSE(ifc.verifyCertStatusResponse(signedReply(fixturePath("rsp.key"), fixtureBytes("rsp.der")), anchors));
  EXPECT_FALSE(anchors.leadsToTrustAnchor(parsed(fixtureBytes("ca.der"))));
  // Once the CA is installed the same signer counts.
  installCa();
  EXPECT_TRUE(ifc.verifyCertStatusResponse(signedReply(fixturePath("rsp.key"), fixtureBytes("rsp.der")), anchors));
}

TEST_F(StoreTrustAnchorsTest, ServedReplySignedByTheInstalledCaIsBelieved) {
  TCStatusResponse status = served("10 01");
  ASSERT_EQ(status.originatorCertificate, fixtureBytes("ca.der"));
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  StoreTrustAnchors anchors;
  EXPECT_FALSE(ifc.verifyCertStatusResponse(status, anchors)) << "the CA is not installed yet";
  installCa();
  EXPECT_TRUE(ifc.verifyCertStatusResponse(status, anchors));
}

TEST_F(StoreTrustAnchorsTest, SelfSignedSignerThatIsNotInstalledIsNotBelieved) {
  installCa();
  TCStatusResponse status = served("01");
  ASSERT_EQ(status.originatorCertificate, fixtureBytes("rogue.der"));
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  StoreTrustAnchors anchors;
  EXPECT_FALSE(ifc.verifyCertStatusResponse(status, anchors));
  // Its MIC is good: the stand-in that trusts every signer believes it.
  class TrustAll : public TrustAnchorIfc {
   public:
    bool leadsToTrustAnchor(const X509Certificate&) override { return true; }
  } all;
  EXPECT_TRUE(ifc.verifyCertStatusResponse(status, all));
  // The rogue certificate stayed out of the installed list.
  RefPtr<CertEntry> entry;
  ASSERT_TRUE(X509Manager::getInstance()->lookupEntry(entry, parsed(fixtureBytes("rogue.der")), true, false));
  EXPECT_FALSE(X509Manager::getInstance()->isTrustAnchor(entry.get()));
}

TEST_F(StoreTrustAnchorsTest, ExpiredSignerIssuedByTheInstalledCaIsNotBelieved) {
  installCa();
  ByteVec old = expiredSigner();
  ASSERT_FALSE(old.empty());
  X509Certificate oldCert = parsed(old);
  ASSERT_EQ(oldCert.getSubjectLabel("2 5 4 3"), "Expired Responder");
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  StoreTrustAnchors anchors;
  EXPECT_FALSE(ifc.verifyCertStatusResponse(signedReply(fixturePath("rsp.key"), old), anchors));
  // The same key with the current certificate counts: only the validity differs.
  EXPECT_TRUE(ifc.verifyCertStatusResponse(signedReply(fixturePath("rsp.key"), fixtureBytes("rsp.der")), anchors));
}

const bool gStore = (connectCertStore(), true);
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "http"}, "revocation_peers.py"));

}  // namespace
