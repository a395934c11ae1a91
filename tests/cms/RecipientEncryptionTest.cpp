// RC2 content encryption for recipients, checked with openssl pkeyutl and
// openssl enc, and the symmetric decryption of openssl's cipher texts.
#include "cms/RecipientEncryption.h"

#include <gtest/gtest.h>

#include <string>

#include "cms/CmsFixtures.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"

namespace {

// Takes RC2 content encryption through a full round: content is encrypted under a fresh key and
// IV, the key is wrapped once per recipient, and openssl has to undo both layers with the private
// keys. The decryption tests go the other way and start from cipher texts that openssl made; their
// failure cases pin which error text is left behind and that the caller's buffers stay as they
// were. The last test fixes the DER form of the algorithm identifier that carries the IV.
RecipientPublicKey recipientOf(const FixtureKey& key) { return {key.modulus, key.exponent}; }

TEST(SMIMEInterface, EncryptsForRecipients) {
  TraceCapture capture("all");
  FixtureKey a(1024), b(2048);
  ByteVec content = readCmsFixture("plain.bin");
  ByteVec encrypted, key, iv;
  std::vector<ByteVec> keys;
  ASSERT_TRUE(SMIMEInterface::genRC2Encryption(content, encrypted, key, iv, {recipientOf(a), recipientOf(b)}, keys));
  // Five bytes are 40 bits, which is why the openssl command below has to name rc2-40-cbc.
  EXPECT_EQ(key.size(), 5u);
  EXPECT_EQ(iv.size(), 8u);
  // Padding adds 1 to 8 bytes, so the size is the next multiple of 8 above the content: 20 bytes
  // give (20 / 8 + 1) * 8 = 24, and 16 bytes also give 24.
  EXPECT_EQ(encrypted.size(), (content.size() / 8 + 1) * 8);
  ASSERT_EQ(keys.size(), 2u);
  // An RSA block is as long as the modulus, 1024 bits or 2048 bits here, so the two sizes also
  // prove that the key blocks keep the order of the recipients.
  EXPECT_EQ(keys[0].size(), 128u);
  EXPECT_EQ(keys[1].size(), 256u);
  int status = -1;
  EXPECT_EQ(runFilter("openssl pkeyutl -decrypt -inkey '" + a.pem() + "'", keys[0], status), key);
  EXPECT_EQ(runFilter("openssl pkeyutl -decrypt -inkey '" + b.pem() + "'", keys[1], status), key);
  std::string command = "openssl enc -d -rc2-40-cbc -provider legacy -provider default -K " + hexOf(key) + " -iv " + hexOf(iv);
  EXPECT_EQ(runFilter(command, encrypted, status), content);
  EXPECT_EQ(status, 0);
  // No key, IV or key block in the trace.
  std::string text = capture.text();
  EXPECT_EQ(text.find(hexOf(key)), std::string::npos);
  // The key could also be dumped in the notation of bytesToHexString, which the search for hexOf's
  // text would miss.
  std::string spaced;
  bytesToHexString(key, spaced);
  EXPECT_EQ(text.find(spaced), std::string::npos);
}

TEST(SMIMEInterface, FreshKeysAndWholePaddingBlock) {
  TraceCapture capture;
  ByteVec content(8, 0x61), first, second, key1, key2, iv1, iv2;
  std::vector<ByteVec> keys;
  ASSERT_TRUE(SMIMEInterface::genRC2Encryption(content, first, key1, iv1, {}, keys));
  ASSERT_TRUE(SMIMEInterface::genRC2Encryption(content, second, key2, iv2, {}, keys));
  // An empty recipient list is no error: the content is encrypted, and the caller still gets the
  // key and IV.
  EXPECT_TRUE(keys.empty());
  // The content fills one block exactly, so the padding is a whole second block: 8 + 8 = 16.
  EXPECT_EQ(first.size(), 16u);
  EXPECT_NE(key1, key2);
  EXPECT_NE(iv1, iv2);
  EXPECT_NE(first, second);
  ByteVec plain;
  ASSERT_TRUE(symmetricDecrypt(kOidRc2Cbc, first, plain, key1, iv1));
  EXPECT_EQ(plain, content);
  // A key that is no RSA key of whole 64-byte blocks is refused.
  RecipientPublicKey bad{ByteVec(100, 0xC3), {1, 0, 1}};
  EXPECT_FALSE(SMIMEInterface::genRC2Encryption(content, first, key1, iv1, {bad}, keys));
  // A refused recipient must not leave a partial list of key blocks.
  EXPECT_TRUE(keys.empty());
}

TEST(SymmetricDecrypt, OpensslCipherTexts) {
  TraceCapture capture;
  ByteVec plain = readCmsFixture("plain.bin");
  struct Case {
    const char* oid;
    const char* key;
    const char* file;
  } cases[] = {
      {kOidDesEde3Cbc, "0123456789abcdeffedcba987654321089abcdef01234567", "plain.des3cbc"},
      {kOidRc2Cbc, "0a1b2c3d4e", "plain.rc240cbc"},
  };
  for (const Case& c : cases) {
    ByteVec iv = fromHex("1122334455667788"), out;
    ASSERT_TRUE(symmetricDecrypt(c.oid, readCmsFixture(c.file), out, fromHex(c.key), iv)) << c.oid;
    EXPECT_EQ(out, plain);
    // CBC chaining moves on from block to block, but that must happen on a copy: the caller's IV
    // keeps its value and can be used again.
    EXPECT_EQ(iv, fromHex("1122334455667788"));
  }
}

TEST(SymmetricDecrypt, Failures) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ByteVec cipherText = readCmsFixture("plain.rc240cbc"), iv = fromHex("1122334455667788");
  struct Case {
    const char* oid;
    ByteVec key;
    ByteVec input;
    const char* message;
  } cases[] = {
      {"1 2 840 113549 3 4", ByteVec(16, 1), cipherText, "Algorithmus 1 2 840 113549 3 4 nicht bearbeitbar."},
      {kOidRc2Cbc, ByteVec(10, 1), cipherText, "Schl\xc3\xbcssell\xc3\xa4nge 80 Bit kann f\xc3\xbcr RC2 nicht verwendet werden"},
      {kOidDesEde3Cbc, ByteVec(16, 1), cipherText, "Schl\xc3\xbcssell\xc3\xa4nge 128 Bit kann f\xc3\xbcr DesEDE3 nicht verwendet werden"},
      // A cut cipher text: its last piece is no whole block.
      {kOidRc2Cbc, fromHex("0a1b2c3d4e"), ByteVec(cipherText.begin(), cipherText.end() - 3), "Fehler beim entschl\xc3\xbcsseln."},
  };
  for (const Case& c : cases) {
    // The marker byte 0x55 shows whether a failing call clears or partly fills the output.
    ByteVec out = {0x55}, ivCopy = iv;
    EXPECT_FALSE(symmetricDecrypt(c.oid, c.input, out, c.key, ivCopy)) << c.message;
    EXPECT_EQ(out, ByteVec{0x55});
    EXPECT_EQ(ivCopy, iv);
    // rfind from position 0 is a prefix test. The error text is the message followed by "@" and a
    // tail that the test leaves open.
    EXPECT_EQ(std::string(traceGetError()).rfind(std::string(c.message) + "@", 0), 0u) << traceGetError();
  }
  // The key is right here, but 4 IV bytes do not fill an 8-byte block, so the failure is reported
  // from setting the key and not from decrypting.
  ByteVec out, shortIv(4, 0);
  EXPECT_FALSE(symmetricDecrypt(kOidRc2Cbc, cipherText, out, fromHex("0a1b2c3d4e"), shortIv));
  EXPECT_EQ(std::string(traceGetError()).rfind("Setzen des Schl\xc3\xbcssels RC2 40Bit nicht m\xc3\xb6glich@", 0), 0u);
}

