#pragma once
// The reader of the signed container (.qvt): version and syntax checks,
// the password and recipient decryptions of the content and the decoding
// of its version-1 data and signature bags into document items.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "asn1/ASN1Object.h"
#include "container/QvtPagedData.h"
#include "core/ByteBuffer.h"
#include "core/SecureString.h"

// A rule of the container's syntax that an element breaks; the text is the
// rule's code.
class VxbSyntaxException : public std::runtime_error {
 public:
  explicit VxbSyntaxException(const std::string& code) : std::runtime_error(code) {}
};

// Result codes of the openers.
enum : int32_t {
  kVxbNotContainer = 0,
  kVxbUnsupportedFunction = 2,
  kVxbUnsupportedVersion = 3,
  kVxbOpened = 4,
  kVxbNotOpened = 5,
  kVxbNotForYourPfx = 6,
  kVxbNoCertOrKey = 7,
  kVxbCardDecryptionFailed = 8,
};

class VXB {
 public:
  // Opens the container bytes into items appended to the list (emptied
  // first when dataOffset is 0). password: the container's in the password
  // form, the token's in the recipient form. True when opened (result 4)
  // or when encrypted and not opened with what was given (result 5).
  static bool openVxb(const ByteVec& bytes, const SecureString& password, const ByteVec& token, bool& needPwd,
                      bool& needCert, int32_t& result, int32_t dataOffset, const std::string& fileName,
                      QvtDataList& items);
  // The same, reading the bytes in place: the tree keeps long values inside
  // them and the data bags move out, so the bytes are not held twice.
  static bool openVxb(ByteVec&& bytes, const SecureString& password, const ByteVec& token, bool& needPwd,
                      bool& needCert, int32_t& result, int32_t dataOffset, const std::string& fileName,
                      QvtDataList& items);

  // -1 malformed, 0 unsupported function, else the version.
  static int32_t checkVersion(const ASN1Object& root);
  static bool checkVersionResult(int32_t value, int32_t& result);
  // 1 supported, 2 unsupported function; VxbSyntaxException otherwise.
  static int32_t checkQVTDataSyntax_V1(const ASN1Object& content);
  static void checkCertificatesSyntax_V1(const ASN1Object& certBags);
  static int32_t checkDataBagsSyntax_V1(const ASN1Object& dataBags);
  static int32_t checkQVTSignaturesSyntax_V1(const ASN1Object& signBags);

  // Decodes the tagged [0] element. dataBase: the list position of the
  // container's first item (each decoding carries its own). The data bags'
  // bytes move into the items: the element keeps them no longer.
  static bool decodeVXB(ASN1Object& wrapped, QvtDataList& items, bool largeImageCompression, int32_t dataBase);
  static bool decodeData_V1(ASN1Object& wrapped, QvtDataList& items, bool largeImageCompression);
  static bool decodeCertItem_V1(const ASN1Object& wrapped, QvtDataList& items, int32_t dataBase);

  // The recipient form with a PKCS#12 token: 0, -1, -2, -3 (not for this
  // token) or -4 (no certificate or key in the token).
  static int32_t decryptQVTContent(const ASN1Object& wrapper, ASN1Object& out, const ByteVec& token,
                                   const SecureString& password);
};

// The password form: 0, -1 (no or wrong password, failed decryption), -2
// (another algorithm).
int32_t decryptPasswordContent(const ASN1Object& wrapper, ASN1Object& out, const SecureString& password);
// RC2-CBC with a 5-byte key; input and output may be the same vector.
void rc2Decrypt(const ByteVec& input, ByteVec& output, const ByteVec& key, const ByteVec& iv);
// The signing time and message digest of parsed signed attributes.
void parsedAuthAttrSignTime2CertItem(const ASN1Object& attributes, QvtCertItem& entry);
// The OID text of an OBJECT IDENTIFIER element.
std::string vxbOidText(const ASN1Object& node);
// BoundaryID and fillBoundary of a signature type code; true for the pk7
// code (1000 and above).
bool decodeBoundaryCode(int32_t code, int32_t& boundaryId, bool& fillBoundary);
