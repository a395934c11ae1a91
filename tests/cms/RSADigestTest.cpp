// RSA signatures and key blocks against openssl pkeyutl, with 1024, 2048
// and 4096-bit keys, and the block rules on crafted blocks.
#include "cms/RSADigest.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cms/CmsFixtures.h"
#include "cms/HashDigest.h"
#include "cms/RsaMontgomery.h"
#include "core/Exceptions.h"
#include "core/TraceTestSupport.h"

namespace {

const int kBits[] = {1024, 2048, 4096};

RSADigest recover(const FixtureKey& key, const ByteVec& signature, bool tolerant = false) {
  RSADigest digest;
  digest.computeSigModExp({signature, key.modulus, key.exponent, tolerant});
  return digest;
}

// Signs the hash with our block and private operation.
ByteVec ourSignature(FixtureKey& key, HashAlgorithm algorithm, const ByteVec& hash) {
  ByteVec block;
  EXPECT_TRUE(padSignatureBlock(encodeDigestInfo(algorithm, hash), rsaKeySize(key.modulus.size()), block));
  ByteBuffer out;
  ByteBuffer dP(key.tree[6]->content), dQ(key.tree[7]->content), p(key.tree[4]->content), q(key.tree[5]->content),
      qInv(key.tree[8]->content);
  EXPECT_TRUE(rsaSign(out, ByteBuffer(block), dP, dQ, p, q, qInv));
  return out.toVector();
}

TEST(RSADigest, OpensslSignaturesVerify) {
  TraceCapture capture;
  struct Hash {
    const char* name;
    HashAlgorithm algorithm;
  } hashes[] = {{"sha1", kHashSHA1}, {"sha256", kHashSHA256}, {"sha512", kHashSHA512}};
  for (int bits : kBits) {
    FixtureKey key(bits);
    for (const Hash& h : hashes) {
      ByteVec hash = readCmsFixture(std::string("data.") + h.name);
      ByteVec signature = readCmsFixture("sig" + std::to_string(bits) + "." + h.name);
      RSADigest digest = recover(key, signature);
      EXPECT_TRUE(digest.matches(hash, h.algorithm)) << bits << " " << h.name;
      EXPECT_EQ(digest.digest, hash);
      // The same digest under another algorithm's name is no match.
      EXPECT_FALSE(digest.matches(hash, kHashMD5));
      ByteVec tampered = signature;
      tampered[tampered.size() / 2] ^= 0x01;
      EXPECT_FALSE(recover(key, tampered).matches(hash, h.algorithm)) << bits << " " << h.name;
    }
  }
}

// Recovering the same signatures again (more of them than the last results
// kept) gives the same digests; a signature under another key, or the same
// modulus with another exponent, gives another block.
TEST(RSADigest, RepeatedRecoveriesAgreeAndOtherKeysDoNot) {
  TraceCapture capture;
  const char* hashes[] = {"sha1", "sha256", "sha512"};
  const HashAlgorithm algorithms[] = {kHashSHA1, kHashSHA256, kHashSHA512};
  for (int round = 0; round < 3; ++round) {
    for (int bits : kBits) {
      FixtureKey key(bits);
      for (int h = 0; h < 3; ++h) {
        ByteVec hash = readCmsFixture(std::string("data.") + hashes[h]);
        ByteVec signature = readCmsFixture("sig" + std::to_string(bits) + "." + hashes[h]);
        EXPECT_TRUE(recover(key, signature).matches(hash, algorithms[h])) << round << " " << bits << " " << hashes[h];
        for (int otherBits : kBits) {
          if (otherBits == bits) continue;
          EXPECT_FALSE(recover(FixtureKey(otherBits), signature).matches(hash, algorithms[h])) << bits << " " << otherBits;
        }
      }
    }
  }
  FixtureKey key(2048);
  ByteVec signature = readCmsFixture("sig2048.sha256");
  RSADigest right = recover(key, signature);
  FixtureKey three(2048);
  three.exponent = {3};
  RSADigest other = recover(three, signature);
  EXPECT_NE(other.fullData, right.fullData);
  EXPECT_EQ(recover(key, signature).fullData, right.fullData);
  EXPECT_FALSE(recover(key, signature, true).fullData.empty());
}

TEST(RSADigest, MalformedBlocksAreRefused) {
  TraceCapture capture;
  ByteVec hash = readCmsFixture("data.sha256");
  for (int bits : kBits) {
    FixtureKey key(bits);
    std::string prefix = "sig" + std::to_string(bits) + ".";
    RSADigest good = recover(key, readCmsFixture(prefix + "good"));
    EXPECT_TRUE(good.matches(hash, kHashSHA256)) << bits;
    EXPECT_EQ(good.digestAlgorithm, "2 16 840 1 101 3 4 2 1");
    for (const char* kind : {"md5info", "seven", "filler", "bare", "trailing"}) {
      RSADigest digest = recover(key, readCmsFixture(prefix + kind));
      EXPECT_FALSE(digest.matches(hash, kHashSHA256)) << bits << " " << kind;
      EXPECT_FALSE(digest.matches(readCmsFixture("data.md5"), kHashMD5)) << bits << " " << kind;
    }
    // A bare hash has no DigestInfo: no digest in the strict form, the
    // hash itself in the tolerant one.
    EXPECT_TRUE(recover(key, readCmsFixture(prefix + "bare")).digest.empty());
    RSADigest tolerant = recover(key, readCmsFixture(prefix + "bare"), true);
    EXPECT_EQ(tolerant.digest, hash);
  }
}

TEST(RSADigest, OpensslVerifiesOurSignatures) {
  TraceCapture capture;
  ByteVec hash = readCmsFixture("data.sha256");
  for (int bits : kBits) {
    FixtureKey key(bits);
    ByteVec signature = ourSignature(key, kHashSHA256, hash);
    EXPECT_EQ(signature.size(), static_cast<size_t>(bits / 8));
    EXPECT_TRUE(recover(key, signature).matches(hash, kHashSHA256));
    ScratchDir dir;
    std::string sig = dir.put("sig", bytesText(signature));
    std::string command = "openssl pkeyutl -verify -pubin -inkey '" + key.pub() + "' -in '" + cmsFixture("data.sha256") +
                          "' -sigfile '" + sig + "' -pkeyopt digest:sha256 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << bits;
    signature[5] ^= 0x40;
    dir.put("sig", bytesText(signature));
    EXPECT_NE(std::system(command.c_str()), 0) << bits;
  }
}

TEST(RSADigest, LeadingZeroAndShortSignature) {
  TraceCapture capture;
  FixtureKey key(1024);
  ByteVec hash = readCmsFixture("data.sha1");
  ByteVec signature = readCmsFixture("sig1024.sha1");
  ByteVec modulus = key.modulus;  // with its sign byte: 129 bytes
  ASSERT_EQ(modulus.size(), 129u);
  RSADigest digest;
  digest.computeSigModExp({signature, modulus, key.exponent, false});
  EXPECT_TRUE(digest.matches(hash, kHashSHA1));
  EXPECT_EQ(digest.fullData.size(), 128u);
  // A signature of 127 bytes is zero-filled in front: the block is the
  // one openssl's raw public operation gives for 00 and those bytes.
  ByteVec shortSignature(signature.begin() + 1, signature.end());
  shortSignature[0] &= 0x7F;
  RSADigest shortDigest;
  shortDigest.computeSigModExp({shortSignature, key.modulus, key.exponent, false});
  ByteVec full = shortSignature;
  full.insert(full.begin(), 0x00);
  int status = -1;
  ByteVec raw = runFilter("openssl pkeyutl -verifyrecover -pubin -inkey '" + key.pub() +
                              "' -pkeyopt rsa_padding_mode:none",
                          full, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shortDigest.fullData, raw);
  EXPECT_TRUE(shortDigest.digest.empty());
}

TEST(RSADigest, TolerantSeparatorSearch) {
  TraceCapture capture;
  FixtureKey key(1024);
  ByteVec hash(20, 0x33);
  ByteVec info = encodeDigestInfo(kHashSHA1, hash);
  // Blocks made by the private operation: first byte not zero, padding
  // that is not FF.
  auto sign = [&](ByteVec block) {
    ByteBuffer out;
    ByteBuffer dP(key.tree[6]->content), dQ(key.tree[7]->content), p(key.tree[4]->content), q(key.tree[5]->content),
        qInv(key.tree[8]->content);
    EXPECT_TRUE(rsaSign(out, ByteBuffer(block), dP, dQ, p, q, qInv));
    return out.toVector();
  };
  ByteVec block(128, 0x01);
  block[0] = 0x00;
  block[1] = 0x01;
  block[128 - info.size() - 1] = 0x00;
  std::copy(info.begin(), info.end(), block.end() - static_cast<std::ptrdiff_t>(info.size()));
  ByteVec signature = sign(block);
  EXPECT_FALSE(recover(key, signature).matches(hash, kHashSHA1));
  EXPECT_TRUE(recover(key, signature, true).matches(hash, kHashSHA1));
  // Type 02 in front: only the tolerant form looks past it.
  block[1] = 0x02;
  EXPECT_TRUE(recover(key, sign(block)).digest.empty());
  EXPECT_EQ(recover(key, sign(block), true).digest, hash);
  // No zero after the first byte: position 0, the whole block is the digest.
  ByteVec noZero(128, 0x07);
  noZero[0] = 0x00;
  RSADigest whole = recover(key, sign(noZero), true);
  EXPECT_EQ(whole.digest, noZero);
}

TEST(RSADigest, KeySizesAndPadToEnd) {
  EXPECT_EQ(rsaKeySize(128), 128);
  EXPECT_EQ(rsaKeySize(129), 128);
  EXPECT_EQ(rsaKeySize(200), 192);
  EXPECT_EQ(rsaKeySize(63), 0);
  ByteVec v = {1, 2, 3};
  padToEnd(v, 5);
  EXPECT_EQ(v, (ByteVec{0, 0, 1, 2, 3}));
  padToEnd(v, 2);
  EXPECT_EQ(v, (ByteVec{2, 3}));
  padToEnd(v, 2);
  EXPECT_EQ(v, (ByteVec{2, 3}));
  // A modulus below 64 bytes gives no digest and no exception.
  RSADigest digest;
  digest.computeSigModExp({ByteVec(32, 1), ByteVec(32, 0xFF), {1, 0, 1}, false});
  EXPECT_TRUE(digest.digest.empty());
  digest.computeSigModExp({ByteVec(64, 1), ByteVec(64, 0), {1, 0, 1}, true});
  EXPECT_TRUE(digest.digest.empty());
}

TEST(RSAKeyBlocks, OurDecryptionOfOpensslBlocks) {
  TraceCapture capture;
  for (int bits : kBits) {
    FixtureKey key(bits);
    ByteVec out = {9};
    ASSERT_TRUE(rsaDecrypt(key.tree, readCmsFixture("enc" + std::to_string(bits) + ".bin"), out)) << bits;
    EXPECT_EQ(out, readCmsFixture("secret" + std::to_string(bits) + ".bin"));
    // Another key's block decrypts to garbage, which fails the type 2 check.
    FixtureKey other(bits == 1024 ? 2048 : 1024);
    ByteVec wrong = readCmsFixture("enc" + std::to_string(other.bits) + ".bin");
    wrong.resize(static_cast<size_t>(bits / 8));
    ByteVec kept = {7, 7};
    EXPECT_FALSE(rsaDecrypt(key.tree, wrong, kept)) << bits;
    EXPECT_EQ(kept, (ByteVec{7, 7}));
  }
}

TEST(RSAKeyBlocks, OpensslDecryptsOurBlocks) {
  TraceCapture capture;
  for (int bits : kBits) {
    FixtureKey key(bits);
    ByteVec secret = {1, 2, 3, 4, 5};
    ByteVec block;
    ASSERT_TRUE(padBytes(secret, bits / 8, block));
    ByteBuffer modulus(key.modulus), exponent(key.exponent), out;
    modulus.stripLeadingZeros();
    rsaPublicBlocks(bits / 8, modulus, exponent, ByteBuffer(block), out);
    ASSERT_EQ(out.size(), bits / 8);
    int status = -1;
    ByteVec plain = runFilter("openssl pkeyutl -decrypt -inkey '" + key.pem() + "'", out.toVector(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(plain, secret) << bits;
  }
}

TEST(RSAKeyBlocks, PadBytesShape) {
  ByteVec key = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ByteVec out;
  ASSERT_TRUE(padBytes(key, 128, out));
  ASSERT_EQ(out.size(), 128u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x02);
  for (size_t i = 2; i < 122; ++i) EXPECT_NE(out[i], 0) << i;
  EXPECT_EQ(out[122], 0x00);
  EXPECT_EQ(ByteVec(out.begin() + 123, out.end()), key);
  ByteVec again;
  padBytes(key, 128, again);
  EXPECT_NE(again, out);
  EXPECT_TRUE(padBytes(key, 5, out));
  EXPECT_EQ(out, key);
  EXPECT_FALSE(padBytes(key, 0, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(padBytes(key, 15, out));
}

TEST(RSAKeyBlocks, RemovePaddingTable) {
  struct Case {
    int mode;
    int blockSize;
    std::string hex;
    bool ok;
    std::string rest;
  } cases[] = {
      {0, 8, "0102", true, "0102"},
      {1, 8, "4142434445040404", false, "4142434445040404"},  // b=4 but only three 04
      {1, 8, "4142434404040404", true, "41424344"},
      {1, 8, "4142434445464709", false, "4142434445464709"},
      {1, 8, "4142434445464700", false, "4142434445464700"},
      {1, 8, "0808080808080808", true, ""},
      {1, 16, "00000000000000000000000000000001", false, "00000000000000000000000000000001"},
      {1, 8, "01020304050607", false, "01020304050607"},
      {2, 16, "0000000000005A5B5C5D5E5F60616263", true, "5A5B5C5D5E5F60616263"},
      {3, 16, "0001FFFFFFFFFFFFFFFF00414243444546", false, ""},
      {3, 16, "0001FFFFFFFFFFFFFFFF004142434445", true, "4142434445"},
      {3, 16, "0001FFFFFFFFFFFFFF00414243444546", false, "0001FFFFFFFFFFFFFF00414243444546"},
      {4, 16, "00020102030405060708004142434445", true, "4142434445"},
      {4, 16, "000201020304050607004142434445", false, ""},
      {4, 16, "00020102030405060700414243444546", false, "00020102030405060700414243444546"},
      {4, 16, "00010102030405060708004142434445", false, "00010102030405060708004142434445"},
      {4, 16, "01020102030405060708004142434445", false, "01020102030405060708004142434445"},
      {4, 16, "00020102030405060708090A0B0C0D0E", false, "00020102030405060708090A0B0C0D0E"},
      {4, 12, "000201020304050607080041", false, "000201020304050607080041"},
      {4, 0, "0002", false, "0002"},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer(fromHex(c.hex));
    EXPECT_EQ(removePadding(c.mode, c.blockSize, buffer), c.ok) << c.mode << " " << c.hex;
    if (c.ok || !c.rest.empty()) {
      EXPECT_EQ(hexOf(buffer.toVector()), c.rest) << c.mode << " " << c.hex;
    }
  }
  ByteBuffer empty;
  EXPECT_TRUE(removePadding(4, 128, empty));
}

TEST(RSAKeyBlocks, SignAndDecryptGuards) {
  TraceCapture capture;
  ByteBuffer out, v(ByteVec{3});
  EXPECT_FALSE(rsaSign(out, ByteBuffer(ByteVec(100, 1)), v, v, v, v, v));
  EXPECT_FALSE(rsaSign(out, ByteBuffer(), v, v, v, v, v));
  ByteBuffer zero(ByteVec{0});
  EXPECT_FALSE(rsaSign(out, ByteBuffer(ByteVec(64, 1)), v, v, zero, zero, v));
  FixtureKey key(1024);
  ASN1Object shortKey = key.tree;
  shortKey.children.removeAt(8);
  ByteVec result;
  EXPECT_THROW(rsaDecrypt(shortKey, readCmsFixture("enc1024.bin"), result), IndexException);
  ASN1Object emptyKey;
  EXPECT_FALSE(rsaDecrypt(emptyKey, readCmsFixture("enc1024.bin"), result));
  EXPECT_FALSE(rsaDecrypt(key.tree, {}, result));
}

}  // namespace

// The libcrypto exponentiation gives the bytes Crypto++ gives, for bases at
// or above the modulus (the tolerant form takes them), exponents 0, 1, 3,
// 65537 and of key size, and moduli that alternate (the kept Montgomery form
// follows the modulus); an even modulus is left to Crypto++.
TEST(RSADigest, MontgomeryExponentiationEqualsCryptoPP) {
  CryptoPP::AutoSeededRandomPool random;
  auto number = [&](size_t bytes) {
    ByteVec out(bytes);
    random.GenerateBlock(out.data(), out.size());
    return out;
  };
  auto reference = [](const ByteVec& b, const ByteVec& e, const ByteVec& m) {
    CryptoPP::Integer r = a_exp_b_mod_c(CryptoPP::Integer(b.data(), b.size()), CryptoPP::Integer(e.data(), e.size()),
                                        CryptoPP::Integer(m.data(), m.size()));
    ByteVec out(m.size());
    r.Encode(out.data(), out.size());
    return out;
  };
  std::vector<ByteVec> moduli;
  for (size_t bytes : {64u, 128u, 256u}) {
    ByteVec m = number(bytes);
    m[0] |= 0x80;
    m.back() |= 1;
    moduli.push_back(m);
  }
  ByteVec leadingZero = moduli[2];
  leadingZero[0] = 0;
  moduli.push_back(leadingZero);
  for (int round = 0; round < 3; ++round) {
    for (const ByteVec& m : moduli) {
      std::vector<ByteVec> exponents = {ByteVec(m.size(), 0), ByteVec{1}, ByteVec{3}, ByteVec{1, 0, 1}, number(m.size())};
      std::vector<ByteVec> bases = {number(m.size()), m, ByteVec(m.size(), 0xFF), ByteVec(m.size(), 0)};
      for (const ByteVec& e : exponents)
        for (const ByteVec& b : bases) {
          ByteVec out(m.size(), 0xAA);
          ASSERT_TRUE(montgomeryPublicExponentiation(b, e, m, out.data(), out.size()));
          EXPECT_EQ(out, reference(b, e, m));
        }
    }
  }
  ByteVec even = moduli[0];
  even.back() &= 0xFE;
  ByteVec out(even.size(), 0xAA);
  EXPECT_FALSE(montgomeryPublicExponentiation(number(even.size()), ByteVec{3}, even, out.data(), out.size()));
  EXPECT_EQ(out, ByteVec(even.size(), 0xAA));
  // Through the signature check: an even modulus still gives Crypto++'s block.
  RSADigest digest;
  ByteVec signature = number(even.size());
  digest.computeSigModExp({signature, even, ByteVec{3}, true});
  EXPECT_EQ(digest.fullData, reference(signature, ByteVec{3}, even));
}

namespace {

bool libcryptoMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libcrypto.so") != std::string::npos) return true;
  return false;
}

}  // namespace

// The check behind the test below; runs in a process of its own and answers
// 0 when every step held, else names the step that failed on stderr.
static int libcryptoMappingSteps() {
  if (libcryptoMapped()) {
    std::fprintf(stderr, "the test program must not link libcrypto\n");
    return 1;
  }
  FixtureKey key(2048);
  CryptoPP::AutoSeededRandomPool rng;
  ByteVec signature(static_cast<size_t>(rsaKeySize(key.modulus.size())));
  for (int i = 0; i < 200; ++i) {
    rng.GenerateBlock(signature.data(), signature.size());
    signature[0] = 0x01;
    RSADigest digest = recover(key, signature, true);
    CryptoPP::Integer expected = a_exp_b_mod_c(CryptoPP::Integer(signature.data(), signature.size()),
                                               CryptoPP::Integer(key.exponent.data(), key.exponent.size()),
                                               CryptoPP::Integer(key.modulus.data(), key.modulus.size()));
    ByteVec want(digest.fullData.size());
    expected.Encode(want.data(), want.size());
    if (digest.fullData != want) {
      std::fprintf(stderr, "operation %d gives another block\n", i);
      return 2;
    }
    if (i < 16 && libcryptoMapped()) {
      std::fprintf(stderr, "libcrypto mapped after %d operations\n", i + 1);
      return 3;
    }
  }
  if (!libcryptoMapped()) {
    std::fprintf(stderr, "libcrypto still unmapped after 200 operations\n");
    return 4;
  }
  return 0;
}

// A process's first public operations run on Crypto++ and leave libcrypto
// unmapped; after many it takes libcrypto, with the same blocks throughout.
// Earlier tests of this program may have mapped libcrypto already, so the
// steps run in a freshly started copy of the program.
TEST(RSADigest, LibcryptoIsMappedOnlyWhereManyOperationsFollow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(libcryptoMappingSteps()), testing::ExitedWithCode(0), "");
}

namespace {

// A signature over the hash under the fixture key's primes with a public
// exponent of exponentBits bits (odd, prime to the key's totient).
struct LargeExponentKey {
  ByteVec modulus;
  ByteVec exponent;
  ByteVec signature;
};

ByteVec bytesOf(const CryptoPP::Integer& number, size_t size) {
  ByteVec out(size);
  number.Encode(out.data(), out.size());
  return out;
}

LargeExponentKey largeExponentKey(FixtureKey& key, unsigned exponentBits, const ByteVec& hash) {
  using CryptoPP::Integer;
  Integer p(key.tree[4]->content.data(), key.tree[4]->content.size());
  Integer q(key.tree[5]->content.data(), key.tree[5]->content.size());
  Integer n = p * q;
  Integer phi = (p - 1) * (q - 1);
  Integer e = Integer::Power2(exponentBits - 1) + 1;
  while (Integer::Gcd(e, phi) != 1) e += 2;
  Integer d = e.InverseMod(phi);
  size_t size = static_cast<size_t>(rsaKeySize(key.modulus.size()));
  ByteVec block;
  EXPECT_TRUE(padSignatureBlock(encodeDigestInfo(kHashSHA256, hash), static_cast<int32_t>(size), block));
  Integer s = a_exp_b_mod_c(Integer(block.data(), block.size()), d, n);
  return {bytesOf(n, size), bytesOf(e, (exponentBits + 7) / 8), bytesOf(s, size)};
}

}  // namespace

// A key above 3072 bits with a public exponent above 64 bits is refused
// before the exponentiation (seconds a signature otherwise); a valid
// signature under it does not verify. Smaller moduli keep any exponent.
TEST(RSADigest, LargeModulusWithLargeExponentIsRefused) {
  TraceCapture capture;
  ByteVec hash = readCmsFixture("data.sha256");
  struct Case {
    int bits;
    unsigned exponentBits;
    bool verifies;
  } cases[] = {
      {4096, 17, true}, {4096, 64, true}, {4096, 65, false}, {4096, 4000, false}, {2048, 2000, true}, {1024, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, exponent " + std::to_string(c.exponentBits));
    FixtureKey key(c.bits);
    LargeExponentKey large = largeExponentKey(key, c.exponentBits, hash);
    EXPECT_EQ(significantBits(large.exponent), c.exponentBits);
    EXPECT_EQ(rsaExponentTooLarge(large.modulus, large.exponent), !c.verifies);
    RSADigest digest;
    digest.computeSigModExp({large.signature, large.modulus, large.exponent, false});
    EXPECT_EQ(digest.matches(hash, kHashSHA256), c.verifies);
  }
  // Leading zero bytes do not count.
  EXPECT_EQ(significantBits(ByteVec{0, 0, 1, 0}), 9u);
  EXPECT_EQ(significantBits(ByteVec{0, 0}), 0u);
}
