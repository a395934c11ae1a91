// PKCS #12 tokens made by openssl pkcs12 (legacy RC2-40/3DES form and the
// default AES form) and hand-made bag structures.
#include "cms/X509SoftwareCertificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cms/CertificateIntakeIfc.h"
#include "cms/CmsFixtures.h"
#include "cms/PBE.h"
#include "cms/RSADigest.h"
#include "core/TraceTestSupport.h"
#include "support/DerWriter.h"

namespace {

// The store's stand-in: records what it is given.
class RecordingIntake : public CertificateIntakeIfc {
 public:
  // Registers itself as the current intake, and the destructor clears the slot instead of
  // restoring an earlier one. Two objects must therefore not overlap, and the object's scope
  // decides which certificates are recorded.
  RecordingIntake() { setCertificateIntake(this); }
  ~RecordingIntake() override { setCertificateIntake(nullptr); }
  bool addCertBytes(const ByteVec& der) override {
    added.push_back(der);
    return true;
  }
  std::vector<ByteVec> added;
};

const SecureString kPassword(std::string("geheim"));

ByteVec der(uchar tag, const ByteVec& content) { return derTlv(tag, content); }
ByteVec cat(std::initializer_list<ByteVec> parts) { return derCat(parts); }
// The helpers nest like the ASN.1 they write: seq({der(0x02, {0})}) gives 30 03 02 01 00, with the
// lengths worked out from the inside.
ByteVec seq(std::initializer_list<ByteVec> parts) { return der(0x30, cat(parts)); }
ByteVec oid(const char* hex) { return der(0x06, fromHex(hex)); }

// The OID constants hold the content bytes alone; oid() puts the tag 06 and the length in front.
const char* kCertBagHex = "2A864886F70D010C0A0103";
const char* kX509Hex = "2A864886F70D01091601";
const char* kSdsiHex = "2A864886F70D01091602";
const char* kLocalKeyIdHex = "2A864886F70D010915";

// Builds a PKCS #12 SafeBag: the bag type, the certificate with its own type inside two [0]
// wrappers and an OCTET STRING, and optionally a SET of attributes. keyId adds a localKeyId, the
// mark that ties a certificate to the private key. Its value 1, 2, 3 is arbitrary, since the tests
// depend on its presence.
ByteVec certBag(const ByteVec& cert, const char* certId, bool keyId) {
  ByteVec bag = cat({oid(kCertBagHex), der(0xA0, seq({oid(certId), der(0xA0, der(0x04, cert))}))});
  if (keyId) bag = cat({bag, der(0x31, seq({oid(kLocalKeyIdHex), der(0x31, der(0x04, {1, 2, 3}))}))});
  return der(0x30, bag);
}

TEST(X509SoftwareCertificate, OpensslTokensInBothForms) {
  TraceCapture capture;
  FixtureKey key(2048);
  for (const char* form : {"legacy", "aes"}) {
    // Declared inside the loop so that the recorded list starts empty for each form.
    RecordingIntake intake;
    X509SoftwareCertificate token;
    ByteVec certificate, privateKey;
    ASSERT_TRUE(token.open(readCmsFixture(std::string(form) + ".p12"), kPassword, certificate, privateKey))
        << form << " " << traceGetError();
    EXPECT_EQ(certificate, readCmsFixture(std::string(form) + ".leaf.der")) << form;
    EXPECT_EQ(token.friendlyName, u"Quorvant Test Key") << form;
    // The two issuer certificates went to the store: those of -nokeys -cacerts.
    ASSERT_EQ(intake.added.size(), 2u) << form;
    std::vector<ByteVec> issuers = {readCmsFixture(std::string(form) + ".cacert1.der"),
                                    readCmsFixture(std::string(form) + ".cacert2.der")};
    // The order of the issuers within the token is not fixed by the test, so both orders count as
    // right.
    EXPECT_TRUE((intake.added == issuers) || (intake.added == std::vector<ByteVec>{issuers[1], issuers[0]})) << form;
    for (const char* file : {"ca.der", "ca2.der"})
      EXPECT_TRUE(intake.added[0] == readCmsFixture(file) || intake.added[1] == readCmsFixture(file)) << file;
    EXPECT_EQ(token.otherCertificates, intake.added);
    // The key is the fixture's key and decrypts what openssl encrypted.
    ASN1Object keyTree;
    ASSERT_TRUE(keyTree.parse(privateKey));
    // An RSAPrivateKey lists version, modulus, public exponent, private exponent and then the
    // primes, so index 1 is the modulus. Both sides keep the leading zero byte of the DER integer.
    EXPECT_EQ(keyTree[1]->content, key.modulus);
    ByteVec secret;
    ASSERT_TRUE(rsaDecrypt(keyTree, readCmsFixture("leaf.enc"), secret));
    EXPECT_EQ(secret, readCmsFixture("secret2048.bin"));
  }
}

TEST(X509SoftwareCertificate, TokenWithoutEncryptionButWithMac) {
  TraceCapture capture;
  RecordingIntake intake;
  X509SoftwareCertificate token;
  ByteVec certificate, privateKey;
  ASSERT_TRUE(token.open(readCmsFixture("plain.p12"), kPassword, certificate, privateKey)) << traceGetError();
  EXPECT_TRUE(token.plainCertData);
  EXPECT_TRUE(token.plainKeyData);
  EXPECT_EQ(certificate, readCmsFixture("ca.der"));
  EXPECT_EQ(privateKey, readCmsFixture("key1024.der"));
  EXPECT_EQ(token.friendlyName, u"Ohne Verschl");
  // The token's single certificate is the holder's and is returned to the caller, so nothing is
  // left for the store.
  EXPECT_TRUE(intake.added.empty());
  // Nothing in this token is encrypted, so the password matters for the MAC alone, and that is
  // enough to refuse a wrong one.
  EXPECT_FALSE(token.open(readCmsFixture("plain.p12"), SecureString(std::string("x")), certificate, privateKey));
}

TEST(X509SoftwareCertificate, LegacyFormUsesThePartsSchemes) {
  TraceCapture capture;
  X509SoftwareCertificate token;
  ASSERT_TRUE(token.readPfx(readCmsFixture("legacy.p12"), kPassword));
  // The two parts of a token may use different schemes, so readPfx keeps the algorithm, salt and
  // iteration count of each part separately; decryptCer and decryptKey work from them.
  EXPECT_EQ(token.certParams.algorithm.getOidText(), kOidPbeSha1Rc2_40);
  EXPECT_EQ(token.keyParams.algorithm.getOidText(), kOidPbeSha13DES);
  EXPECT_EQ(token.certParams.salt.size(), 8u);
  EXPECT_GT(token.certParams.iterations, 1);
  // The same object is read into again, so the values of the first token must be replaced.
  ASSERT_TRUE(token.readPfx(readCmsFixture("aes.p12"), kPassword));
  // PBES2 is one OID for many ciphers; the cipher itself is named in the parameters, so both parts
  // show the same OID here.
  EXPECT_EQ(token.certParams.algorithm.getOidText(), kOidPbes2);
  EXPECT_EQ(token.keyParams.algorithm.getOidText(), kOidPbes2);
}

TEST(X509SoftwareCertificate, WrongPasswordAndBrokenMacFail) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  for (const char* form : {"legacy", "aes"}) {
    ByteVec pfx = readCmsFixture(std::string(form) + ".p12");
    X509SoftwareCertificate token;
    ByteVec certificate, privateKey;
    // The password differs from the right one just in the case of its first letter.
    EXPECT_FALSE(token.open(pfx, SecureString(std::string("Geheim")), certificate, privateKey)) << form;
    EXPECT_NE(std::string(traceGetError()).find("MAC"), std::string::npos) << traceGetError();
    EXPECT_TRUE(privateKey.empty());
    // The MAC value is in the last bytes before the salt and count.
    ASN1Object root;
    ASSERT_TRUE(root.parse(pfx));
    // The third member of the PFX is the MacData; its first member is the DigestInfo, whose second
    // member is the MAC value. Searching for these bytes gives their offset in the file.
    ByteVec mac = (*(*root[2])[0])[1]->content;
    auto at = std::search(pfx.begin(), pfx.end(), mac.begin(), mac.end());
    ASSERT_NE(at, pfx.end());
    ByteVec flipped = pfx;
    // The change hits the fourth byte of the value itself, so the DER structure still parses and
    // the comparison of the MAC has to fail.
    flipped[static_cast<size_t>(at - pfx.begin()) + 3] ^= 0x01;
    EXPECT_FALSE(token.open(flipped, kPassword, certificate, privateKey)) << form;
    // A byte of the protected content changed: the MAC does not match either.
    ByteVec content = pfx;
    content[pfx.size() / 2] ^= 0x01;
    EXPECT_FALSE(token.open(content, kPassword, certificate, privateKey)) << form;
    // The cuts leave nothing, a torn header, and a token that lacks just its last byte.
    for (size_t cut : {size_t{0}, size_t{10}, pfx.size() - 1}) {
      ByteVec shorter(pfx.begin(), pfx.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_FALSE(token.open(shorter, kPassword, certificate, privateKey)) << cut;
    }
  }
}

TEST(X509SoftwareCertificate, DecryptWithAWrongPasswordFails) {
  TraceCapture capture("all");
  X509SoftwareCertificate token;
  ASSERT_TRUE(token.readPfx(readCmsFixture("legacy.p12"), kPassword));
  ByteVec out;
  EXPECT_TRUE(token.decryptCer(kPassword, out));
  // A wrong password passes the padding check only by chance (about 1 in
  // 256); what it gives then is no key.
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    if (!token.decryptKey(SecureString("falsch" + std::to_string(i)), out)) {
      ++refused;
    } else {
      ByteVec key;
      // Garbage that got through the padding check must be stopped here, since decryptKey has
      // already reported success.
      EXPECT_FALSE(token.getKeyFromBag(out, key));
    }
  }
  // Two chance passes out of eight are tolerated. The salt in the fixture is fixed, so the count
  // is the same on each run.
  EXPECT_GE(refused, 6);
  // Without a readPfx before it, the object has no scheme to decrypt with; the call must return
  // false.
  X509SoftwareCertificate unset;
  EXPECT_FALSE(unset.decryptCer(kPassword, out));
  EXPECT_NE(capture.text().find("EXCEPTION"), std::string::npos);
}

