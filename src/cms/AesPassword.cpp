#include "cms/AesPassword.h"

#include <algorithm>

#include <cryptopp/aes.h>
#include <cryptopp/sha.h>

#include "cms/SecureBytes.h"
#include "core/Trace.h"

namespace {

uchar upperCp1252(uchar c) {
  if (c >= 0x61 && c <= 0x7A) return static_cast<uchar>(c - 0x20);
  switch (c) {
    case 0xE4: return 0xC4;
    case 0xF6: return 0xD6;
    case 0xFC: return 0xDC;
    default: return c;
  }
}

// ECB over whole blocks in place, many blocks per call (the cipher runs
// them side by side where the processor has AES instructions).
void processBlocks(const CryptoPP::BlockTransformation& cipher, ByteVec& data) {
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    size_t n = std::min(kChunk, data.size() - at);
    cipher.AdvancedProcessBlocks(data.data() + at, nullptr, data.data() + at, n, 0);
  }
}

}  // namespace

int32_t aesBlockSize() { return 16; }

ByteVec makeAesKeyFromPassword(const SecureString& password, size_t length) {
  SecureBytes upper = passwordBytes(password);
  for (uchar& c : upper) c = upperCp1252(c);
  SecureBytes digest(CryptoPP::SHA1::DIGESTSIZE);
  CryptoPP::SHA1().CalculateDigest(digest.data(), upper.data(), upper.size());
  ByteVec key(length, 0);
  std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(std::min(length, digest.size())), key.begin());
  return key;
}

bool aesEncrypt(ByteVec& data, const ByteVec& key) {
  TRACE_SCOPE("aesEncrypt");
  try {
    CryptoPP::AES::Encryption cipher(key.data(), key.size());
    data.resize((data.size() + 15) / 16 * 16, 0);
    processBlocks(cipher, data);
  } catch (const CryptoPP::Exception& e) {
    TRACE("%s", e.what());
    return false;
  }
  return true;
}

bool aesDecrypt(ByteVec& data, size_t statedLength, const ByteVec& key) {
  TRACE_SCOPE("aesDecrypt");
  if (data.size() % 16 != 0 || statedLength > data.size()) {
    TRACE("data.size()=%d length=%d", static_cast<int>(data.size()), static_cast<int>(statedLength));
    return false;
  }
  try {
    CryptoPP::AES::Decryption cipher(key.data(), key.size());
    processBlocks(cipher, data);
  } catch (const CryptoPP::Exception& e) {
    TRACE("%s", e.what());
    return false;
  }
  data.resize(statedLength);
  return true;
}
