#include "cms/sCryptoKey.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/arc4.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/rc2.h>

#include "cms/RSADigest.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"

namespace {

// Key and IV lengths by algorithm; -1: any (ARC4 up to 256), 0: none.
struct CipherShape {
  int32_t keyBytes;
  int32_t ivBytes;
};
const CipherShape kShapes[] = {
    {0, 0},  {24, 0}, {16, 0}, {-1, 0}, {16, 0}, {8, 0}, {5, 0},
    {8, 8},  {24, 8}, {16, 8}, {8, 0},  {16, 8}, {8, 8}, {5, 8},
};

bool isCbc(int32_t algorithm) { return algorithm >= 7 && algorithm <= 13 && algorithm != 10; }
bool isRc2(int32_t algorithm) { return (algorithm >= 4 && algorithm <= 6) || algorithm >= 11; }

void wipe(ByteBuffer& buffer) noexcept { buffer.fill(0); }

// The block cipher of an algorithm, keyed for one direction.
std::unique_ptr<CryptoPP::BlockCipher> blockCipher(int32_t algorithm, bool encrypt, const ByteBuffer& key,
                                                           int32_t effectiveBits) {
  const uchar* k = key.data();
  size_t n = static_cast<size_t>(key.size());
  switch (algorithm) {
    case 1:
    case 8:
      if (encrypt) return std::make_unique<CryptoPP::DES_EDE3::Encryption>(k, n);
      return std::make_unique<CryptoPP::DES_EDE3::Decryption>(k, n);
    case 2:
    case 9:
      if (encrypt) return std::make_unique<CryptoPP::DES_EDE2::Encryption>(k, n);
      return std::make_unique<CryptoPP::DES_EDE2::Decryption>(k, n);
    case 7:
    case 10:
      if (encrypt) return std::make_unique<CryptoPP::DES::Encryption>(k, n);
      return std::make_unique<CryptoPP::DES::Decryption>(k, n);
    default:
      if (encrypt) return std::make_unique<CryptoPP::RC2::Encryption>(k, n, effectiveBits);
      return std::make_unique<CryptoPP::RC2::Decryption>(k, n, effectiveBits);
  }
}

}  // namespace

sCryptoKey::sCryptoKey() = default;

sCryptoKey::~sCryptoKey() {
  wipe(key_);
  wipe(modulus_);
  wipe(exponent_);
  wipe(iv_);
}

bool sCryptoKey::setKey(int32_t algorithm, const ByteBuffer& key) {
  TRACE_SCOPE("sCryptoKey::setKey");
  algorithm_ = algorithm;
  arc4_.reset();
  bool known = algorithm >= 1 && algorithm <= 10 && kShapes[algorithm].ivBytes == 0;
  if (!known) return false;
  int32_t wanted = kShapes[algorithm].keyBytes;
  if (wanted < 0 ? key.size() > 256 : key.size() != wanted) return false;
  rc2EffectiveKeyLength_ = 40;
  wipe(key_);
  key_ = key;
  return true;
}

bool sCryptoKey::setKeyIV(int32_t algorithm, const ByteBuffer& key, const ByteBuffer& iv) {
  TRACE_SCOPE("sCryptoKey::setKeyIV");
  if (algorithm == kRsaPublic) {
    algorithm_ = algorithm;
    arc4_.reset();
    ByteBuffer modulus(key), exponent(iv);
    modulus.stripLeadingZeros();
    exponent.stripLeadingZeros();
    // stripLeadingZeros keeps an all-zero value whole.
    bool zero = (modulus.size() > 0 && modulus.at(0) == 0) || (exponent.size() > 0 && exponent.at(0) == 0);
    if (modulus.size() == 0 || exponent.size() == 0 || zero || modulus.size() % 64 != 0) return false;
    modulus_ = modulus;
    exponent_ = exponent;
    return true;
  }
  if (!isCbc(algorithm)) return setKey(algorithm, key);
  algorithm_ = algorithm;
  arc4_.reset();
  if (key.size() != kShapes[algorithm].keyBytes || iv.size() != kShapes[algorithm].ivBytes) return false;
  rc2EffectiveKeyLength_ = 40;
  wipe(key_);
  wipe(iv_);
  key_ = key;
  iv_ = iv;
  return true;
}

bool sCryptoKey::setKeyIV(int32_t algorithm, const ByteVec& key, const ByteVec& iv) {
  ByteBuffer k(key), v(iv);
  bool ok = setKeyIV(algorithm, k, v);
  wipe(k);
  wipe(v);
  return ok;
}

bool sCryptoKey::getBlockSize(int32_t& out) const {
  if (algorithm_ < 0 || algorithm_ > 13) return false;
  if (algorithm_ == kRsaPublic) {
    out = modulus_.size();
    return modulus_.size() > 0;
  }
  out = algorithm_ == kArc4 ? 1 : 8;
  return true;
}

bool sCryptoKey::update(bool encrypt, const ByteVec& newInput) {
  ByteBuffer piece(newInput);
  bool ok = update(encrypt, piece);
  wipe(piece);
  return ok;
}

