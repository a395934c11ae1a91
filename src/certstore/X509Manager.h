#pragma once
// The process-wide certificate store: installed issuer certificates, the
// cache of every certificate met and the other list of end-entity copies.
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "certstore/CertEntry.h"
#include "cms/PK7Item.h"
#include "core/Singleton.h"

class CertTreeNode;

// Guards the store's lists and every entry's path and record. Recursive:
// a judgement holds it while it asks the parent search.
std::recursive_mutex& certStoreMutex();

// Counts every change of the store's lists and of the stored CRLs (and
// every new store): a judgement kept for its inputs holds for the count it
// was made at.
uint64_t certStoreChanges();
void noteCertStoreChange();

enum : int32_t { kListInstalled = 0, kListOther = 1, kListCache = 2 };
enum : int32_t { kCompareByValues = 1, kCompareByBytes = 2 };

// One list of entries with an index by certificate DER, by subject DER and
// by serial value.
class CertList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  const RefPtr<CertEntry>& at(int index) const;
  const std::vector<RefPtr<CertEntry>>& entries() const { return entries_; }
  int append(const RefPtr<CertEntry>& entry);
  // Position of the certificate with these DER bytes, -1 when absent.
  int find(const ByteVec& der) const;
  // Positions, in list order, of the entries whose subject matches the name.
  const std::vector<int>* bySubject(const ASN1Object& name) const;
  // Positions, in list order, of the entries whose serial may equal this
  // one under either compare mode; every position when the serial is no
  // plain INTEGER.
  void bySerial(const ASN1Object& serial, std::vector<size_t>& out) const { index_.bySerial(serial, out); }
  // Positions, in list order, of the entries with this subjectKeyIdentifier.
  void byKeyIdentifier(const ByteVec& keyIdentifier, std::vector<size_t>& out) const {
    index_.byKeyIdentifier(keyIdentifier, out);
  }

 private:
  std::vector<RefPtr<CertEntry>> entries_;
  std::unordered_multimap<std::string, int> byDer_;
  std::unordered_map<std::string, std::vector<int>> bySubject_;
  CertificateListIndex index_;
};

class X509Manager : public Singleton {
 public:
  static X509Manager* getInstance();
  static void releaseInstance();
  void releaseAtExit() override { releaseInstance(); }

  void setCompareMode(int mode);
  int getCompareMode() const;

  // ---- comparisons and look-ups ----
  static bool compareCertificates(const X509Certificate& first, const X509Certificate& second);
  // Name elements under the compare mode.
  bool compareNames(const ASN1Object& first, const ASN1Object& second) const;
  bool findCert(int listId, const X509Certificate& cert, int& index) const;
  bool findCert(int listId, const ASN1Object& issuerAndSerial, int& index) const;
  bool findCert(const std::vector<X509Certificate>& list, const ASN1Object& issuerAndSerial, int& index) const;
  bool getCertForIssuerAndSerial(const ASN1Object& issuerAndSerial, X509Certificate& out,
                                 const std::vector<X509Certificate>& candidates);
  // Every certificate with that issuer and serial: the candidates' first,
  // then the cache, the installed and the other list, each once.
  // The certificates found are shared with their holders (no copies).
  bool getCertsForIssuerAndSerial(const ASN1Object& issuerAndSerial, const std::vector<SharedCertificate>& candidates,
                                  std::vector<SharedCertificate>& out) const;
  // Every certificate with that subjectKeyIdentifier, in the same order.
  bool getCertsForKeyIdentifier(const ByteVec& keyIdentifier, const std::vector<SharedCertificate>& candidates,
                                std::vector<SharedCertificate>& out) const;
  bool getEntry(RefPtr<CertEntry>& out, const X509Certificate& cert, int& position, int& listId, bool searchCache,
                bool searchOther) const;
  bool lookupEntry(RefPtr<CertEntry>& out, const X509Certificate& cert, bool searchCache, bool searchOther) const;
  bool addCert(const X509Certificate& cert, RefPtr<CertEntry>& out, int& position, int& listId, bool toCache);
  bool addCert(const X509Certificate& cert, RefPtr<CertEntry>& out, bool toCache);
  bool getOrCreateEntry(RefPtr<CertEntry>& out, const X509Certificate& cert, bool searchCache, bool searchOther);
  bool getOrCreateEntryAt(RefPtr<CertEntry>& out, const X509Certificate& cert, int& position, int& listId,
                          bool searchCache, bool searchOther);
  bool getEntry(RefPtr<CertEntry>& out, const X509AttributeCertificate& attrCert) const;
  bool getEntry(int listId, RefPtr<CertEntry>& out, const X509AttributeCertificate& attrCert) const;