TEST(X509SoftwareCertificate, CertificateBags) {
  TraceCapture capture("all nohdr");
  ByteVec leaf = readCmsFixture("legacy.leaf.der"), ca = readCmsFixture("ca.der"), ca2 = readCmsFixture("ca2.der");
  X509SoftwareCertificate token;
  ByteVec out;
  {
    RecordingIntake intake;
    ASSERT_TRUE(token.getCertFromBag(seq({certBag(ca, kX509Hex, false), certBag(leaf, kX509Hex, true),
                                          certBag(ca2, kX509Hex, false)}),
                                     out));
    // The certificate with the localKeyId is chosen although it stands second; the others go to
    // the store in the order of their bags.
    EXPECT_EQ(out, leaf);
    EXPECT_EQ(intake.added, (std::vector<ByteVec>{ca, ca2}));
  }
  {
    RecordingIntake intake;
    ASSERT_TRUE(token.getCertFromBag(seq({certBag(ca, kX509Hex, false), certBag(ca2, kX509Hex, false)}), out));
    // Without a localKeyId the first certificate is returned, but it also goes to the store
    // together with the second.
    EXPECT_EQ(out, ca);
    EXPECT_EQ(intake.added, (std::vector<ByteVec>{ca, ca2}));
  }
  // This bag type differs from certBag in its last OID byte, 01 against 03. No certificate is
  // found, so the call fails and leaves a line in the trace.
  ByteVec keyBag = seq({oid("2A864886F70D010C0A0101"), der(0xA0, seq({}))});
  EXPECT_FALSE(token.getCertFromBag(seq({keyBag}), out));
  EXPECT_NE(capture.text().find("Zertifikatsdaten sind nicht certBag nach pkcs#12."), std::string::npos);
  // Another certificate type is no failure: the bytes are still returned, and the deviation is
  // noted in the trace. No intake is registered at this point.
  ASSERT_TRUE(token.getCertFromBag(seq({certBag(ca, kSdsiHex, false)}), out));
  EXPECT_NE(capture.text().find("Zertifikat 1 von 1 nicht nach x509."), std::string::npos);
  // The SEQUENCE claims 5 bytes and has one. The next case parses well but holds no bag at all.
  EXPECT_FALSE(token.getCertFromBag(ByteVec{0x30, 0x05, 0x01}, out));
  EXPECT_FALSE(token.getCertFromBag(seq({}), out));
}

