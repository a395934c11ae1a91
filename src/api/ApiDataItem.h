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
  // Readable reasons of the last verify, one per signature that failed.
  virtual std::string verifyReasons(int index) const = 0;
  // The container's item behind this one, for the documentation; null
  // when there is none.
  virtual QvtData* containerItem() const { return nullptr; }
};
