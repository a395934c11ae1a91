#pragma once
// The process-wide CRL store: every CRL whose signature verifies with the
// key of a CA certificate of the issuer it names, and the one answer about
// a certificate's revocation that the stored CRLs give.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "certstore/X509Crl.h"
#include "x509/X509Certificate.h"

// What the stored CRLs say about a certificate at a time.
enum class RevocationState : int32_t {
  kNotRevoked = 0,  // a usable, current CRL covering it does not list it
  kRevoked = 1,     // a usable CRL lists it, revoked at or before the time
  kUnusable = 2,    // CRLs of its issuer are stored, but none may be used
  kUnknown = 3,     // no stored CRL covers it
};

struct RevocationStatus {
  RevocationState state = RevocationState::kUnknown;
  int32_t reason = 9;          // revoked: the reason (CrlEntry numbering)
  std::string revocationDate;  // revoked: the entry's time text
  std::string why;             // unusable or unknown: the cause
  std::string crlSource;       // the source name of the CRL that answered
  bool weakSignature = false;  // unusable because of an MD2 or MD5 signature
  // A usable CRL lists the certificate as revoked after the time asked
  // about: the entry's time and reason.
  bool revokedLater = false;
  std::string laterRevocationDate;
  int32_t laterReason = 9;
  std::string laterCertificateName;  // path answers: whose revocation that is
  // The certificate of the path the status is about (path answers only).
  std::string certificateName;
  // Not revoked by a CRL whose nextUpdate has passed now: that nextUpdate
  // (the CRL covers the time asked about, not the present); and for path
  // answers, whose answer that is.
  std::string expiredCrlNextUpdate;
  std::string expiredCrlCertificateName;
};

// Seconds by which a CRL's thisUpdate may lie after the time it answers
// for (clock skew, as for signing times).
constexpr int64_t kCrlClockSkewSeconds = 300;

// Text of a status in the loaded catalog's language ("Revocation (CRL): not
// revoked (CRL x)", "... revoked on ..., reason ..."); English before a load.
std::string revocationStatusText(const RevocationStatus& status);
// The same, and for a certificate listed as revoked after the check time,
// that revocation too ("... revoked on ... (keyCompromise), after the check
// time (CRL x)"), in place of "not revoked" or after what else is known;
// "not revoked" by a CRL that has expired since says so.
std::string revocationStatusReport(const RevocationStatus& status);
// The head of those texts, "Revocation (CRL): " in English.
std::string revocationStatePrefix();
// The reasonCode name of a reason number ("keyCompromise"); empty for 9.
std::string crlReasonName(int32_t reason);

class X509CRLManager {
 public:
  static X509CRLManager* getInstance();

  // Stores the CRL when its signature verifies with an issuer certificate
  // that may sign it (findCrlSigner); a newer CRL of the same issuer and
  // scope replaces an older one. True only when the CRL was stored.
  bool addCrl(X509Crl crl, const std::string& sourceId, const std::string& sourceName);
  // The same for a CRL a signed file brings: it serves that file's
  // verification only and is dropped with dropFileCrls (SignedFileScope).
  bool addFileCrl(X509Crl crl);
  void dropFileCrls();
  // A CRL fetched for the certificate (issued by `issuer` when known) from
  // the address: kept for the signed file's verification as addFileCrl
  // does, with the address as its source. Empty when kept, else why not
  // ("issuer mismatch ...", "CRL signature broken", ...).
  std::string addFetchedCrl(X509Crl crl, const X509Certificate& cert, const X509Certificate* issuer,
                            const std::string& address);
  // The stored CRL of the certificate (by the issuer of its distribution
  // point for the address, else by its issuer), or null. The handle keeps
  // the CRL alive whatever the store does meanwhile.
  std::shared_ptr<const X509Crl> getCrlForCert(const X509Certificate& cert, const std::string& address,
                                               bool& fromCertIssuer) const;
  std::shared_ptr<const X509Crl> findCrlForCert(const X509Certificate& cert, std::string address,
                                                bool& fromCertIssuer) const {
    return getCrlForCert(cert, address, fromCertIssuer);
  }
  // The certificate's revocation status at the time text from the stored
  // CRLs that cover it.
  RevocationStatus revocationStatus(const X509Certificate& cert, const std::string& time,
                                    const std::string& address = std::string()) const;
  // The issuer certificate whose key verifies the CRL, found by name in the
  // certificate store: it has a path to a trust anchor, is valid at the
  // CRL's thisUpdate, is a CA (unless it is the anchor) and carries
  // cRLSign where it has a keyUsage. False when none, `why` then saying
  // what kept the candidate that came furthest (or that none is known).
  static bool findCrlSigner(const X509Crl& crl, X509Certificate* signer, bool* signerIsAnchor = nullptr,
                            std::string* why = nullptr);
  // Empty when the store holds this CRL; else why not (its issuer unknown,
  // its signature broken, a newer CRL of the issuer held, ...).
  std::string whyNotStored(const X509Crl& crl) const;
  static bool verifyCrlSignature(const X509Crl& crl, const X509Certificate& issuer);

  size_t count() const;
  std::vector<std::string> sources() const;
  // Empties the store (tests only).
  void clearForTests();

 private:
  struct StoredCrl {
    std::shared_ptr<const X509Crl> crl;
    std::shared_ptr<const X509Certificate> signer;
    bool signerIsAnchor = false;
    bool fromFile = false;
    // Another CRL of the issuer and scope stands in its place: its
    // revocations still count, its silence does not.
    bool superseded = false;
  };
  X509CRLManager();
  RevocationStatus revocationStatusAt(const X509Certificate& cert, const std::string& time, const std::string& address,
                                      int depth) const;
  // kept: false when a newer CRL of the issuer and scope is stored;
  // notYetValid: true when the CRL's thisUpdate lies ahead (kept apart).
  bool storeCrl(X509Crl crl, const std::string& sourceId, const std::string& sourceName, bool fromFile,
                bool* kept = nullptr, bool* notYetValid = nullptr);
  // The stored CRLs with the file CRLs in their place.
  std::vector<StoredCrl> snapshot() const;
  mutable std::mutex mutex_;
  std::vector<StoredCrl> crls_;
  std::vector<StoredCrl> fileCrls_;
  // CRLs whose thisUpdate lies ahead: never an answer, never in the place
  // of a current CRL; only said as not yet valid.
  std::vector<StoredCrl> notYetValidCrls_;
  // The CRLs a newer one of their issuer and scope replaced or kept out
  // (and one of the same number and time with other contents): a
  // revocation they list stays, unless it was a hold.
  std::vector<StoredCrl> supersededCrls_;
  std::vector<std::string> sources_;
};