bool sCryptoKey::update(bool encrypt, const ByteBuffer& newInput) {
  TRACE_SCOPE("sCryptoKey::update");
  int32_t blockSize = 0;
  if (!getBlockSize(blockSize)) {
    TRACE("!getBlockSize (bSize)");
    return false;
  }
  if (newInput.size() > 0) input.insert(input.size(), newInput.data(), newInput.size());
  int32_t n = blockSize * (input.size() / blockSize);
  if (n == 0) return true;
  int32_t start = output.size();
  output.resize(start + n);
  if (output.size() != start + n) return false;
  bool ok = false;
  try {
    ok = process(encrypt, input.data(), static_cast<size_t>(n), output.data() + start);
  } catch (const CryptoPP::Exception& e) {  // a key the cipher refuses
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok) {
    output.resize(start);
    return false;
  }
  if (isCbc(algorithm_)) {
    const uchar* last = encrypt ? output.data() + start + n - 8 : input.data() + n - 8;
    std::copy(last, last + 8, iv_.data());
  }
  // The processed input goes; its bytes are wiped first.
  std::fill(input.data(), input.data() + n, 0);
  input.erase(0, n);
  return true;
}

bool sCryptoKey::updateInPlace(bool encrypt, ByteVec& data) {
  TRACE_SCOPE("sCryptoKey::updateInPlace");
  int32_t blockSize = 0;
  if (!getBlockSize(blockSize) || blockSize <= 0 || input.size() != 0) return false;
  if (data.size() % static_cast<size_t>(blockSize) != 0) return false;
  if (data.empty()) return true;
  size_t n = data.size();
  uchar lastIn[8] = {};
  if (isCbc(algorithm_) && !encrypt) std::copy(data.end() - 8, data.end(), lastIn);
  bool ok = false;
  try {
    ok = process(encrypt, data.data(), n, data.data());
  } catch (const CryptoPP::Exception& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok) return false;
  if (isCbc(algorithm_)) {
    const uchar* last = encrypt ? data.data() + n - 8 : lastIn;
    std::copy(last, last + 8, iv_.data());
  }
  return true;
}

bool sCryptoKey::process(bool encrypt, const uchar* in, size_t length, uchar* out) {
  TRACE_SCOPE("sCryptoKey::update");
  switch (algorithm_) {
    case kRsaPublic: {
      if (length > 0x7FFFFFF0u) return false;
      if (rsaExponentTooLarge(modulus_.toVector(), exponent_.toVector())) return false;
      int32_t n = static_cast<int32_t>(length);
      ByteBuffer blocks, result;
      blocks.insert(0, in, n);
      rsaPublicBlocks(modulus_.size(), modulus_, exponent_, blocks, result);
      if (result.size() != n) return false;
      std::copy(result.data(), result.data() + n, out);
      return true;
    }
    case kArc4: {
      if (!arc4_) arc4_ = std::make_unique<CryptoPP::Weak::ARC4>(key_.data(), static_cast<size_t>(key_.size()));
      ProgressScope::inPieces(length, kPieceBytes, [&](size_t at, size_t m) { arc4_->ProcessData(out + at, in + at, m); });
      return true;
    }
    default:
      break;
  }
  if (key_.size() != kShapes[algorithm_].keyBytes) {
    if (algorithm_ >= 11) TRACE("keysize %i", key_.size());
    return false;
  }
  auto cipher = blockCipher(algorithm_, encrypt, key_, rc2EffectiveKeyLength_);
  if (!isCbc(algorithm_)) {
    ProgressScope::inPieces(length, kPieceBytes, [&](size_t at, size_t m) {
      for (size_t end = at + m; at < end; at += 8) cipher->ProcessBlock(in + at, out + at);
    });
    return true;
  }
  if (iv_.size() != 8) return false;
  if (isRc2(algorithm_)) TRACE("use CBC_Mode_ExternalCipher");
  // One mode object for all pieces: it carries the chaining block on.
  std::unique_ptr<CryptoPP::StreamTransformation> mode;
  if (encrypt) {
    mode = std::make_unique<CryptoPP::CBC_Mode_ExternalCipher::Encryption>(*cipher, iv_.data());
  } else {
    mode = std::make_unique<CryptoPP::CBC_Mode_ExternalCipher::Decryption>(*cipher, iv_.data());
  }
  ProgressScope::inPieces(length, kPieceBytes, [&](size_t at, size_t m) { mode->ProcessData(out + at, in + at, m); });
  return true;
}

void pkcs5Pad(const ByteVec& in, ByteVec& out) {
  size_t n = 8 - in.size() % 8;
  if (&out != &in) out = in;
  out.insert(out.end(), n, static_cast<uchar>(n));
}

void pkcs5Pad(const ByteBuffer& in, ByteBuffer& out) {
  int32_t n = 8 - in.size() % 8;
  if (&out != &in) out = in;
  for (int32_t i = 0; i < n; ++i) out.append(static_cast<uchar>(n));
}

bool pkcs5Unpad(const ByteVec& in, ByteVec& out) { return unpadBlocks(in, out, 8); }

bool unpadBlocks(const ByteVec& in, ByteVec& out, size_t blockSize) {
  if (in.empty() || blockSize == 0) return false;
  size_t b = in.back();
  if (b < 1 || b > blockSize || b > in.size()) return false;
  for (size_t i = in.size() - b; i < in.size(); ++i)
    if (in[i] != b) return false;
  if (&out == &in) {
    out.resize(in.size() - b);
  } else {
    out.assign(in.begin(), in.end() - static_cast<std::ptrdiff_t>(b));
  }
  return true;
}
