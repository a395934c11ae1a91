#pragma once
// PKCS #12 password-based encryption: key and IV from the PKCS #12 key
// derivation, RC2-CBC (40 bits) or three-key triple DES CBC; and PBES2
// (PBKDF2 with AES-CBC or triple DES) as current tools write it.
#include <cstdint>
#include <string>

#include "cms/HashDigest.h"
#include "cms/PBEParameters.h"
#include "cms/SecureBytes.h"
#include "core/ByteBuffer.h"
#include "core/SecureString.h"

constexpr const char* kOidPbeSha1Rc2_40 = "1 2 840 113549 1 12 1 6";
constexpr const char* kOidPbeSha13DES = "1 2 840 113549 1 12 1 3";
constexpr const char* kOidPbes2 = "1 2 840 113549 1 5 13";

// Largest iteration count a key derivation takes from outside data.
constexpr int32_t kMaxPbeIterations = 1 << 21;

class PBE {
 public:
  // Decrypts (decrypt true) or encrypts params.data with the scheme its OID
  // names; adds and removes no padding. Throws BaseException "Parse
  // Exception" for an unknown scheme, bad scheme parameters, data that is
  // no whole number of blocks or an iteration count beyond the limit.
  static const ByteVec& crypt(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword, bool decrypt);

  // crypt (decrypting), then the PKCS #5 padding of the scheme's block
  // size checked and removed; false on any failure (a wrong password).
  static bool decryptPadded(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword);

  // Decrypts data stored under a pass phrase (RC2-40, 2000 iterations, the
  // salt the first 8 bytes of the BMPString pass phrase) and removes the
  // PKCS #5 padding; false, out empty, on a wrong pass phrase or bad data.
  static bool decrypt(ByteVec& out, const SecureString& passPhrase, const ByteVec& data);
  // The producer's side of decrypt.
  static bool encrypt(ByteVec& out, const SecureString& passPhrase, const ByteVec& plain);

 private:
  static const ByteVec& cryptBlocks(ByteVec& out, const PBEParameters& params, const SecureBytes& bmpPassword,
                                    bool decrypt, size_t& blockSize);
};

// decrypt with the bytes read as Windows-1252 text; empty when it fails.
SecureString pbeDecryptToText(const SecureString& passPhrase, const ByteVec& data);

// The pass phrase of the stored proxy password: a setting, "tolvane"
// unless the configuration gives another.
SecureString proxyPassPhrase();
void setProxyPassPhrase(const SecureString& passPhrase);

// Each byte c as 00 c, then 00 00.
SecureBytes bmpPassword(const SecureBytes& password);
// The password's characters as a BMPString (UTF-16 big-endian, two zero
// bytes at the end), as PKCS #12 names it and writers other than this
// system's make it.
SecureBytes bmpPassword(const SecureString& password);

// PKCS #12 v1.0 appendix B key derivation; empty for a hash outside 0 to 5
// (MD2's block length there is not the one the format names), n 0 or
// iterations beyond the limit.
SecureBytes scPBKDF12(HashAlgorithm hash, const SecureBytes& password, const ByteVec& salt, int32_t iterations,
                      uchar id, size_t n);
