// Digests against openssl dgst and the published MD2 and SHA-512 values.
#include "cms/HashDigest.h"

#include <gtest/gtest.h>

#include <string>

#include "cms/CmsFixtures.h"
#include "core/TraceTestSupport.h"

namespace {

// Checks the three ways to a hash: HashDigest, chosen by object identifier or by a named function,
// the mapping from identifiers to algorithm numbers, and HashCalculator, which collects input and
// hashes it on finish. Expected values come from openssl fixtures or are written out as hex.
// Identifiers are strings of numbers separated by spaces, and signature algorithms select the hash
// they contain.
TEST(HashDigest, MatchesOpensslForEveryAlgorithm) {
  TraceCapture capture;
  ByteVec data = readCmsFixture("data.bin");
  ASSERT_FALSE(data.empty());
  struct Case {
    const char* oid;
    const char* file;
  } cases[] = {
      {"1 2 840 113549 1 1 5", "data.sha1"},       {"1 3 14 3 2 26", "data.sha1"},
      {"1 3 14 3 2 29", "data.sha1"},              {"1 3 36 3 3 1 2", "data.ripemd160"},
      {"1 3 36 3 2 1", "data.ripemd160"},          {"1 2 840 113549 1 1 4", "data.md5"},
      {"1 2 840 113549 2 5", "data.md5"},          {"2 16 840 1 101 3 4 2 4", "data.sha224"},
      {"2 16 840 1 101 3 4 2 1", "data.sha256"},   {"2 16 840 1 101 3 4 2 2", "data.sha384"},
      {"2 16 840 1 101 3 4 2 3", "data.sha512"},   {"1 2 840 113549 1 1 14", "data.sha224"},
      {"1 2 840 113549 1 1 11", "data.sha256"},    {"1 2 840 113549 1 1 12", "data.sha384"},
      {"1 2 840 113549 1 1 13", "data.sha512"},
  };
  for (const Case& c : cases) {
    // A fresh digest for each case matters because neighbouring cases share a result: after a
    // failed init, the value left by the case before could still match.
    HashDigest digest;
    EXPECT_TRUE(digest.init(c.oid, data)) << c.oid;
    EXPECT_EQ(hexOf(digest.bytes()), hexOf(readCmsFixture(c.file))) << c.oid;
  }
}

TEST(HashDigest, NamedFunctionsAndPublishedValues) {
  TraceCapture capture;
  const ByteVec abc = textBytes("abc");
  HashDigest d;
  d.initSHA512(abc);
  EXPECT_EQ(hexOf(d.bytes()),
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
  // RFC 1319.
  d.initMD2({});
  EXPECT_EQ(hexOf(d.bytes()), "8350E5A3E24C153DF2275C9F80692773");
  EXPECT_TRUE(d.init("1 2 840 113549 2 2", abc));
  EXPECT_EQ(hexOf(d.bytes()), "DA853B0D3F88D99B30283A69E6DED6BB");
  d.initMD5({});
  EXPECT_EQ(hexOf(d.bytes()), "D41D8CD98F00B204E9800998ECF8427E");
  // A longer old value is cut to the new length.
  d.initSHA512(abc);
  d.initSHA1(abc);
  EXPECT_EQ(d.bytes().size(), 20u);
  d.initRIPEMD160(abc);
  EXPECT_EQ(hexOf(d.bytes()), "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC");
}

TEST(HashDigest, UnknownOidsLeaveTheDigest) {
  TraceCapture capture;
  // The match is exact, so the trailing space in the first string makes it unknown. The third
  // names plain RSA encryption, which implies no hash.
  for (const char* oid : {"1 2 840 113549 1 1 5 ", "", "1 2 840 113549 1 1 1", "2 16 840 1 101 3 4 2 5"}) {
    HashDigest d;
    EXPECT_FALSE(d.init(oid, textBytes("abc"))) << oid;
    // A new HashDigest holds 20 zero bytes, and a failed init must leave them there.
    EXPECT_EQ(d.bytes(), ByteVec(20, 0)) << oid;
  }
}

TEST(HashDigest, TracesTheAlgorithmAndTheSteps) {
  TraceCapture capture("all nohdr");
  HashDigest d;
  {
    TRACE_SCOPE("test");
    d.init("1 2 840 113549 2 5", {});
    d.init("2 16 840 1 101 3 4 2 1", {});
  }
  std::string text = capture.text();
  for (const char* line : {"Algo=1 2 840 113549 2 5", "initMD5", "make Hash...", "make Hash... finish DigestBytes=16",
                           "initMD5 finish.", "make Hash... finish DigestBytes=32", "initSHA256 finish."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(HashAlgorithm, NumbersByOid) {
  struct Case {
    const char* oid;
    HashAlgorithm number;
  } cases[] = {
      {"1 2 840 113549 1 1 5", 0}, {"1 3 14 3 2 26", 0},          {"1 3 14 3 2 29", 0},
      {"2 16 840 1 101 3 4 2 4", 1}, {"2 16 840 1 101 3 4 2 1", 2}, {"2 16 840 1 101 3 4 2 2", 3},
      {"2 16 840 1 101 3 4 2 3", 4}, {"1 2 840 113549 2 5", 5},     {"1 2 840 113549 1 1 4", 5},
      {"1 2 840 113549 2 2", 6},   {"1 2 840 113549 1 1 2", 6},   {"1 3 36 3 2 1", 7},
      {"1 3 36 3 3 1 2", 7},       {"1 2 840 113549 1 1 11", 2},  {"1 2 840 113549 1 1 13", 4},
      {"1 2 3", 0},
  };
  for (const Case& c : cases) {
    // No algorithm has the number -5, so a call that left out unset would show up.
    HashAlgorithm out = -5;
    EXPECT_TRUE(getHashAlgorithm(c.oid, out));
    EXPECT_EQ(out, c.number) << c.oid;
  }
  // getHashAlgorithm returns true for an unknown identifier and reports 0, the number SHA-1 has.
  // hashAlgorithmOf returns -1 instead, so only it tells the two apart.
  EXPECT_EQ(hashAlgorithmOf("1 2 3"), -1);
}

TEST(HashCalculator, FinishHashesAndWipesTheInput) {
  HashCalculator calculator;
  calculator.algorithm = kHashSHA256;
  calculator.update(textBytes("ab"));
  // Input accumulates across updates, so \"ab\" and \"c\" must give the SHA-256 of \"abc\".
  calculator.update(textBytes("c"));
  calculator.finish();
  EXPECT_EQ(hexOf(calculator.digest), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_TRUE(calculator.input.empty());
  // Repeating the hash over its own result.
  calculator.input = calculator.digest;
  // finish reads input and then clears it, so a repeated hash has to refill input from digest
  // before each round.
  calculator.finish();
  EXPECT_EQ(calculator.digest.size(), 32u);
  // 9 lies outside the known numbers 0 to 7. finish then empties the digest, so the earlier result
  // cannot be taken for a new one, and still clears the input.
  calculator.algorithm = 9;
  calculator.update(textBytes("x"));
  calculator.finish();
  EXPECT_TRUE(calculator.digest.empty());
  EXPECT_TRUE(calculator.input.empty());
  for (HashAlgorithm a = 0; a <= 7; ++a) {
    calculator.algorithm = a;
    // Input is empty in each round, yet the digest must have the full length of its algorithm.
    calculator.finish();
    EXPECT_EQ(calculator.digest.size(), hashDigestLength(a)) << a;
  }
}

}  // namespace
