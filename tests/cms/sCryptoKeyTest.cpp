// The cipher object against openssl enc, both ways, and its piecewise rules.
#include "cms/sCryptoKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cms/CmsFixtures.h"
#include "core/ProgressInfo.h"
#include "core/TraceTestSupport.h"

namespace {

// Runs the cipher object against openssl in both directions and pins its rules for partial blocks,
// key lengths and padding. An object is keyed first with setKey or setKeyIV and then fed through
// update, which appends finished blocks to output and holds an incomplete one as pending;
// getOutput hands over what has gathered. Padding lies outside the object: callers pad before
// encrypting and unpad after decrypting. Long data goes through updateInPlace, which works in
// pieces and reports progress, and must give the same bytes as a single call.
const std::string kKey24 = "0123456789abcdeffedcba987654321089abcdef01234567";
const std::string kKey16 = "0123456789abcdeffedcba9876543210";
const std::string kKey8 = "0123456789abcdef";
const std::string kRc2Key = "0a1b2c3d4e";
const std::string kIv = "1122334455667788";

// One row describes the same operation for both sides. cbc decides whether an IV is passed. Rows
// without padding need plain text of whole blocks, because openssl's -nopad refuses a remainder.
struct Vector {
  const char* name;
  int32_t algorithm;
  std::string keyHex;
  bool cbc;
  const char* plainFile;
  const char* cipherFile;
  const char* opensslCipher;  // openssl enc options
  bool padded;                // openssl's PKCS #5 padding
};

// openssl keeps single DES and RC2 in its legacy provider. Naming a provider stops the automatic
// loading of the default one, so those rows have to name both. A DES-EDE name without a mode means
// ECB.
const Vector kVectors[] = {
    {"des3cbc", sCryptoKey::kDesEde3Cbc, kKey24, true, "plain.bin", "plain.des3cbc", "-des-ede3-cbc", true},
    {"des2cbc", sCryptoKey::kDesEde2Cbc, kKey16, true, "plain.bin", "plain.des2cbc", "-des-ede-cbc", true},
    {"descbc", sCryptoKey::kDesCbc, kKey8, true, "plain.bin", "plain.descbc", "-des-cbc -provider legacy -provider default", true},
    {"rc240cbc", sCryptoKey::kRc2Cbc40, kRc2Key, true, "plain.bin", "plain.rc240cbc", "-rc2-40-cbc -provider legacy -provider default", true},
    {"des3ecb", sCryptoKey::kDesEde3Ecb, kKey24, false, "plain64.bin", "plain64.des3ecb", "-des-ede3 -nopad", false},
    {"des2ecb", sCryptoKey::kDesEde2Ecb, kKey16, false, "plain64.bin", "plain64.des2ecb", "-des-ede -nopad", false},
    {"desecb", sCryptoKey::kDesEcb, kKey8, false, "plain64.bin", "plain64.desecb", "-des-ecb -nopad -provider legacy -provider default", false},
};

bool keyed(sCryptoKey& cipher, const Vector& v) {
  return v.cbc ? cipher.setKeyIV(v.algorithm, fromHex(v.keyHex), fromHex(kIv))
               : cipher.setKey(v.algorithm, ByteBuffer(fromHex(v.keyHex)));
}

TEST(sCryptoKey, DecryptsOpensslCipherTexts) {
  TraceCapture capture;
  for (const Vector& v : kVectors) {
    ByteVec plain = readCmsFixture(v.plainFile);
    ByteVec cipherText = readCmsFixture(v.cipherFile);
    sCryptoKey cipher;
    ASSERT_TRUE(keyed(cipher, v)) << v.name;
    // In three pieces, cut inside blocks.
    size_t a = 5, b = 21;
    // Five bytes fill no block and stay pending. The next 16 make 21, which gives two blocks and
    // leaves 5 pending again, so the joints fall inside blocks both times.
    EXPECT_TRUE(cipher.update(false, ByteVec(cipherText.begin(), cipherText.begin() + a)));
    EXPECT_TRUE(cipher.update(false, ByteVec(cipherText.begin() + a, cipherText.begin() + b)));
    EXPECT_TRUE(cipher.update(false, ByteVec(cipherText.begin() + b, cipherText.end())));
    // A cipher text consists of whole blocks, so nothing may remain after the last piece.
    EXPECT_EQ(cipher.pendingSize(), 0);
    ByteVec out;
    cipher.getOutput(out);
    if (v.padded) {
      // The same vector is input and output, so unpadding has to work in place.
      EXPECT_TRUE(pkcs5Unpad(out, out)) << v.name;
    }
    EXPECT_EQ(out, plain) << v.name;
  }
}

TEST(sCryptoKey, OpensslDecryptsOurCipherTexts) {
  TraceCapture capture;
  for (const Vector& v : kVectors) {
    ByteVec plain = readCmsFixture(v.plainFile), padded = plain;
    if (v.padded) pkcs5Pad(plain, padded);
    sCryptoKey cipher;
    ASSERT_TRUE(keyed(cipher, v));
    ASSERT_TRUE(cipher.update(true, padded));
    ByteVec ours;
    cipher.getOutput(ours);
    // With key and IV fixed the encryption has just one result, so it can be compared byte for
    // byte with openssl's file.
    EXPECT_EQ(ours, readCmsFixture(v.cipherFile)) << v.name;
    int status = -1;
    std::string command = std::string("openssl enc -d ") + v.opensslCipher + " -K " + v.keyHex +
                          (v.cbc ? " -iv " + kIv : std::string());
    // openssl removes the padding itself in the padded rows, so the result is compared with plain
    // and not with padded.
    EXPECT_EQ(runFilter(command, ours, status), plain) << v.name;
    EXPECT_EQ(status, 0) << command;
  }
}

TEST(sCryptoKey, Rc2EcbIsTheFirstCbcBlockWithZeroIv) {
  TraceCapture capture;
  sCryptoKey ecb;
  ASSERT_TRUE(ecb.setKey(sCryptoKey::kRc2Ecb40, ByteBuffer(fromHex(kRc2Key))));
  ByteVec plain = readCmsFixture("plain64.bin");
  plain.resize(8);
  ASSERT_TRUE(ecb.update(true, plain));
  ByteVec out;
  ecb.getOutput(out);
  // For one block the two modes agree: CBC first XORs the block with the IV, and XOR with zeros
  // changes nothing.
  EXPECT_EQ(out, readCmsFixture("plain8.rc240ecb"));
  // 8 and 16-byte RC2 keys also run with 40 effective bits.
  for (int32_t algorithm : {sCryptoKey::kRc2Ecb64, sCryptoKey::kRc2Ecb128}) {
    sCryptoKey other;
    ASSERT_TRUE(other.setKey(algorithm, ByteBuffer(ByteVec(algorithm == sCryptoKey::kRc2Ecb64 ? 8 : 16, 0x42))));
    EXPECT_TRUE(other.update(true, plain));
    EXPECT_EQ(other.output.size(), 8);
  }
}

TEST(sCryptoKey, Arc4KeepsItsKeyStreamAcrossPieces) {
  TraceCapture capture;
  ByteVec plain = readCmsFixture("plain.bin");
  sCryptoKey cipher;
  ASSERT_TRUE(cipher.setKey(sCryptoKey::kArc4, ByteBuffer(fromHex(kKey16))));
  // A stream cipher needs no whole blocks, so pieces of 10 bytes come out at once. Restarting the
  // key stream for each piece would give wrong bytes from the eleventh on; min shortens the last
  // piece.
  for (size_t at = 0; at < plain.size(); at += 10)
    ASSERT_TRUE(cipher.update(true, ByteVec(plain.begin() + at, plain.begin() + std::min(at + 10, plain.size()))));
  ByteVec out;
  cipher.getOutput(out);
  EXPECT_EQ(out, readCmsFixture("plain.rc4"));
  // An empty key is accepted by setKey but refused by update, so the success of setKey alone does
  // not mean that the object can encrypt.
  sCryptoKey empty;
  EXPECT_TRUE(empty.setKey(sCryptoKey::kArc4, ByteBuffer()));
  EXPECT_FALSE(empty.update(true, plain));
  EXPECT_EQ(empty.output.size(), 0);
}

TEST(sCryptoKey, CbcChainsAcrossCallsAndKeepsTheRest) {
  TraceCapture capture;
  ByteVec plain(24);
  // The largest value is 23 * 11 = 253, so no byte wraps and the 24 bytes all differ.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uchar>(i * 11);
  sCryptoKey pieces, whole;
  ASSERT_TRUE(pieces.setKeyIV(sCryptoKey::kRc2Cbc40, fromHex(kRc2Key), fromHex(kIv)));
  ASSERT_TRUE(whole.setKeyIV(sCryptoKey::kRc2Cbc40, fromHex(kRc2Key), fromHex(kIv)));
  ASSERT_TRUE(pieces.update(true, ByteVec(plain.begin(), plain.begin() + 20)));
  // Of 20 bytes, 16 go out as two blocks and 4 wait. The 4 bytes of the next call complete the
  // third block, which must be chained to the second block's cipher text as in the single call.
  EXPECT_EQ(pieces.output.size(), 16);
  EXPECT_EQ(pieces.pendingSize(), 4);
  ASSERT_TRUE(pieces.update(true, ByteVec(plain.begin() + 20, plain.end())));
  ASSERT_TRUE(whole.update(true, plain));
  EXPECT_EQ(pieces.output.toVector(), whole.output.toVector());
  // A flush with a remainder keeps it pending and produces nothing.
  sCryptoKey seven;
  ASSERT_TRUE(seven.setKeyIV(sCryptoKey::kDesEde3Cbc, fromHex(kKey24), fromHex(kIv)));
  // Here the bytes are put into input directly and flush does the work. Seven bytes are one short
  // of a block, which is no error.
  seven.input.assign(ByteVec(7, 1));
  EXPECT_TRUE(seven.flush(true));
  EXPECT_EQ(seven.output.size(), 0);
  EXPECT_EQ(seven.pendingSize(), 7);
}

// Every fraction reported.
struct ReportedSteps final : ProgressHandler {
  // Returning false lets the work run to its end, so the list of fractions is complete.
  bool shouldEscape() override { return false; }
  void set(double fraction) override { seen.push_back(fraction); }
  std::vector<double> seen;
};

TEST(sCryptoKey, LongInputIsCipheredInPiecesAsInOneCall) {
  TraceCapture capture;
  const size_t piece = sCryptoKey::kPieceBytes;
  struct Cipher {
    const char* name;
    int32_t algorithm;
    std::string keyHex;
    const char* openssl;
  } const ciphers[] = {
      {"rc240cbc", sCryptoKey::kRc2Cbc40, kRc2Key, "-rc2-40-cbc -provider legacy -provider default"},
      {"des3cbc", sCryptoKey::kDesEde3Cbc, kKey24, "-des-ede3-cbc"},
  };
  // The lengths sit on both sides of a block's edge and of a piece's edge; the last one needs
  // several pieces and ends in a partial block.
  const size_t lengths[] = {0, 1, 7, 8, 9, piece - 1, piece, piece + 1, 3 * piece + 5};
  for (const Cipher& c : ciphers) {
    for (size_t length : lengths) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
      ByteVec plain(length);
      // i * 131 alone repeats after 256 bytes. The term i >> 13 shifts the pattern after each 8192
      // bytes, so data from distant places does not look the same.
      for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uchar>(i * 131 + (i >> 13));
      ByteVec data;
      pkcs5Pad(plain, data);
      ReportedSteps steps;
      {
        // The scope ends with these braces, before the decryption below, so steps holds the
        // reports of the encryption alone.
        ProgressScope scope(ProgressInfo(nullptr, &steps));
        sCryptoKey cipher;
        ASSERT_TRUE(cipher.setKeyIV(c.algorithm, fromHex(c.keyHex), fromHex(kIv)));
        ASSERT_TRUE(cipher.updateInPlace(true, data));
      }
      // openssl pads and encrypts in one call.
      int status = -1;
      ByteVec expected = runFilter(std::string("openssl enc -e ") + c.openssl + " -K " + c.keyHex + " -iv " + kIv,
                                   plain, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(data.size(), expected.size());
      EXPECT_TRUE(data == expected);
      // Each piece is reported when there are several; the last one ends the work.
      size_t pieces = (data.size() + piece - 1) / piece;
      EXPECT_EQ(steps.seen.size(), pieces > 1 ? pieces : 0u);
      if (!steps.seen.empty()) {
        EXPECT_DOUBLE_EQ(steps.seen.back(), 1.0);
      }
      // Back where it stands, chained across the pieces.
      sCryptoKey decryptor;
      ASSERT_TRUE(decryptor.setKeyIV(c.algorithm, fromHex(c.keyHex), fromHex(kIv)));
      ASSERT_TRUE(decryptor.updateInPlace(false, data));
      ByteVec back;
      ASSERT_TRUE(pkcs5Unpad(data, back));
      EXPECT_TRUE(back == plain);
    }
  }
}

TEST(sCryptoKey, KeyAndIvLengths) {
  // The columns are algorithm, key bytes, IV bytes and the expected result; an IV length of 0
  // passes an empty IV. Rows of the same algorithm change one length at a time, such as 8 with a
  // 16-byte key or a 7-byte IV.
  struct Case {
    int32_t algorithm;
    size_t key;
    size_t iv;
    bool ok;
  } cases[] = {
      {1, 24, 0, true},  {1, 16, 0, false}, {2, 16, 0, true},  {3, 256, 0, true}, {3, 257, 0, false},
      {4, 16, 0, true},  {5, 8, 0, true},   {6, 5, 0, true},   {6, 8, 0, false},  {7, 8, 8, true},
      {8, 24, 8, true},  {8, 16, 8, false}, {8, 24, 7, false}, {9, 16, 8, true},  {10, 8, 0, true},
      {11, 16, 8, true}, {12, 8, 8, true},  {13, 5, 8, true},  {13, 10, 8, false}, {14, 8, 8, false},
      {-1, 8, 0, false},
  };
  for (const Case& c : cases) {
    sCryptoKey cipher;
    EXPECT_EQ(cipher.setKeyIV(c.algorithm, ByteVec(c.key, 1), ByteVec(c.iv, 2)), c.ok) << c.algorithm << "/" << c.key;
  }
  sCryptoKey cipher;
  int32_t size = 0;
  // An object without a key has no block size, and the call says so by its result.
  EXPECT_FALSE(cipher.getBlockSize(size));
  cipher.setKey(3, ByteBuffer(ByteVec(5, 1)));
  ASSERT_TRUE(cipher.getBlockSize(size));
  EXPECT_EQ(size, 1);
  // A refused setKey does not leave the earlier key in force: the object worked with algorithm 3 a
  // moment ago, and now both getBlockSize and update fail.
  cipher.setKey(14, ByteBuffer(ByteVec(5, 1)));
  EXPECT_FALSE(cipher.getBlockSize(size));
  EXPECT_FALSE(cipher.update(true, ByteVec(8, 0)));
}

TEST(sCryptoKey, RsaPublicOperation) {
  TraceCapture capture;
  FixtureKey key(1024);
  sCryptoKey rsa;
  // The modulus has its top bit set, so its DER form carries a zero byte in front: 1 + 128. The
  // block size below must not count that byte.
  ASSERT_EQ(key.modulus.size(), 129u);
  // For RSA the modulus takes the place of the key and the public exponent that of the IV.
  ASSERT_TRUE(rsa.setKeyIV(sCryptoKey::kRsaPublic, key.modulus, ByteVec{0x01, 0x00, 0x01}));
  int32_t size = 0;
  ASSERT_TRUE(rsa.getBlockSize(size));
  EXPECT_EQ(size, 128);
  // Two blocks of 128 bytes. A block starting with 01 is smaller than the modulus, whose first
  // byte is at least 80, as RSA requires of its input.
  ByteVec in(256, 0x01);
  ASSERT_TRUE(rsa.update(true, in));
  EXPECT_EQ(rsa.output.size(), 256);
  sCryptoKey bad;
  // Refused are a modulus of 100 bytes, a modulus of zero and an exponent of zero; each case has
  // the other value in order.
  EXPECT_FALSE(bad.setKeyIV(sCryptoKey::kRsaPublic, ByteVec(100, 0xC1), ByteVec{3}));
  EXPECT_FALSE(bad.setKeyIV(sCryptoKey::kRsaPublic, ByteVec(128, 0), ByteVec{3}));
  EXPECT_FALSE(bad.setKeyIV(sCryptoKey::kRsaPublic, ByteVec(128, 0xC1), ByteVec{0}));
}

TEST(Pkcs5Padding, PadAndStrictUnpad) {
  ByteVec eight(8, 0x41), out;
  pkcs5Pad(eight, out);
  ASSERT_EQ(out.size(), 16u);
  // Data of whole blocks still gets a full block of padding. Otherwise a last data byte such as 01
  // could not be told from padding.
  EXPECT_EQ(ByteVec(out.begin() + 8, out.end()), ByteVec(8, 0x08));
  ByteVec three = {1, 2, 3};
  pkcs5Pad(three, out);
  // Three bytes lack 5 to a block, so the value 5 is added five times. The 16 bytes that out held
  // before are replaced.
  EXPECT_EQ(out, (ByteVec{1, 2, 3, 5, 5, 5, 5, 5}));
  ByteBuffer bufferOut;
  pkcs5Pad(ByteBuffer(three), bufferOut);
  EXPECT_EQ(bufferOut.toVector(), out);
  // The last byte n must lie between 1 and 8, must not exceed the length, and the last n bytes
  // must all equal n. 45 04 04 04 fails because its first byte is not 04. 0202 passes with nothing
  // left, so the input need not be a whole block.
  struct Case {
    std::string hex;
    bool ok;
    std::string rest;
  } cases[] = {
      {"4142434445464701", true, "41424344454647"},
      {"4142434445040404", false, ""},
      {"4142434404040404", true, "41424344"},
      {"0808080808080808", true, ""},
      {"4142434445464709", false, ""},
      {"4142434445464700", false, ""},
      {"4142434445460202", true, "414243444546"},
      {"0202", true, ""},
      {"03", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // The marker 77 must still be there after a refusal: a failed unpad leaves the output alone.
    ByteVec result = {0x77};
    EXPECT_EQ(pkcs5Unpad(fromHex(c.hex), result), c.ok) << c.hex;
    EXPECT_EQ(hexOf(result), c.ok ? c.rest : "77") << c.hex;
  }
  // A padding of 16 breaks the limit of 8 in pkcs5Unpad but is a full block for unpadBlocks with a
  // block size of 16, which leaves no data.
  ByteVec sixteen(16, 0x10), plain;
  EXPECT_FALSE(pkcs5Unpad(sixteen, plain));
  EXPECT_TRUE(unpadBlocks(sixteen, plain, 16));
  EXPECT_TRUE(plain.empty());
}

}  // namespace
