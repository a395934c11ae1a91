#pragma once
// What the PKCS#7 writer and reader need of a document item, its signer
// entries and the certificate store. The container layer's item derives from
// PK7DocumentItem; the store installs a PK7CertStoreIfc.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/X509Certificate.h"

class X509AttributeCertificate;

// One signer of an item: what the signature covers and carries. The
// container layer's signer entry derives from it.
class PK7SignerEntry : public RefCounted {
 public:
  ByteVec signature;
  X509Certificate certificate;
  // Every certificate with the signer's issuer and serial, the file's own
  // first; the one whose key verifies the signature becomes certificate.
  // Shared with the file's reader and the store.
  std::vector<SharedCertificate> certificateCandidates;
  // Whether a candidate's key opens the signature: -1 not checked (an
  // encrypted signature, a container's entry), 0 none does (certificate is
  // then no signer's and is not shown as one), 1 certificate's does.
  int32_t keyFit = -1;
  // Why the signed attributes cannot be taken (RFC 5652 5.3/5.4), in
  // English; empty when they can or there are none. The same as a catalog
  // text (0: none) with the attribute it names, for the run's language.
  std::string signedAttributesFault;
  int32_t signedAttributesFaultText = 0;
  std::string signedAttributesFaultAttribute;
  std::string signTime;
  std::string parsedCertTime;
  int32_t timeKind = 0;  // 3: no signed time, no authenticated attributes
  ByteVec parsedAuthAttr;  // DER of the [0] attributes, tag A0
  ByteVec aaMessageDigest;
  ByteVec timestampToken;
  bool timeFromTimestamp = false;
  int32_t BoundaryID = 10;
  bool fillBoundary = false;
  AlgorithmIdentifier digestAlgorithm;
  AlgorithmIdentifier digestEncryptionAlgorithm;
  bool mustClearAA = true;
  ByteVec signTimeAttribute;  // DER of the signingTime value
  ByteVec unauthAttributes;   // DER of the [1] attributes
};

// Data types of an item.
constexpr int32_t kDataTypeImageTif = 0;
constexpr int32_t kDataTypeImageDic = 1;
constexpr int32_t kDataTypeOther = 2;

class PK7DocumentItem {
 public:
  virtual ~PK7DocumentItem() = default;

  // The item's name (for a container item "Quorvant.qvt").
  virtual std::string getItemName() const = 0;
  // The signed container bytes of the item.
  virtual bool createVXB(ByteVec& out) = 0;
  virtual bool isPDF() const = 0;
  // Splits dataBytes of a DIC item into its parts and reads its image.
  virtual bool splitQvt() = 0;
  virtual bool readDicImage() = 0;
  // Back to the state of a new parse.
  virtual void resetForParse();
  // The digest of content that the item does not hold in dataBytes (a
  // detached PDF signature's byte ranges, read from the file); false: the
  // content is dataBytes.
  virtual bool contentDigest(const std::string& algorithm, ByteVec& digest) {
    (void)algorithm;
    (void)digest;
    return false;
  }

  bool getInsertCrlf() const noexcept { return insertCrlf; }
  bool isForceNoContentType() const noexcept { return forceNoContentType; }
  virtual int getCertItemCount() const { return static_cast<int>(certItems.size()); }
  virtual PK7SignerEntry* getCertItem(int index) const {
    return index >= 0 && index < static_cast<int>(certItems.size()) ? certItems[static_cast<size_t>(index)].get()
                                                                     : nullptr;
  }
  // Appends a new entry made by newCertItem; the list holds the reference.
  PK7SignerEntry& makeCertItem() {
    certItems.push_back(newCertItem());
    certItemsChanged();
    return *certItems.back();
  }
  // The entries in their order; they are added and removed through the
  // item's own functions.
  const std::vector<RefPtr<PK7SignerEntry>>& certItemList() const noexcept { return certItems; }
  void clearCertItems() {
    certItems.clear();
    certItemsChanged();
  }
  void setPreSignDataFile(const std::string& path) { preSignDataFile = path; }
  void setWasEncrypted(bool value) noexcept { wasEncrypted = value; }

  ByteVec dataBytes;
  bool isPk7 = false;
  bool forceNoContentType = false;
  bool insertCrlf = false;
  int64_t crlfInsertPos = -1;
  bool foreignBoundary = false;
  bool wasEncrypted = false;
  std::string dataName;
  std::string signedItemFilename;
  std::string preSignDataFile;
  int32_t dataType = kDataTypeOther;

