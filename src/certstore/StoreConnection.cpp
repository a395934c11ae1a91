/*
 * Connects code that knows only narrow interfaces to the certificate store, the CRL store and the
 * digest and RSA code. The classes are adapters without state of their own that pass each call on,
 * and connectCertStore installs them. Certificates reported by the PKCS#7 code go to addFileCert,
 * those from the other two interfaces to the cache.
 */
#include "certstore/StoreConnection.h"

#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "cms/CertificateIntakeIfc.h"
#include "cms/PK7Item.h"
#include "cms/HashDigest.h"
#include "cms/RSADigest.h"
#include "x509/X509StoreIfc.h"

namespace {

class StoreForCertificates final : public X509StoreIfc {
 public:
  bool addCertToCache(const X509Certificate& cert) override {
    if (!cert.valid) return false;
    X509Manager::getInstance()->addCertToCache(cert);
    return true;
  }
  // The path is filled even when the result is false; it then holds the incomplete part that was
  // found. Callers must go by the result to know whether it reaches a root.
  bool findFullCertPath(const X509Certificate& cert, CertPath& path) override {
    path.clear();
    if (!cert.valid) return false;
    X509Manager* store = X509Manager::getInstance();
    RefPtr<CertEntry> entry;
    store->getOrCreateEntry(entry, cert, true, true);
    CertEntryPath found;
    bool complete = store->findParentPath(entry, found);
    for (const RefPtr<CertEntry>& element : found) path.emplace_back(element.get());
    return complete;
  }
};

class CryptoForCertificates final : public X509CryptoIfc {
 public:
  ByteVec sha1(const ByteVec& bytes) const override {
    HashDigest digest;
    digest.initSHA1(bytes);
    return digest.bytes();
  }
  ByteVec computeSigModExp(const ByteVec& signature, const ByteVec& modulus, const ByteVec& exponent,
                           bool tolerance) const override {
    RSASignatureInput input;
    input.signature = signature;
    input.modulus = modulus;
    input.exponent = exponent;
    input.tolerantPadding = tolerance;
    RSADigest digest;
    digest.computeSigModExp(std::move(input));
    // Only the recovered digest is returned; comparing it with a hash is left to the caller.
    return digest.digest;
  }
};

class IntakeForSoftwareCertificates final : public CertificateIntakeIfc {
 public:
  bool addCertBytes(const ByteVec& der) override {
    X509Certificate cert;
    // Bytes that do not parse or give no valid certificate are refused before they reach the
    // store.
    if (!cert.init(der, false) || !cert.valid) return false;
    X509Manager::getInstance()->addCertToCache(cert);
    return true;
  }
};

// What the PKCS#7 reader and writer ask of the store.
class StoreForPk7 final : public PK7CertStoreIfc {
 public:
  bool getCertsForIssuerAndSerial(const ASN1Object& issuerAndSerial, const std::vector<SharedCertificate>& extra,
                                  std::vector<SharedCertificate>& out) override {
    return X509Manager::getInstance()->getCertsForIssuerAndSerial(issuerAndSerial, extra, out);
  }
  bool getCertsForKeyIdentifier(const ByteVec& keyIdentifier, const std::vector<SharedCertificate>& extra,
                                std::vector<SharedCertificate>& out) override {
    return X509Manager::getInstance()->getCertsForKeyIdentifier(keyIdentifier, extra, out);
  }
  // What a signed file brings serves that file's verification only.
  void addCertToCache(const X509Certificate& cert) override { X509Manager::getInstance()->addFileCert(cert); }
  void addFileCertificate(const SharedCertificate& cert) override { X509Manager::getInstance()->addFileCert(cert); }
  void addAttributeCertificate(const X509AttributeCertificate& cert) override {
    X509Manager::getInstance()->addCert(cert);
  }
  // False only for an element that is no CRL; a CRL whose signature does
  // not verify is read but not stored.
  bool addCrl(const ASN1Object& element) override {
    X509Crl crl;
    if (!crl.init(element)) return false;
    X509CRLManager::getInstance()->addFileCrl(std::move(crl));
    return true;
  }
  // A self-signed certificate comes back as its own issuer. Without a complete path to a root the
  // answer is false and issuer is left untouched.
  bool getIssuer(const X509Certificate& cert, X509Certificate& issuer) override {
    RefPtr<CertEntry> parent;
    if (!X509Manager::getInstance()->hasParentCertificate(cert, parent) || !parent) return false;
    issuer = parent->cert();
    return true;
  }
};

}  // namespace

// The adapters are static because the setters receive plain addresses that must stay valid after
// this call. An interface that is already set is left in place, so a second call changes nothing
// and an implementation installed earlier stays.
void connectCertStore() {
  static StoreForCertificates store;
  static CryptoForCertificates crypto;
  static IntakeForSoftwareCertificates intake;
  static StoreForPk7 pk7;
  if (x509Store() == nullptr) setX509Store(&store);
  if (x509Crypto() == nullptr) setX509Crypto(&crypto);
  if (certificateIntake() == nullptr) setCertificateIntake(&intake);
  if (pk7CertStore() == nullptr) setPk7CertStore(&pk7);
}
