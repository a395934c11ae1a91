/*
 * Encrypts and decrypts data under a password, with two PKCS #12 schemes and with PBES2. The
 * public PBE methods all end in cryptBlocks, which chooses by the scheme OID: PBES2 goes to
 * pbes2Crypt, which reads its own DER parameters, while the other two derive a key and an IV with
 * scPBKDF12 and run sCryptoKey. Padding is left to the methods around it. Passwords travel as
 * BMPString bytes, and pbes2Crypt converts them back to UTF-8 for PBKDF2. The pass phrase for the
 * stored proxy password is one process-wide value behind a mutex.
 */
#include "cms/PBE.h"

// Needed before md5.h, so that CryptoPP::Weak::MD5 exists for scPBKDF12.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <mutex>
#include <stdexcept>

#include "asn1/ASN1Object.h"
#include "cms/sCryptoKey.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

namespace {

// One text for every kind of bad input, so callers cannot tell the causes apart. Being noreturn,
// it lets pbes2Crypt end in its catch blocks without a return value.
[[noreturn]] void parseException() { throw BaseException("Parse Exception"); }

template <class H>
void pkcs12Derive(uchar* out, size_t n, const SecureBytes& password, const ByteVec& salt, unsigned iterations,
                  uchar id) {
  // The id goes in as the purpose byte of the derivation, so one password and salt give unrelated
  // bytes for a key and an IV. The time limit 0.0 leaves the iteration count in charge.
  CryptoPP::PKCS12_PBKDF<H> kdf;
  kdf.DeriveKey(out, n, id, password.data(), password.size(), salt.data(), salt.size(), iterations, 0.0);
}

std::mutex gPassPhraseMutex;
// Hands out a reference to the shared setting, so callers must hold gPassPhraseMutex for as long
// as they use it.
SecureString& passPhraseSetting() {
  static SecureString setting(std::string("tolvane"));
  return setting;
}

// An INTEGER's content as a count; -1 when negative or beyond 31 bits.
int64_t smallInteger(const ASN1Object& node) {
  // Up to five bytes are let in because DER puts 00 before a set top bit. 07 D0 gives 7 * 256 +
  // 208 = 2000; 00 80 00 00 00 gives 2^31, which is above INT32_MAX and so -1.
  if (!node.isInteger() || node.content.empty() || node.content.size() > 5 || (node.content[0] & 0x80) != 0) return -1;
  int64_t value = 0;
  for (uchar b : node.content) value = value << 8 | b;
  return value <= INT32_MAX ? value : -1;
}

std::string oidOf(ASN1Object& node) {
  if (!node.isObjectIdentifier()) parseException();
  return node.getValueText();
}

// The password bytes behind their BMPString form.
SecureBytes fromBmp(const SecureBytes& bmp) {
  size_t pairs = bmp.size() / 2;
  // Drops one closing 00 00 if present: 00 41 00 42 00 00 becomes 41 42. An odd last byte is
  // already lost in the division by two.
  if (pairs > 0 && bmp[2 * pairs - 1] == 0 && bmp[2 * pairs - 2] == 0) --pairs;
  SecureBytes raw;
  for (size_t i = 0; i < pairs; ++i) raw.push_back(bmp[2 * i + 1]);
  return raw;
}

// The UTF-8 bytes of a BMPString password. One made of 8-bit bytes (every
// high byte zero) holds Windows-1252 bytes.
SecureBytes utf8OfBmp(const SecureBytes& bmp) {
  size_t pairs = bmp.size() / 2;
  if (pairs > 0 && bmp[2 * pairs - 1] == 0 && bmp[2 * pairs - 2] == 0) --pairs;
  // An empty password counts as 8-bit too. The distinction matters from 0x80 up: 00 80 is the euro
  // sign in Windows-1252, but would be a control character as UTF-16.
  bool eightBit = true;
  for (size_t i = 0; i < pairs && eightBit; ++i) eightBit = bmp[2 * i] == 0;
  if (eightBit) return cp1252ToUtf8(fromBmp(bmp));
  SecureBytes out;
  for (size_t i = 0; i < pairs; ++i) {
    uint32_t c = static_cast<uint32_t>(bmp[2 * i]) << 8 | bmp[2 * i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < pairs) {
      uint32_t low = static_cast<uint32_t>(bmp[2 * i + 2]) << 8 | bmp[2 * i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra ++i skips the low half, which is used up.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<uchar>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<uchar>(0xC0 | c >> 6));
      out.push_back(static_cast<uchar>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // 20AC, the euro sign, becomes E2 82 AC: the top 4 bits, then 6, then 6.
      out.push_back(static_cast<uchar>(0xE0 | c >> 12));
      out.push_back(static_cast<uchar>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<uchar>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<uchar>(0xF0 | c >> 18));
      out.push_back(static_cast<uchar>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<uchar>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<uchar>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

template <class H>
void pbkdf2(uchar* out, size_t n, const SecureBytes& password, const ByteVec& salt, unsigned iterations) {
  CryptoPP::PKCS5_PBKDF2_HMAC<H> kdf;
  kdf.DeriveKey(out, n, 0, password.data(), password.size(), salt.data(), salt.size(), iterations, 0.0);
}

// PBES2 (RFC 8018): PBKDF2 with HMAC-SHA-1 or SHA-2, then AES-CBC or
// DES-EDE3-CBC.
size_t pbes2Crypt(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword, bool decrypt) {
  ASN1Object scheme;
  if (params.schemeParameters.empty() || !scheme.parse(params.schemeParameters)) parseException();
  try {
    // The indexing below needs no count checks: a missing child throws IndexException, which the
    // catch at the end turns into the parse exception.
    ASN1Object& kdf = *scheme[0];
    ASN1Object& cipher = *scheme[1];
    if (oidOf(*kdf[0]) != "1 2 840 113549 1 5 12") parseException();
    ASN1Object& kdfParams = *kdf[1];
    if (!kdfParams[0]->isOctetString()) parseException();
    ByteVec salt = kdfParams[0]->content;
    int64_t iterations = smallInteger(*kdfParams[1]);
    // The count comes from the data, so the upper limit bounds the time a crafted or damaged value
    // can cost.
    if (iterations < 1 || iterations > kMaxPbeIterations) parseException();
    // HMAC-SHA-1 is the default of the format when the field is absent.
    std::string prf = "1 2 840 113549 2 7";
    int64_t statedKeyLength = -1;
    // Key length and PRF are both optional and are told apart by type, INTEGER or SEQUENCE, not by
    // position.
    for (int i = 2; i < kdfParams.children.count(); ++i) {
      ASN1Object& field = *kdfParams[i];
      if (field.isInteger()) {
        statedKeyLength = smallInteger(field);
      } else if (field.isSequence()) {
        prf = oidOf(*field[0]);
      }
    }
    std::string cipherOid = oidOf(*cipher[0]);
    // The cipher OID fixes the key length; a length stated in the parameters may confirm it but
    // not change it. A stated 16 with the AES-256 OID, which needs 32, is refused.
    size_t keyLength = 0;
    if (cipherOid == "2 16 840 1 101 3 4 1 2") keyLength = 16;
    else if (cipherOid == "2 16 840 1 101 3 4 1 22") keyLength = 24;
    else if (cipherOid == "2 16 840 1 101 3 4 1 42") keyLength = 32;
    else if (cipherOid == "1 2 840 113549 3 7") keyLength = 24;
    else parseException();
    if (statedKeyLength >= 0 && static_cast<size_t>(statedKeyLength) != keyLength) parseException();
    size_t blockSize = cipherOid == "1 2 840 113549 3 7" ? 8 : 16;
    if (!cipher[1]->isOctetString() || cipher[1]->content.size() != blockSize) parseException();
    ByteVec iv = cipher[1]->content;
    // CBC handles whole blocks here, so for AES 32 bytes pass and 20 do not.
    if (params.data.size() % blockSize != 0) parseException();

    // PBKDF2 takes the password's UTF-8 bytes, as PKCS #12 writers hand it.
    SecureBytes password = utf8OfBmp(bmpPassword);
    SecureBytes key(keyLength);
    unsigned count = static_cast<unsigned>(iterations);
    if (prf == "1 2 840 113549 2 7") pbkdf2<CryptoPP::SHA1>(key.data(), key.size(), password, salt, count);
    else if (prf == "1 2 840 113549 2 8") pbkdf2<CryptoPP::SHA224>(key.data(), key.size(), password, salt, count);
    else if (prf == "1 2 840 113549 2 9") pbkdf2<CryptoPP::SHA256>(key.data(), key.size(), password, salt, count);
    else if (prf == "1 2 840 113549 2 10") pbkdf2<CryptoPP::SHA384>(key.data(), key.size(), password, salt, count);
    else if (prf == "1 2 840 113549 2 11") pbkdf2<CryptoPP::SHA512>(key.data(), key.size(), password, salt, count);
    else parseException();

    out.resize(params.data.size());
    if (blockSize == 8) {
      sCryptoKey cipherKey;
      if (!cipherKey.setKeyIV(sCryptoKey::kDesEde3Cbc, ByteVec(key.begin(), key.end()), iv)) parseException();
      if (!cipherKey.update(!decrypt, params.data)) parseException();
      cipherKey.getOutput(out);
      // The result is in out by now; this clears what the cipher object still holds of it.
      cipherKey.output.fill(0);
    } else if (!params.data.empty()) {
      if (decrypt) {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode(key.data(), key.size(), iv.data());
        mode.ProcessData(out.data(), params.data.data(), params.data.size());
      } else {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption mode(key.data(), key.size(), iv.data());
        mode.ProcessData(out.data(), params.data.data(), params.data.size());
      }
    }
    // decryptPadded needs the size to check the padding: 16 for AES, 8 for triple DES.
    return blockSize;
  } catch (const IndexException&) {
    parseException();
  } catch (const std::invalid_argument&) {  // an OID that does not decode
    parseException();
  }
}

}  // namespace

SecureBytes bmpPassword(const SecureBytes& password) {
  SecureBytes out;
  // This is the exact final size, so the buffer does not grow, and move, while the password is
  // written.
  out.reserve(password.size() * 2 + 2);
  for (uchar c : password) {
    out.push_back(0);
    out.push_back(c);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

SecureBytes bmpPassword(const SecureString& password) {
  SecureBytes out;
  out.reserve(static_cast<size_t>(password.length()) * 2 + 2);
  const char16_t* units = password.wc_str();
  for (int i = 0; i < password.length(); ++i) {
    out.push_back(static_cast<uchar>(units[i] >> 8));
    out.push_back(static_cast<uchar>(units[i] & 0xFF));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

SecureBytes scPBKDF12(HashAlgorithm hash, const SecureBytes& password, const ByteVec& salt, int32_t iterations,
                      uchar id, size_t n) {
  TRACE_SCOPE("scPBKDF12");
  SecureBytes out;
  if (n == 0 || hash < 0 || hash > 5 || iterations > kMaxPbeIterations) return out;
  // A count of 0, the default in PBEParameters, or below is run as 1.
  unsigned count = iterations < 1 ? 1u : static_cast<unsigned>(iterations);
  out.resize(n);
  switch (hash) {
    case kHashSHA1: pkcs12Derive<CryptoPP::SHA1>(out.data(), n, password, salt, count, id); break;
    case kHashSHA224: pkcs12Derive<CryptoPP::SHA224>(out.data(), n, password, salt, count, id); break;
    case kHashSHA256: pkcs12Derive<CryptoPP::SHA256>(out.data(), n, password, salt, count, id); break;
    case kHashSHA384: pkcs12Derive<CryptoPP::SHA384>(out.data(), n, password, salt, count, id); break;
    case kHashSHA512: pkcs12Derive<CryptoPP::SHA512>(out.data(), n, password, salt, count, id); break;
    // The range test above leaves just 5, MD5, for this branch.
    default: pkcs12Derive<CryptoPP::Weak::MD5>(out.data(), n, password, salt, count, id); break;
  }
  return out;
}

const ByteVec& PBE::crypt(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword, bool decrypt) {
  size_t blockSize = 0;
  return cryptBlocks(out, params, bmpPassword, decrypt, blockSize);
}

bool PBE::decryptPadded(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword) {
  TRACE_SCOPE("PBE::decryptPadded");
  // Decrypted into a local buffer, so out is not touched when the decryption throws, and the
  // padded plaintext is wiped whether or not the padding is right.
  ByteVec plain;
  size_t blockSize = 0;
  try {
    cryptBlocks(plain, params, bmpPassword, true, blockSize);
  } catch (const BaseException& e) {
    TRACE("%s", e.what());
    return false;
  }
  bool ok = unpadBlocks(plain, out, blockSize);
  wipeBytes(plain);
  return ok;
}

const ByteVec& PBE::cryptBlocks(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword,
                                bool decrypt, size_t& blockSize) {
  TRACE_SCOPE("PBE::crypt");
  const std::string& oid = params.algorithm.getOidText();
  if (oid == kOidPbes2) {
    blockSize = pbes2Crypt(out, params, bmpPassword, decrypt);
    return out;
  }
  blockSize = 8;
  if (oid != "1 3 14 3 2 26" && oid != kOidPbeSha1Rc2_40 && oid != kOidPbeSha13DES) parseException();
  int32_t algorithm = 0;
  size_t keyLength = 0;
  if (oid == kOidPbeSha1Rc2_40) {
    algorithm = sCryptoKey::kRc2Cbc40;
    keyLength = 5;
  } else if (oid == kOidPbeSha13DES) {
    algorithm = sCryptoKey::kDesEde3Cbc;
    keyLength = 24;
  } else {
    parseException();
  }
  // A remainder of less than a block would be lost.
  if (params.data.size() % 8 != 0 || params.iterations > kMaxPbeIterations) parseException();
  // Id 1 asks for key bytes, id 2 for the IV. Password, salt and count are the same in both calls.
  SecureBytes key = scPBKDF12(kHashSHA1, bmpPassword, params.salt, params.iterations, 1, keyLength);
  SecureBytes iv = scPBKDF12(kHashSHA1, bmpPassword, params.salt, params.iterations, 2, 8);
  sCryptoKey cipher;
  ByteBuffer keyBuffer, ivBuffer;
  keyBuffer.insert(0, key.data(), static_cast<int32_t>(key.size()));
  ivBuffer.insert(0, iv.data(), static_cast<int32_t>(iv.size()));
  bool keyed = cipher.setKeyIV(algorithm, keyBuffer, ivBuffer);
  // Cleared before keyed is tested, so the failing path leaves no key bytes in these buffers
  // either.
  keyBuffer.fill(0);
  ivBuffer.fill(0);
  if (!keyed || !cipher.update(!decrypt, params.data)) parseException();
  cipher.getOutput(out);
  cipher.output.fill(0);
  return out;
}

namespace {

// The parameters of the stored pass-phrase form.
PBEParameters passPhraseParams(const SecureBytes& password, const ByteVec& data) {
  PBEParameters params;
  params.algorithm.set(kOidPbeSha1Rc2_40, u"");
  // Needs a password of at least 8 bytes, which passPhrasePassword provides.
  params.salt.assign(password.begin(), password.begin() + 8);
  params.iterations = 2000;
  params.data = data;
  return params;
}

SecureBytes passPhrasePassword(const SecureString& passPhrase) {
  SecureBytes password = bmpPassword(passwordBytes(passPhrase));
  // A two-byte pass phrase gives 2 * 2 + 2 = 6 bytes, filled up to 8. The added zeros become part
  // of the password itself, so encrypting and decrypting must both come through here.
  if (password.size() < 8) password.resize(8, 0);
  return password;
}

}  // namespace

bool PBE::decrypt(ByteVec& out, const SecureString& passPhrase, const ByteVec& data) {
  TRACE_SCOPE("PBE::decrypt");
  // Done first, so that each false return leaves out empty rather than with an earlier result.
  wipeBytes(out);
  SecureBytes password = passPhrasePassword(passPhrase);
  ByteVec plain;
  try {
    crypt(plain, passPhraseParams(password, data), password, true);
  } catch (const BaseException&) {
    return false;
  }
  bool ok = pkcs5Unpad(plain, out);
  wipeBytes(plain);
  return ok;
}

bool PBE::encrypt(ByteVec& out, const SecureString& passPhrase, const ByteVec& plain) {
  TRACE_SCOPE("PBE::encrypt");
  SecureBytes password = passPhrasePassword(passPhrase);
  PBEParameters params = passPhraseParams(password, {});
  // The padded plaintext sits in params.data, which is why both exits wipe it.
  pkcs5Pad(plain, params.data);
  try {
    crypt(out, params, password, false);
  } catch (const BaseException&) {
    wipeBytes(params.data);
    return false;
  }
  wipeBytes(params.data);
  return true;
}

SecureString pbeDecryptToText(const SecureString& passPhrase, const ByteVec& data) {
  ByteVec plain;
  SecureString text;
  if (PBE::decrypt(plain, passPhrase, data)) {
    std::vector<char16_t, SecureAllocator<char16_t>> units;
    for (uchar b : plain) units.push_back(cp1252ToUnit(b));
    // assign gets a bare pointer, so the text needs its terminator.
    units.push_back(0);
    text.assign(units.data());
  }
  wipeBytes(plain);
  return text;
}

SecureString proxyPassPhrase() {
  std::lock_guard<std::mutex> lock(gPassPhraseMutex);
  // The returned copy is made while the lock is still held.
  return passPhraseSetting();
}

void setProxyPassPhrase(const SecureString& passPhrase) {
  std::lock_guard<std::mutex> lock(gPassPhraseMutex);
  passPhraseSetting().assign(passPhrase);
}
