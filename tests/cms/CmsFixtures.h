#pragma once
// The openssl fixtures made by tests/fixtures/make_cms_fixtures.sh, created
// once per build tree under fixtures/cms (each process builds its own
// directory and renames it into place; the first rename wins), and small
// helpers shared by the crypto tests.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "core/FileTestSupport.h"
#include "support/FixtureDir.h"
#include "support/HexBytes.h"

inline const std::string& cmsFixtureDir() {
  static const std::string dir = makeFixtureDir("cms", "make_cms_fixtures.sh", FixtureLocking::RenameOnly);
  return dir;
}

inline std::string cmsFixture(const std::string& name) { return cmsFixtureDir() + "/" + name; }

inline ByteVec readCmsFixture(const std::string& name) {
  std::ifstream in(cmsFixture(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline ByteVec fromHex(const std::string& hex) { return bytesFromHex(hex); }

inline std::string hexOf(const ByteVec& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uchar b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

inline std::string bytesText(const ByteVec& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline ByteVec textBytes(const std::string& text) { return ByteVec(text.begin(), text.end()); }

// Runs a command line with the bytes as its standard input; its output.
inline ByteVec runFilter(const std::string& command, const ByteVec& input, int& status) {
  std::string out = filterThroughCommand(command, bytesText(input), status);
  return textBytes(out);
}

// A fixture RSA key: its RSAPrivateKey tree, modulus and exponent.
struct FixtureKey {
  explicit FixtureKey(int bits) : bits(bits) {
    EXPECT_TRUE(tree.parse(readCmsFixture("key" + std::to_string(bits) + ".der"))) << bits;
    modulus = tree[1]->content;
    exponent = tree[2]->content;
  }
  int bits;
  ASN1Object tree;
  ByteVec modulus;
  ByteVec exponent;
  std::string pem() const { return cmsFixture("key" + std::to_string(bits) + ".pem"); }
  std::string pub() const { return cmsFixture("pub" + std::to_string(bits) + ".pem"); }
};
