#pragma once
// A software token in PKCS #12 form: its certificate and RSA private key,
// protected by a password.
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "cms/PBEParameters.h"
#include "cms/SecureBytes.h"
#include "core/ByteBuffer.h"
#include "core/SecureString.h"

class X509SoftwareCertificate {
 public:
  // Reads a PFX file: checks its MAC with the password and fills both
  // parameter records (and the friendly name of the key bag). False with
  // an error text on a wrong password, a missing MAC or a file of another
  // form.
  bool readPfx(const ByteVec& pfx, const SecureString& password);

  // Decrypt the certificate data and the shrouded key and check their
  // padding; false on a wrong password or a failed decryption.
  bool decryptCer(const SecureString& password, ByteVec& out);
  bool decryptKey(const SecureString& password, ByteVec& out);
  // The password's BMPString in the form the file's MAC took.
  SecureBytes filePassword(const SecureString& password) const;
  // The certificate that carries a local key ID (else bag 0's); the others
  // go to the certificate intake.
  bool getCertFromBag(const ByteVec& der, ByteVec& outCert);
  // The PKCS #1 RSAPrivateKey DER of a PKCS #8 PrivateKeyInfo.
  bool getKeyFromBag(const ByteVec& der, ByteVec& outKey);

  // The four steps after readPfx: certificate and key of the token.
  bool open(const ByteVec& pfx, const SecureString& password, ByteVec& certificate, ByteVec& privateKey);

  PBEParameters certParams;
  PBEParameters keyParams;
  // Certificate data or key stored without encryption (no OID then).
  bool plainCertData = false;
  bool plainKeyData = false;
  // The file's MAC checked with the password's 8-bit bytes widened, the
  // form this system wrote, instead of its characters.
  bool eightBitPassword = false;
  std::u16string friendlyName;
  std::vector<ByteVec> otherCertificates;  // the token's certificates without key ID
};

// True when one of the attributes has the type localKeyID.
bool hasLocalKeyId(ASN1Object& attributes);
