// The container's AES-ECB step gives the octets of Crypto++'s AES for every
// key size and length (across the megabyte pieces), and decrypts back.
#include <cryptopp/aes.h>

#include <string>

#include <gtest/gtest.h>

#include "cms/AesPassword.h"

namespace {

// Pads with zeros to whole blocks and encrypts each one on its own, without chaining. 17 bytes
// become 32, 16 stay 16 and an empty input stays empty.
ByteVec reference(ByteVec data, const ByteVec& key) {
  data.resize((data.size() + 15) / 16 * 16, 0);
  CryptoPP::AES::Encryption cipher(key.data(), key.size());
  for (size_t at = 0; at < data.size(); at += 16) cipher.ProcessBlock(data.data() + at);
  return data;
}

TEST(ContainerAes, BlocksAreThoseOfTheReferenceCipher) {
  for (size_t keySize : {16, 24, 32}) {
    ByteVec key(keySize);
    for (size_t i = 0; i < keySize; ++i) key[i] = static_cast<uchar>(0x31 * i + 7);
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{(1 << 20) - 16},
                        size_t{(1 << 20) + 5}, size_t{3 << 20}}) {
      std::string what = std::to_string(keySize) + "/" + std::to_string(size);
      ByteVec plain(size);
      // The shifted term changes the pattern every 512 bytes; without it the data would repeat
      // after 256.
      for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uchar>(i * 11 + (i >> 9));
      ByteVec data = plain;
      ASSERT_TRUE(aesEncrypt(data, key)) << what;
      EXPECT_EQ(data, reference(plain, key)) << what;
      // The original size has to be passed in, because zero padding cannot be told from zeros that
      // belong to the data.
      ASSERT_TRUE(aesDecrypt(data, size, key)) << what;
      EXPECT_EQ(data, plain) << what;
    }
  }
}

TEST(ContainerAes, KeysAesDoesNotTakeLeaveTheDataAsTheyWere) {
  for (size_t keySize : {0, 5, 15, 17, 33}) {
    ByteVec key(keySize, 0x42);
    // 20 is no multiple of 16, so padding before the key check would show as a length of 32.
    ByteVec data(20, 0x17);
    EXPECT_FALSE(aesEncrypt(data, key)) << keySize;
    EXPECT_EQ(data, ByteVec(20, 0x17));
    ByteVec blocks(32, 0x17);
    EXPECT_FALSE(aesDecrypt(blocks, 30, key)) << keySize;
    EXPECT_EQ(blocks, ByteVec(32, 0x17));
  }
}

}  // namespace
