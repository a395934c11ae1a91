#pragma once
// What the certificate model needs of the certificate store, SHA-1 and the
// RSA operation. The store and crypto subsystems install their
// implementations; without one the calls answer as "nothing there".
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"

class X509Certificate;

// One entry of an issuer path, as the store hands it out.
using CertPath = std::vector<RefPtr<RefCounted>>;

class X509StoreIfc {
 public:
  virtual ~X509StoreIfc() = default;
  // Adds a copy of the certificate to the cache unless the store already
  // has it or declines it.
  virtual bool addCertToCache(const X509Certificate& cert) = 0;
  // The entry for the certificate (created when missing, its certificate
  // replaced by this one) and its issuer path into path; true when the path
  // is complete.
  virtual bool findFullCertPath(const X509Certificate& cert, CertPath& path) = 0;
};

class X509CryptoIfc {
 public:
  virtual ~X509CryptoIfc() = default;
  // The 20-byte SHA-1 digest.
  virtual ByteVec sha1(const ByteVec& bytes) const = 0;
  // The digest carried by an RSA PKCS #1 v1.5 signature; with tolerance the
  // padding search of the one known faulty certificate.
  virtual ByteVec computeSigModExp(const ByteVec& signature, const ByteVec& modulus, const ByteVec& exponent,
                                   bool tolerance) const = 0;
};

// The installed implementations (null when none). The caller keeps
// ownership; set once at start-up.
X509StoreIfc* x509Store() noexcept;
void setX509Store(X509StoreIfc* store) noexcept;
const X509CryptoIfc* x509Crypto() noexcept;
void setX509Crypto(const X509CryptoIfc* crypto) noexcept;
