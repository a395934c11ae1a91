// The AES password form against openssl enc -aes-128-ecb -nopad.
#include "cms/AesPassword.h"

#include <gtest/gtest.h>

#include <string>

#include "cms/CmsFixtures.h"
#include "cms/HashDigest.h"
#include "core/TraceTestSupport.h"

namespace {

// Checks the key made from a password and the AES block encryption that uses it, partly against
// the openssl command line. makeAesKeyFromPassword gives a key of the requested length, and
// aesEncrypt and aesDecrypt then replace the contents of the buffer they receive. Encryption fills
// the last block with zeros and stores no length, so the caller must remember the plain size and
// pass it to aesDecrypt.
SecureString password(const std::u16string& text) { return SecureString(UniString(text)); }

TEST(AesPassword, KeyFromTheUpperCasedWindows1252Password) {
  // a-z and the umlauts upper-cased; ß and other letters stay.
  ByteVec upper = makeAesKeyFromPassword(password(u"GR\u00dc\u00c4\u00d6N-\u00dfT\u00e9"), 16);
  EXPECT_EQ(makeAesKeyFromPassword(password(u"gr\u00fc\u00e4\u00f6n-\u00dft\u00e9"), 16), upper);
  HashDigest sha1;
  sha1.initSHA1(ByteVec{'G', 'R', 0xDC, 0xC4, 0xD6, 'N', '-', 0xDF, 'T', 0xE9});
  EXPECT_EQ(upper, ByteVec(sha1.bytes().begin(), sha1.bytes().begin() + 16));
  // É is not folded together with é, so a password that differs only in the case of that letter
  // gives another key.
  EXPECT_NE(makeAesKeyFromPassword(password(u"gr\u00fc\u00e4\u00f6n-\u00dft\u00c9"), 16), upper);
  // The empty password: SHA-1 of nothing.
  sha1.initSHA1({});
  EXPECT_EQ(makeAesKeyFromPassword(password(u""), 20), sha1.bytes());
  ByteVec long24 = makeAesKeyFromPassword(password(u"x"), 24);
  ASSERT_EQ(long24.size(), 24u);
  // SHA-1 yields 20 bytes, so a 24-byte key ends in four zero bytes.
  EXPECT_EQ(ByteVec(long24.end() - 4, long24.end()), ByteVec(4, 0));
}

TEST(AesPassword, MatchesOpensslBothWays) {
  TraceCapture capture;
  ByteVec key = fromHex("0123456789abcdeffedcba9876543210");
  ByteVec plain = readCmsFixture("plain64.bin"), data = plain;
  ASSERT_TRUE(aesEncrypt(data, key));
  EXPECT_EQ(data, readCmsFixture("plain64.aes128ecb"));
  ASSERT_TRUE(aesDecrypt(data, plain.size(), key));
  EXPECT_EQ(data, plain);
  ByteVec odd = textBytes("seventeen bytes!!");
  ASSERT_TRUE(aesEncrypt(odd, key));
  EXPECT_EQ(odd.size(), 32u);
  int status = -1;
  // With -nopad openssl returns the padding instead of checking and stripping it, which makes the
  // zero fill visible: 17 bytes of text and 15 zeros.
  ByteVec theirs = runFilter("openssl enc -d -aes-128-ecb -nopad -K 0123456789abcdeffedcba9876543210", odd, status);
  EXPECT_EQ(status, 0);
  ByteVec zeroPadded = textBytes("seventeen bytes!!");
  zeroPadded.resize(32, 0);
  EXPECT_EQ(theirs, zeroPadded);
  ASSERT_TRUE(aesDecrypt(odd, 17, key));
  EXPECT_EQ(bytesText(odd), "seventeen bytes!!");
}

TEST(AesPassword, BlocksAndLengths) {
  TraceCapture capture;
  ByteVec key(16, 0x11);
  ByteVec sixteen(16, 0x22), empty;
  ASSERT_TRUE(aesEncrypt(sixteen, key));
  EXPECT_EQ(sixteen.size(), 16u);
  ASSERT_TRUE(aesEncrypt(empty, key));
  // Empty input gains no padding block.
  EXPECT_TRUE(empty.empty());
  ByteVec kept = sixteen;
  EXPECT_FALSE(aesDecrypt(kept, 17, key));  // more than the data holds
  // A refused call must leave the buffer as it was; 17 plain bytes cannot come from one block of
  // 16.
  EXPECT_EQ(kept, sixteen);
  ByteVec ragged(20, 1);
  EXPECT_FALSE(aesDecrypt(ragged, 20, key));
  EXPECT_EQ(ragged, ByteVec(20, 1));
  EXPECT_FALSE(aesEncrypt(kept, ByteVec(7, 1)));
  EXPECT_FALSE(aesDecrypt(kept, 16, ByteVec(7, 1)));
  EXPECT_EQ(aesBlockSize(), 16);
}

TEST(AesPassword, ContainerPasswordMode) {
  TraceCapture capture;
  // The writer: a random session key under the password key, the content
  // under the session key; the reader takes both back.
  ByteVec session = fromHex("00112233445566778899aabbccddeeff");
  ByteVec content = readCmsFixture("plain.bin");
  ByteVec passwordKey = makeAesKeyFromPassword(password(u"Kennwort ä"), 16);
  ByteVec encryptedSession = session, encryptedContent = content;
  ASSERT_TRUE(aesEncrypt(encryptedContent, session));
  ASSERT_TRUE(aesEncrypt(encryptedSession, passwordKey));
  ASSERT_EQ(encryptedSession.size(), 16u);
  // The same password typed in the other case, umlaut included, must open what the writer sealed.
  ByteVec readerKey = makeAesKeyFromPassword(password(u"KENNWORT Ä"), 16);
  ByteVec sessionBack = encryptedSession;
  ASSERT_TRUE(aesDecrypt(sessionBack, 16, readerKey));
  EXPECT_EQ(sessionBack, session);
  // Passing the original size cuts off the zeros that filled the last block.
  ASSERT_TRUE(aesDecrypt(encryptedContent, content.size(), sessionBack));
  EXPECT_EQ(encryptedContent, content);
}

}  // namespace
