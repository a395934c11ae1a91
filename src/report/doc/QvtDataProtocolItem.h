#pragma once
// The document items of the container as the protocol builders and the XML
// documentation read them.
#include <memory>
#include <vector>

#include "container/QvtData.h"
#include "container/QvtPagedData.h"
#include "report/doc/ProtocolItem.h"

// Writes the item's signed object into the directory and names the file it
// wrote; false when it could not.
using SignedObjectWriter = bool (*)(QvtData& item, const UniString& directory, UniString& written);

class QvtDataProtocolItem : public ProtocolItem {
 public:
  explicit QvtDataProtocolItem(QvtData* item) : item_(item) {}

  int getCertItemCount() const override;
  bool wasInMatcode() const override;
  int getShellNumber() const override;
  bool isSigned() const override;
  int getType() const override;
  bool isPdf() const override;
  const X509Certificate& getSignerCertificate(int index) const override;
  std::string getSignerSigningTime(int index) const override;
  ByteVec getSignatureTimeStamp(int index) const override;
  ByteVec getDataTimeStamp(int index) const override;
  std::string getSignerCheckTime(int index) const override;
  UniString getExportDataFilePath() const override;
  UniString getItemName() const override;
  UniString getSubjectText(int index) const override;
  std::string getVerificationTime() const override;
  void setVerificationTime(const std::string& time) override;
  bool allSignaturesVerified() const override;
  bool dataModified() const override;
  bool signerValid(int index) const override;
  bool keepsVerdict() const override { return true; }
  int signerResult(int index) const override { return signerValid(index) ? 1 : 0; }
  bool signerProofLines(int index, int& before, int& after) const override;
  int dataLinesAfter() const override { return item_->dataLinesAfter; }
  bool signerRevocationGood(int index) const override;
  bool signerRevokedAfterClaim(int index) const override;
  bool signerRevokedByCrl(int index) const override;
  bool signerTimeClaimed(int index) const override;
  bool signerCarriesTimestamp(int index) const override;
  bool signerTimeStampOverOtherData(int index) const override;
  std::string signerRevocationText(int index) const override;
  bool signedObjectIsSource() const override;
  bool dataInSource() const override;
  bool isUnsignedAddition() const override;
  bool isQualified() const override;
  bool verify() override;
  bool xportSignObject(const UniString& directory, UniString& writtenPath) override;
  bool copySignObject(const UniString& directory, UniString& writtenPath) override;

  QvtData* item() const { return item_.get(); }

  // The signed-object export and its copy with the source: the container's
  // (SignedObjectExport) unless others are set; null writers write nothing
  // and the protocol says so.
  static void setSignedObjectWriters(SignedObjectWriter exportWriter, SignedObjectWriter copyWriter);
  // Back to the container's writers.
  static void useSignedObjectExport();

 private:
  RefPtr<QvtData> item_;
};

// The items of a container list, each read through its own adapter.
class QvtDataProtocolItemList : public ProtocolItemList {
 public:
  explicit QvtDataProtocolItemList(const QvtDataList& list);
  int size() const override { return static_cast<int>(items_.size()); }
  ProtocolItem* getAt(int index) const override;
  // The adapter of the item, or null.
  QvtDataProtocolItem* find(const QvtData* item) const;

 private:
  std::vector<std::unique_ptr<QvtDataProtocolItem>> items_;
};
