#pragma once
// The one symmetric cipher object: DES, two- and three-key triple DES, RC2
// (40 effective bits) in ECB or CBC mode, ARC4, and the raw RSA public
// operation. Input comes in pieces; output is made for whole blocks only,
// the rest stays pending. It never pads. Long input is ciphered in pieces
// of kPieceBytes, each reported into the thread's current progress record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ByteBuffer.h"

namespace CryptoPP {
class SymmetricCipher;
}

class sCryptoKey {
 public:
  enum : int32_t {
    kRsaPublic = 0,
    kDesEde3Ecb = 1,
    kDesEde2Ecb = 2,
    kArc4 = 3,
    kRc2Ecb128 = 4,
    kRc2Ecb64 = 5,
    kRc2Ecb40 = 6,
    kDesCbc = 7,
    kDesEde3Cbc = 8,
    kDesEde2Cbc = 9,
    kDesEcb = 10,
    kRc2Cbc128 = 11,
    kRc2Cbc64 = 12,
    kRc2Cbc40 = 13,
  };

  // A multiple of every block size.
  static constexpr size_t kPieceBytes = 4u << 20;

  sCryptoKey();
  ~sCryptoKey();
  sCryptoKey(const sCryptoKey&) = delete;
  sCryptoKey& operator=(const sCryptoKey&) = delete;

  bool setKey(int32_t algorithm, const ByteBuffer& key);
  // Algorithm 0: key is the modulus and iv the public exponent.
  bool setKeyIV(int32_t algorithm, const ByteBuffer& key, const ByteBuffer& iv);
  bool setKeyIV(int32_t algorithm, const ByteVec& key, const ByteVec& iv);
  bool getBlockSize(int32_t& out) const;
  bool update(bool encrypt, const ByteBuffer& newInput);
  bool update(bool encrypt, const ByteVec& newInput);
  bool flush(bool encrypt) { return update(encrypt, ByteBuffer()); }
  // Whole blocks processed where they stand, nothing buffered (no input may
  // be pending); false, data unchanged, for a length of no whole blocks.
  bool updateInPlace(bool encrypt, ByteVec& data);
  void getOutput(ByteVec& out) const { out = output.toVector(); }
  // Bytes still waiting for a whole block.
  int32_t pendingSize() const noexcept { return input.size(); }

  ByteBuffer input;
  ByteBuffer output;

 private:
  bool process(bool encrypt, const uchar* in, size_t length, uchar* out);

  int32_t rc2EffectiveKeyLength_ = 40;
  int32_t algorithm_ = -1;
  ByteBuffer key_;
  ByteBuffer modulus_;
  ByteBuffer exponent_;
  ByteBuffer iv_;
  // One key stream per keying: later pieces continue it.
  std::unique_ptr<CryptoPP::SymmetricCipher> arc4_;
};

// in followed by n bytes of value n, n = 8 - (length mod 8).
void pkcs5Pad(const ByteVec& in, ByteVec& out);
void pkcs5Pad(const ByteBuffer& in, ByteBuffer& out);
// Removes PKCS #5 padding: the last byte b (1 to 8) and b bytes of value b
// are checked; false, out untouched, when they are wrong or in is empty.
bool pkcs5Unpad(const ByteVec& in, ByteVec& out);
// The same for a block size of 1 to 255 (16 for AES).
bool unpadBlocks(const ByteVec& in, ByteVec& out, size_t blockSize);