TEST(SymmetricDecrypt, WrongKeysFailThePaddingCheck) {
  TraceCapture capture;
  ByteVec cipherText = readCmsFixture("plain.des3cbc"), plain = readCmsFixture("plain.bin");
  // A wrong key passes the PKCS #5 check only by chance (about 1 in 256).
  int refused = 0;
  for (int k = 1; k <= 16; ++k) {
    // DES ignores the lowest bit of each key byte, so neighbours such as 2 and 3 act as the same
    // key and pass or fail together. The bound of 14 out of 16 leaves room for one such pair.
    ByteVec key(24, static_cast<uchar>(k)), iv = fromHex("1122334455667788"), out;
    if (!symmetricDecrypt(kOidDesEde3Cbc, cipherText, out, key, iv)) {
      ++refused;
      EXPECT_TRUE(out.empty());
    } else {
      EXPECT_NE(out, plain);
    }
  }
  EXPECT_GE(refused, 14);
}

TEST(Rc2AlgorithmIdentifier, TextsAndDer) {
  ObjectIdentifier algorithm;
  std::vector<std::string> parameters;
  makeRc2CbcAlgorithmIdentifier(160, fromHex("0102030405060708"), algorithm, parameters);
  EXPECT_EQ(algorithm.getOidText(), "1 2 840 113549 3 2");
  EXPECT_EQ(algorithm.getName(), u"rc2CBCEncryption");
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters[0], "INTEGER 160");
  EXPECT_EQ(parameters[1], "OCTET_STRING 01 02 03 04 05 06 07 08 ");
  // The leading EE must survive, which shows that the encoder appends to the output instead of
  // replacing it.
  ByteVec out = {0xEE};
  ASSERT_TRUE(SignedAttributeEncoder::encodeAlgorithmIdentifier(algorithm, parameters, out));
  // SEQUENCE { OID, INTEGER 160, OCTET STRING iv }: the parameters stand in
  // the identifier itself.
  EXPECT_EQ(hexOf(out), "EE" "3018" "06082A864886F70D0302" "020200A0" "04080102030405060708");
  int status = -1;
  // The first byte is the EE marker and has to be skipped, or openssl would not find the SEQUENCE.
  std::string listing = bytesText(runFilter("openssl asn1parse -inform DER", ByteVec(out.begin() + 1, out.end()), status));
  EXPECT_EQ(status, 0);
  EXPECT_NE(listing.find("rc2-cbc"), std::string::npos) << listing;
  // asn1parse prints integers in hexadecimal, so 160 shows up as A0.
  EXPECT_NE(listing.find(":A0"), std::string::npos) << listing;
}

}  // namespace
