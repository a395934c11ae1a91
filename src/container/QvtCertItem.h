#pragma once
// One signer entry of a document item: the signature with its certificate,
// signing time and time stamp, and what the last verification found.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "certstore/CertStatusProof.h"
#include "cms/PK7Item.h"

// The type of a signer entry. Every change of any entry's type is counted,
// so that an item's index of its signer entries knows when to build again.
class SignerEntryType {
 public:
  SignerEntryType() = default;
  SignerEntryType(const SignerEntryType& other) noexcept : value_(other.value_) {}
  SignerEntryType& operator=(const SignerEntryType& other) noexcept { return *this = other.value_; }
  SignerEntryType& operator=(uint8_t value) noexcept {
    value_ = value;
    changes_.fetch_add(1, std::memory_order_relaxed);
    return *this;
  }
  operator uint8_t() const noexcept { return value_; }
  static uint64_t changeCount() noexcept { return changes_.load(std::memory_order_relaxed); }

 private:
  static std::atomic<uint64_t> changes_;
  uint8_t value_ = 1;
};

// What the verification judged about the signer's certificate path.
struct SignerPathVerdict {
  bool judged = false;       // a path judgement ran (the signature itself verified)
  bool pathValid = false;    // the store's judgement: signatures, validity, trusted root, no findings
  bool trusted = false;      // the path ends in a trust anchor
  bool keyUsageOk = false;   // the signer's key may sign (no keyUsage, digitalSignature or nonRepudiation)
  bool nonRepudiation = false;
  // 0 unknown, 1 not revoked, 2 revoked at the signing time, 3 revoked
  // after a signing time that only the signer claims
  int32_t revocation = 0;
  std::string revocationText;  // the CRL answer, or why it is unknown
  // What the online check of the verification made of the signer: -1 none
  // made, 0 good along the path, 1 not valid (revoked before the signed
  // time, unknown to its responder), 2 not decided, 3 revoked after the
  // signing time the signer merely claims.
  int32_t online = -1;
  int32_t model = -1;        // validity model the store used: 0 shell, 1 chain
  std::string judgedAt;      // the time the path was judged at
  // The path's findings, then those of the signature itself (codes from
  // kReasonWeakDigest on).
  std::vector<CertVerifyReason> reasons;
  bool complete = false;      // the path reaches a self-signed end
  bool signaturesOk = false;  // every certificate's signature verified
  bool validityOk = false;    // every certificate valid at judgedAt
  // "NAME (NOTBEFORE - NOTAFTER)" of each certificate of the path, the
  // signer's first, that the store found not valid at its check time.
  std::vector<std::string> outsideValidity;

  void clear() { *this = SignerPathVerdict(); }
  // No finding about the signature itself makes it not valid.
  bool signatureRulesHold() const {
    for (const CertVerifyReason& reason : reasons)
      if (isSignatureFinding(reason.code)) return false;
    return true;
  }
};

class QvtCertItem : public PK7SignerEntry {
 public:
  QvtCertItem();
  // Back to an empty entry; timeKind, BoundaryID and fillBoundary stay.
  void reset();
  // The signature verified and its path was judged valid with a key fit
  // for signing.
  bool isValidSignature() const {
    return verified && path.judged && path.pathValid && path.keyUsageOk && path.signatureRulesHold();
  }

  SignerEntryType type;  // only entries of type 1 count as signer entries
  ByteVec timestampData;
  // The message imprint of the time stamp whose time was taken (its hash's
  // OID and digest), kept from reading the token.
  std::string timestampImprintOid;
  ByteVec timestampImprint;
  // The container's local time: not signed, shown as such and never the
  // time a path is judged at.
  std::string localTime;
  // The digest algorithm with which the signature verified.
  std::string verifiedDigestAlgorithm;
  bool verified = false;  // the signature's digest and RSA check held
  std::string documentFault;  // why it did not: digest, signature, attributes
  // The data do not match what the signature signed (its digest differs);
  // a signature refused for another reason says nothing of the data.
  bool dataMismatch = false;
  // The algorithm the library does not implement that kept the signature
  // from being verified ("ECDSA"); empty when none.
  std::string unsupportedAlgorithm;
  SignerPathVerdict path;
  // The lines of the item's signature check node before and after the last
  // verification of this entry: its proof is the section that ends there
  // (none when it printed nothing); -1 before any verification.
  int32_t proofLinesBefore = -1;
  int32_t proofLinesAfter = -1;
};