 protected:
  // The entry type of the item (the container's items make their own).
  virtual RefPtr<PK7SignerEntry> newCertItem() { return RefPtr<PK7SignerEntry>(new PK7SignerEntry); }
  // Every change of certItems is counted, so that an index of them knows
  // when it must be built again.
  void certItemsChanged() noexcept { ++certItemsVersion_; }
  uint64_t certItemsVersion() const noexcept { return certItemsVersion_; }

  std::vector<RefPtr<PK7SignerEntry>> certItems;

 private:
  uint64_t certItemsVersion_ = 0;
};

// The certificate store as the PKCS#7 code uses it.
class PK7CertStoreIfc {
 public:
  virtual ~PK7CertStoreIfc() = default;
  // Every certificate of the IssuerAndSerialNumber, those of the extra
  // list (the file's own) first, then the store's; false when none.
  virtual bool getCertsForIssuerAndSerial(const ASN1Object& issuerAndSerial,
                                          const std::vector<SharedCertificate>& extra,
                                          std::vector<SharedCertificate>& out) = 0;
  // Every certificate whose subjectKeyIdentifier is the key identifier,
  // those of the extra list first; the extra list alone unless a store
  // searches its own too.
  virtual bool getCertsForKeyIdentifier(const ByteVec& keyIdentifier, const std::vector<SharedCertificate>& extra,
                                        std::vector<SharedCertificate>& out);
  virtual void addCertToCache(const X509Certificate& cert) = 0;
  // A certificate a signed file brings, as its reader keeps it; a store may
  // share it instead of copying it.
  virtual void addFileCertificate(const SharedCertificate& cert) {
    if (cert) addCertToCache(*cert);
  }
  virtual void addAttributeCertificate(const X509AttributeCertificate& cert) = 0;
  // Adds a CRL element; false when it is no CRL.
  virtual bool addCrl(const ASN1Object& crl) = 0;
  // The issuer of the certificate as far as the store knows it.
  virtual bool getIssuer(const X509Certificate& cert, X509Certificate& issuer) = 0;
};

// The installed store; null when none (then the certificates of the file
// alone are searched). The caller keeps ownership.
PK7CertStoreIfc* pk7CertStore() noexcept;
void setPk7CertStore(PK7CertStoreIfc* store) noexcept;

// The certificate in the list whose issuer and serial number are those of
// the IssuerAndSerialNumber element, byte for byte; -1 when none.
int findByIssuerAndSerial(const std::vector<X509Certificate>& list, const ASN1Object& issuerAndSerial);
// Every certificate of the list with that issuer and serial number.
std::vector<SharedCertificate> allByIssuerAndSerial(const std::vector<SharedCertificate>& list,
                                                    const ASN1Object& issuerAndSerial);
// The octets of the certificate's subjectKeyIdentifier; empty without one.
ByteVec subjectKeyIdentifierOf(const X509Certificate& cert);
// Every certificate of the list with that subjectKeyIdentifier.
std::vector<SharedCertificate> allByKeyIdentifier(const std::vector<SharedCertificate>& list,
                                                  const ByteVec& keyIdentifier);
// A serial number's key: a plain INTEGER's octets after leading zero
// octets, equal for two serials that either compare mode finds equal. Any
// other node has no key (false).
bool serialMatchKey(const ASN1Object& serial, std::string& key);

// The positions of a certificate list by serial key and by
// subjectKeyIdentifier, so that a look-up per signer compares only the
// certificates that can match, in list order.
class CertificateListIndex {
 public:
  void build(const std::vector<X509Certificate>& list);
  // The certificate at the next position (one without a tree only counts).
  void add(const X509Certificate& cert);
  void clear();
  size_t size() const noexcept { return size_; }
  // The positions whose serial may equal this one; every position when the
  // serial has no key.
  void bySerial(const ASN1Object& serial, std::vector<size_t>& out) const;
  // The positions whose subjectKeyIdentifier is this one.
  void byKeyIdentifier(const ByteVec& keyIdentifier, std::vector<size_t>& out) const;

 private:
  size_t size_ = 0;
  std::unordered_map<std::string, std::vector<size_t>> bySerial_;
  std::vector<size_t> serialUnkeyed_;
  std::unordered_map<std::string, std::vector<size_t>> byKeyIdentifier_;
};

// Puts the candidate whose public key opens the signature into a strict
// PKCS #1 signature block first (a certificate with the signer's issuer
// and serial but another key cannot be the signer's); the order of the
// others stays. False when none does.
bool putKeyHolderFirst(std::vector<SharedCertificate>& candidates, const ByteVec& signature);
