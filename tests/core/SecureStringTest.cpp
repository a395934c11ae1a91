/*
 * Checks that a string for secrets zeroes its storage before giving it back, and how it converts
 * between 16-bit and one-byte text. The fixture installs an observer that copies each block
 * reported as released, and the tests search these copies for bytes other than zero. A string has
 * to be destroyed or reallocated before the check, or there is no block to look at.
 */
#include "core/SecureString.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What the storage held when it went back.
struct ReleasedBlock {
  std::vector<unsigned char> bytes;
};
std::vector<ReleasedBlock>* gReleased = nullptr;

// The bytes are copied during the call, since the storage is on its way back and cannot be read
// later.
void recordRelease(const void* block, size_t n) {
  if (gReleased == nullptr) return;
  const auto* p = static_cast<const unsigned char*>(block);
  gReleased->push_back({std::vector<unsigned char>(p, p + n)});
}

class SecureStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is set before the observer is installed, and TearDown goes the reverse way, so the
    // observer does not meet a list that is gone.
    gReleased = &released;
    setSecureReleaseObserver(recordRelease);
  }
  void TearDown() override {
    setSecureReleaseObserver(nullptr);
    gReleased = nullptr;
  }
  // ASSERT_EQ leaves this helper at the first non-zero byte but not the calling test, which goes
  // on.
  void expectAllReleasedZero() {
    for (const auto& block : released)
      for (unsigned char b : block.bytes) ASSERT_EQ(b, 0) << "released storage still holds secret bytes";
  }
  std::vector<ReleasedBlock> released;
};

TEST_F(SecureStringTest, ShorterAssignmentWipesFirst) {
  {
    SecureString s;
    s.assign("ab");
    s.assign("x");
    EXPECT_EQ(s.length(), 1);
    EXPECT_STREQ(s.c_str(), "x");
  }
  ASSERT_FALSE(released.empty());
  expectAllReleasedZero();  // the "b" is gone from the storage that held it
}

TEST_F(SecureStringTest, GrowingAssignmentReleasesOnlyZeros) {
  SecureString s(std::string("secret"));
  s.c_str();
  s.assign(std::string("a much longer secret than before"));
  EXPECT_EQ(s.length(), 32);
  ASSERT_FALSE(released.empty());  // the old storage went back
  expectAllReleasedZero();
  s.assign(u"\u00E4\u20AC");
  // U+00E4 fits into one byte and is kept as E4; U+20AC does not fit and becomes a dot.
  EXPECT_STREQ(s.c_str(), "\xE4.");
}

TEST_F(SecureStringTest, DestructorWipesBothForms) {
  {
    SecureString s(std::string("pin1234"));
    EXPECT_STREQ(s.c_str(), "pin1234");
  }
  EXPECT_GE(released.size(), 2u);
  expectAllReleasedZero();
}

TEST_F(SecureStringTest, OneByteConversions) {
  SecureString s;
  s.assign("\x80");
  // The byte is widened by value, to U+0080. The Windows-1252 reading, which would give the euro
  // sign, belongs to assignUtf8.
  EXPECT_EQ(s.wc_str()[0], 0x0080);
  s.assign(u"\u20AC");
  EXPECT_STREQ(s.c_str(), ".");
  s.assign(u"\u00E4");
  EXPECT_STREQ(s.c_str(), "\xE4");
  // The std::string holds five bytes, but the text ends at the zero byte, which leaves "ab".
  s.assign(std::string("ab\0cd", 5));
  EXPECT_EQ(s.length(), 2);
  s.assign("");
  EXPECT_EQ(s.length(), 0);
  EXPECT_STREQ(s.c_str(), "");
}

TEST_F(SecureStringTest, SourceIsLeftAlone) {
  UniString source("geheim");
  {
    SecureString s(source);
    s.wipe();
    SecureString copy;
    copy = s;
  }
  EXPECT_EQ(source, UniString("geheim"));
  SecureString a(std::string("one"));
  SecureString b(a);
  b.assign("two");
  EXPECT_STREQ(a.c_str(), "one");
  // Self-assignment by way of a reference: wiping the target before reading the source would lose
  // the text.
  SecureString& same = a;
  a = same;
  EXPECT_STREQ(a.c_str(), "one");
}

}  // namespace

TEST_F(SecureStringTest, Utf8TextsAndBytesThatAreNone) {
  // Literals such as "\x9f" "e" are split because a hex escape takes in every hex digit that
  // follows. Length counts 16-bit units, so U+1F511, a surrogate pair, has length 2.
  struct Case {
    const char* text;
    std::u16string units;
  };
  const Case cases[] = {
      {"Gr\xc3\xbc\xc3\x9f" "e", u"Gr\u00fc\u00dfe"},
      {"\xe2\x82\xac 5", u"\u20ac 5"},
      {"\xf0\x9f\x94\x91", u"\U0001F511"},
      // Not UTF-8: the bytes as Windows-1252.
      {"Gr\xfc\xdf" "e", u"Gr\u00fc\u00dfe"},
      {"\x80\xc3", u"\u20ac\u00c3"},
      {"\xed\xa0\x80", u"\u00ed\u00a0\u20ac"},  // an encoded surrogate
      {"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SecureString s;
    // Gives each case longer old text to replace, so units left over from it would show in the
    // comparison.
    s.assign("a longer secret before it");
    s.assignUtf8(c.text);
    EXPECT_EQ(std::u16string(s.wc_str()), c.units);
    EXPECT_EQ(s.length(), static_cast<int>(c.units.size()));
  }
  expectAllReleasedZero();
}