  // ---- intake ----
  void addCertToCache(const X509Certificate& cert);
  void addCertBytes(const ByteVec& bytes);
  // The cache overload: once into the cache, an end-entity certificate
  // once into the other list.
  void addCert(const X509Certificate& cert, RefPtr<CertEntry>& out);
  void addOtherCert(const X509Certificate& cert, RefPtr<CertEntry>& out);
  // A certificate that a signed file brings: it serves the verification
  // of that file only and is dropped when its SignedFileScope ends (or,
  // read outside any scope, when the next scope begins). A certificate the
  // caller hands over (addCertToCache) stays.
  void addFileCert(const X509Certificate& cert);
  // The same for a certificate the file's reader keeps: the entries share it.
  void addFileCert(const SharedCertificate& cert);
  // Drops the entries that signed files brought and the cached paths
  // through them; the installed issuers, the configured stores and what
  // the caller handed over stay.
  void dropFileCerts();
  // Open SignedFileScopes of the process.
  int signedFileScopes() const;
  void addCert(const X509AttributeCertificate& attrCert);
  void addCertFiles(const std::vector<std::string>& paths, const std::string& folder);
  void loadPendingCerts();
  void loadCerts(std::vector<CertFileItem>& files);
  // The .cer then the .crt files of certificates/issuer_certificates in
  // the directory.
  void addIssuerCertificateFolder(const std::string& libraryDirectory);
  static bool isEndEntity(const X509Certificate& cert);

  // ---- parent search ----
  bool isParentCertificate(const X509Certificate& cert, const X509Certificate& candidate) const;
  static bool verifySignatureByParent(const X509Certificate& cert, const X509Certificate& issuer);
  // Self-issued (issuer matches subject) and signed with its own key: such a
  // certificate ends a path. A self-issued certificate under another key
  // (a key rollover) continues to its issuer.
  bool isSelfSigned(const X509Certificate& cert) const;
  bool findParentCertificates(RefPtr<CertEntry> start, CertEntryPath& path, CertTreeNode& top);
  bool findParentPath(RefPtr<CertEntry> start, CertEntryPath& path);
  bool hasParentCertificate(const X509Certificate& cert, RefPtr<CertEntry>& parent);

  // A trust anchor is an installed entry (issuer folder or trust store).
  bool isTrustAnchor(const CertEntry* entry) const;
  // The path's last certificate is a trust anchor (online checks are made
  // only for such paths: for any other, a file's sender would choose the
  // peers the verifier contacts).
  bool endsInTrustAnchor(const CertEntryPath& path) const {
    return !path.empty() && path.back() && isTrustAnchor(path.back().get());
  }

  // ---- list access (under certStoreMutex) ----
  const CertList& list(int listId) const;
  int cacheCount() const;
  int installedCount() const;
  int otherCount() const;

 private:
  X509Manager();
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);
  CertList& listRef(int listId);
  static std::atomic<X509Manager*> instance_;

  friend class SignedFileScope;
  // The candidates that match, then the cache's, the installed and the
  // other list's, each certificate once; of each list only the positions
  // its index names (`narrow`).
  bool collectCerts(const std::function<bool(const X509Certificate&)>& matches,
                    const std::vector<SharedCertificate>& candidates, std::vector<SharedCertificate>& out,
                    const std::function<void(const CertList&, std::vector<size_t>&)>& narrow) const;
  // shared: the certificate as its caller holds it, or null (a new entry
  // then holds a copy); the entries made share it.
  void addCertEntry(const X509Certificate& cert, SharedCertificate shared, RefPtr<CertEntry>& out, bool fromFile);
  // addOtherCert with the certificate's DER at hand.
  void addOtherEntry(const X509Certificate& cert, SharedCertificate shared, ByteVec der, RefPtr<CertEntry>& out);
  int fileScopes_ = 0;
  bool loadPending_ = true;
  int compareMode_ = kCompareByBytes;
  std::string certFolder_;
  CertList installed_;
  CertList other_;
  CertList cache_;
  std::vector<CertFileItem> certFiles_;
};

// The verification of one signed file, from reading it to its last
// output: the certificates the file brings live as long as the outermost
// scope. Scopes nest on one thread; the outermost one starts and ends with
// the store free of any other file's certificates, and while it is open a
// scope on another thread waits, so that no file sees another's
// certificates or CRLs.
class SignedFileScope {
 public:
  SignedFileScope();
  ~SignedFileScope();
  SignedFileScope(const SignedFileScope&) = delete;
  SignedFileScope& operator=(const SignedFileScope&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> exclusive_;
};