TEST(X509SoftwareCertificate, KeyBags) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  FixtureKey key(1024);
  ByteVec rsaKey = readCmsFixture("key1024.der");
  X509SoftwareCertificate token;
  ByteVec algorithm = seq({oid("2A864886F70D010101"), der(0x05, {})});
  ByteVec out;
  // The input is a PKCS #8 PrivateKeyInfo of version, algorithm and OCTET STRING; the output is
  // the content of that OCTET STRING without the wrapping.
  ASSERT_TRUE(token.getKeyFromBag(seq({der(0x02, {0}), algorithm, der(0x04, rsaKey)}), out));
  EXPECT_EQ(out, rsaKey);
  // The key bytes are still those of the RSA key, so the refusal rests on the algorithm OID alone,
  // which the message repeats in its spaced form.
  ByteVec dsa = seq({der(0x02, {0}), seq({oid("2A8648CE380401")}), der(0x04, rsaKey)});
  out.clear();
  EXPECT_FALSE(token.getKeyFromBag(dsa, out));
  EXPECT_EQ(std::string(traceGetError()).rfind("KeyBag nur f\xc3\xbcr RSA unterst\xc3\xbctzt. Gefunden wurde aber 1 2 840 10040 4 1@", 0),
            0u)
      << traceGetError();
  EXPECT_FALSE(token.getKeyFromBag(ByteVec{0x04, 0x01}, out));
  EXPECT_EQ(std::string(traceGetError()).rfind("Parsen des KeyBags schlug fehlt.@", 0), 0u) << traceGetError();
  // A privateKey that is no RSAPrivateKey fails instead of giving no bytes.
  EXPECT_FALSE(token.getKeyFromBag(seq({der(0x02, {0}), algorithm, der(0x04, {1, 2, 3})}), out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(token.getKeyFromBag(seq({der(0x02, {0})}), out));
}

TEST(X509SoftwareCertificate, NoKeyMaterialInTheTrace) {
  TraceCapture capture("all");
  X509SoftwareCertificate token;
  ByteVec certificate, privateKey;
  // This token brings issuer certificates while no intake is registered, and open must succeed all
  // the same.
  ASSERT_TRUE(token.open(readCmsFixture("legacy.p12"), kPassword, certificate, privateKey));
  std::string text = capture.text();
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  ASN1Object keyTree;
  ASSERT_TRUE(keyTree.parse(privateKey));
  std::string primeHex;
  // Index 4 is the first prime, which would be enough to work out the whole private key.
  bytesToHexString(keyTree[4]->content, primeHex);
  // A short beginning is searched for, because a dump broken into lines or cut off would not
  // contain the full text.
  EXPECT_EQ(text.find(primeHex.substr(0, 24)), std::string::npos);
}

}  // namespace
