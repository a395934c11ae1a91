#pragma once
// One document item of a signed file as the call layer reads it: its
// signatures (certificate items) with certificate, time text and result,
// and its verification.
#include <cstdint>
#include <string>

class QvtData;
class X509Certificate;

class ApiDataItem {
 public:
  virtual ~ApiDataItem();
  virtual int getCertItemCount() const = 0;
  // Null for a bad index.
  virtual const X509Certificate* getCertificate(int index) const = 0;
  virtual std::string getTimeText(int index) const = 0;
  // Set once verify has found that signature good.
  virtual bool getSignatureResult(int index) const = 0;
  virtual void setExportDataFilePath(const std::string& path) = 0;
  // Verifies every signature of the item; true when all of them verified.
  virtual bool verify() = 0;
  // The status flags of the current line of the item's verification report.
  virtual int32_t lineStatus() const = 0;
  // The verdict of signature index after verify, from the item's records:
  // 0 verified, 1 not valid, 2 verified locally only (revocation unknown).
  virtual int32_t signerOutcome(int index) const = 0;
  // Its lines, headed "signer <number>": signed time and where it came
  // from, document check, path check, revocation state, verdict. online,
  // when not empty, is the online check's line; onlineOutcome (0 good,
  // 1 revoked before the signed time, 2 not decided) then decides a
  // verdict that was verified locally only; onlineRevocation, when not
  // empty, is the revocation state the signer's online answer decided.
  virtual std::string signerVerdict(int index, int number, const std::string& online = std::string(),
                                    int32_t onlineOutcome = 2,
                                    const std::string& onlineRevocation = std::string()) const = 0;
  // After verify: the signature or key algorithm of signature index that
  // the library does not implement ("ECDSA"); empty when none.
  virtual std::string unsupportedAlgorithm(int) const { return std::string(); }
  // After verify: signature index's certificate (or one of its path) is
  // revoked after a signing time that only the signer claims; no online
  // answer makes it verified.
  virtual bool revokedAfterClaimedTime(int) const { return false; }
  // Why an item without any signature does not count as signed.
  virtual std::string unsignedReason() const = 0;
  // The unsigned bytes of a signed PDF after its newest signed revision
  // (the items after it are the signed revisions).
  virtual bool isUnsignedAddition() const { return false; }
  // The container's item behind this one, for the documentation; null
  // when there is none.
  virtual QvtData* containerItem() const { return nullptr; }
};
