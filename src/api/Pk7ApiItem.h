#pragma once
// A document item read from a PKCS#7 file: the data and one signer entry per
// SignerInfo, verified by signature and by the signer's certificate path.
#include <string>
#include <vector>

#include "api/ApiDataItem.h"
#include "cms/PK7Item.h"

class Pk7ApiItem : public PK7DocumentItem, public ApiDataItem {
 public:
  // ---- PK7DocumentItem ----
  std::string getItemName() const override { return dataName; }
  bool createVXB(ByteVec&) override { return false; }
  bool isPDF() const override { return false; }
  bool splitQvt() override { return false; }
  bool readDicImage() override { return false; }

  // ---- ApiDataItem ----
  int getCertItemCount() const override { return PK7DocumentItem::getCertItemCount(); }
  const X509Certificate* getCertificate(int index) const override;
  std::string getTimeText(int index) const override;
  bool getSignatureResult(int index) const override;
  void setExportDataFilePath(const std::string& path) override { exportPath_ = path; }
  bool verify() override;
  int32_t lineStatus() const override { return lineStatus_; }
  std::string verifyReasons(int index) const override;

 private:
  std::vector<bool> results_;
  std::vector<std::string> reasons_;
  std::string exportPath_;
  int32_t lineStatus_ = 0;
};

// Reads the PKCS#7 file at path into the item; a detached signature takes
// its data from the file of the same name without the last extension.
bool readPk7File(const std::string& path, Pk7ApiItem& item);
