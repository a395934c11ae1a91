#pragma once
// What the verification-protocol builders read and ask of a document item
// and of the container item list it came from.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "report/VerificationStatusTree.h"
#include "x509/X509Certificate.h"

class ProtocolItem : public XmlDocumentItem {
 public:
  ~ProtocolItem() override;

  // -1 outside a print shell, 0 for the innermost item of a shell.
  virtual int getShellNumber() const = 0;
  // At least one signer entry with a signature.
  virtual bool isSigned() const = 0;
  virtual int getType() const = 0;
  virtual bool isPdf() const = 0;

  // Signer entry i: certificate, signing time (ASN.1 time text) and the
  // signature and data time-stamp tokens (empty when absent). The
  // certificate is the item's own (an empty one for no such entry), valid
  // while the item's signers stay as they are.
  virtual const X509Certificate& getSignerCertificate(int index) const = 0;
  virtual std::string getSignerSigningTime(int index) const = 0;
  virtual ByteVec getSignatureTimeStamp(int index) const = 0;
  virtual ByteVec getDataTimeStamp(int index) const = 0;
  // The time the verification judged signer i's path at (ASN.1 time text;
  // empty for the time of the check): the signing time where the item
  // keeps no verdict of its own.
  virtual std::string getSignerCheckTime(int index) const { return getSignerSigningTime(index); }

  virtual UniString getExportDataFilePath() const = 0;
  virtual UniString getItemName() const = 0;
  // The description texts: 0 opened file, 1 verified file, 2 signed item,
  // 3 verification time.
  virtual UniString getSubjectText(int index) const = 0;
  // 8-bit normalized time text; may be empty before a verification.
  virtual std::string getVerificationTime() const = 0;
  virtual void setVerificationTime(const std::string& time) = 0;
  virtual bool allSignaturesVerified() const = 0;
  // A signature's digest does not match the data: the document is changed.
  // A signature refused for another reason (its attributes, its algorithm)
  // does not say so.
  virtual bool dataModified() const { return !allSignaturesVerified(); }
  // The verification's own verdict of signer i (its signature verified, its
  // path judged valid): the documentation never states more than it.
  virtual bool signerValid(int index) const {
    (void)index;
    return true;
  }
  // The item keeps the verification's verdict of each signer: its path
  // result is the documentation's, which judges nothing of its own.
  virtual bool keepsVerdict() const { return false; }
  // The verification's CRL answers for signer i: no certificate of its
  // path revoked, each answered by a usable CRL.
  virtual bool signerRevocationGood(int index) const {
    (void)index;
    return false;
  }
  // Signer i is judged at a signing time it merely claims, no verified time
  // stamp proves it.
  virtual bool signerTimeClaimed(int index) const {
    (void)index;
    return false;
  }
  // Signer i's signature time stamp stamps other bytes than its signature
  // value (its imprint is not their digest).
  virtual bool signerTimeStampOverOtherData(int index) const {
    (void)index;
    return false;
  }
  // Signer i's signature carries a time stamp (taken as proof or not).
  virtual bool signerCarriesTimestamp(int index) const {
    (void)index;
    return false;
  }
  // The verification's CRLs list signer i as revoked after the signing time
  // it merely claims: answered, yet no good answer.
  virtual bool signerRevokedAfterClaim(int index) const {
    (void)index;
    return false;
  }
  // The verification's CRLs revoke signer i, or a certificate of its path,
  // at the time it is judged at.
  virtual bool signerRevokedByCrl(int index) const {
    (void)index;
    return false;
  }
  // What the verification's revocation answer for signer i says (its CRL
  // named); empty without one.
  virtual std::string signerRevocationText(int index) const {
    (void)index;
    return std::string();
  }
  virtual bool isQualified() const = 0;

  // Verifies the signatures again (refills the item's status node).
  virtual bool verify() = 0;
  // The signed object is the whole opened file (a PDF whose signature
  // covers all of it): the copy of the file is its only copy.
  virtual bool signedObjectIsSource() const { return false; }
  // The signed data lies inside the opened file (not beside it, as the data
  // of a detached signature does): a copy of the file or the signed object
  // holds it, no copy of the data is needed.
  virtual bool dataInSource() const { return false; }
  // The unsigned bytes of a signed PDF after its newest signed revision:
  // the file as a whole is not what any signature covers.
  virtual bool isUnsignedAddition() const { return false; }
  // The signed object written into the directory; false on failure.
  virtual bool xportSignObject(const UniString& directory, UniString& writtenPath) = 0;
  virtual bool copySignObject(const UniString& directory, UniString& writtenPath) = 0;

  int getSignerCertPathDepth(int index) const override;
};

class ProtocolItemList {
 public:
  virtual ~ProtocolItemList();
  virtual int size() const = 0;
  // Null for a bad index.
  virtual ProtocolItem* getAt(int index) const = 0;
};
