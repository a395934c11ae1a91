#pragma once
// The DER fixtures made by tests/fixtures/make_asn1_fixtures.sh, created on
// first use under the build directory. Test processes may start at once:
// each makes its own directory and renames it into place; the first rename
// wins and the others use its result.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "support/FixtureDir.h"
#include "support/HexBytes.h"

inline const std::string& asn1FixtureDir() {
  static const std::string dir = makeFixtureDir("asn1", "make_asn1_fixtures.sh", FixtureLocking::RenameOnly);
  return dir;
}

inline ByteVec readFixture(const std::string& name) { return readFixtureFile(asn1FixtureDir() + "/" + name); }

inline std::vector<std::string> readFixtureLines(const std::string& name) {
  return readFixtureFileLines(asn1FixtureDir() + "/" + name);
}

inline ByteVec hexBytes(const std::string& hex) { return bytesFromHex(hex); }

inline std::string toHex(const ByteVec& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// The tree of a hex text that must parse.
inline ASN1Object parsed(const std::string& hex) {
  ASN1Object node;
  EXPECT_TRUE(node.parse(hexBytes(hex))) << hex;
  return node;
}

inline ByteVec encoded(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}
