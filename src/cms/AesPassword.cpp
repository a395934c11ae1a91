/*
 * Turns a password into an AES key and runs buffers through libcrypto in place. aesEncrypt and
 * aesDecrypt both hand their data to processBlocks, which takes the cipher from ecbCipher by key
 * length. Padding leaves no mark in the output, so the caller must keep the original length and
 * give it to aesDecrypt.
 */
#include "cms/AesPassword.h"

#include <algorithm>

#include <cryptopp/sha.h>
#include "cms/CryptoLibrary.h"

#include "cms/SecureBytes.h"
#include "core/Trace.h"

namespace {

// Lower and upper case lie 0x20 apart: 0x61 becomes 0x41. Other accented letters, such as 0xE9,
// stay as they are.
uchar upperCp1252(uchar c) {
  if (c >= 0x61 && c <= 0x7A) return static_cast<uchar>(c - 0x20);
  switch (c) {
    case 0xE4: return 0xC4;
    case 0xF6: return 0xD6;
    case 0xFC: return 0xDC;
    default: return c;
  }
}

const EVP_CIPHER* ecbCipher(size_t keyLength) {
  switch (keyLength) {
    case 16: return libcrypto::EVP_aes_128_ecb();
    case 24: return libcrypto::EVP_aes_192_ecb();
    case 32: return libcrypto::EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// ECB over whole blocks in place, a megabyte per call (the cipher runs
// the blocks side by side where the processor has AES instructions).
// Null, or what failed.
const char* processBlocks(ByteVec& data, const ByteVec& key, bool encrypt) {
  const EVP_CIPHER* cipher = ecbCipher(key.size());
  if (cipher == nullptr) return "AES: not a valid key length";
  EVP_CIPHER_CTX* context = libcrypto::EVP_CIPHER_CTX_new();
  // With padding left on, decryption would hold back the last block and the written == n check
  // below would fail.
  bool ok = context != nullptr &&
            libcrypto::EVP_CipherInit_ex(context, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
            libcrypto::EVP_CIPHER_CTX_set_padding(context, 0) == 1;
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; ok && at < data.size(); at += kChunk) {
    // kChunk is a multiple of 16, so no block is split between calls, and n fits an int.
    int n = static_cast<int>(std::min(kChunk, data.size() - at));
    int written = 0;
    ok = libcrypto::EVP_CipherUpdate(context, data.data() + at, &written, data.data() + at, n) == 1 && written == n;
  }
  libcrypto::EVP_CIPHER_CTX_free(context);
  return ok ? nullptr : "AES: cipher failed";
}

}  // namespace

int32_t aesBlockSize() { return 16; }

ByteVec makeAesKeyFromPassword(const SecureString& password, size_t length) {
  SecureBytes upper = passwordBytes(password);
  for (uchar& c : upper) c = upperCp1252(c);
  SecureBytes digest(CryptoPP::SHA1::DIGESTSIZE);
  CryptoPP::SHA1().CalculateDigest(digest.data(), upper.data(), upper.size());
  // The digest has 20 bytes: length 16 takes its first 16, length 32 takes all 20 and leaves 12
  // zeros.
  ByteVec key(length, 0);
  std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(std::min(length, digest.size())), key.begin());
  return key;
}

bool aesEncrypt(ByteVec& data, const ByteVec& key) {
  TRACE_SCOPE("aesEncrypt");
  // A key AES does not take leaves the data as they were.
  if (ecbCipher(key.size()) != nullptr) data.resize((data.size() + 15) / 16 * 16, 0);
  // 17 bytes have become 32 here; 16 stay 16, and empty data succeeds unchanged.
  const char* failure = processBlocks(data, key, true);
  if (failure != nullptr) TRACE("%s (%d octets)", failure, static_cast<int>(key.size()));
  return failure == nullptr;
}

bool aesDecrypt(ByteVec& data, size_t statedLength, const ByteVec& key) {
  TRACE_SCOPE("aesDecrypt");
  if (data.size() % 16 != 0 || statedLength > data.size()) {
    TRACE("data.size()=%d length=%d", static_cast<int>(data.size()), static_cast<int>(statedLength));
    return false;
  }
  const char* failure = processBlocks(data, key, false);
  if (failure != nullptr) {
    TRACE("%s (%d octets)", failure, static_cast<int>(key.size()));
    return false;
  }
  data.resize(statedLength);
  return true;
}
