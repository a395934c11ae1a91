#include "api/QvtAPIData.h"

#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "container/QvtReadIO.h"
#include "core/File.h"
#include "core/Trace.h"

namespace {

// A document item of the container layer as the call layer reads it.
class QvtDataApiItem : public ApiDataItem {
 public:
  explicit QvtDataApiItem(RefPtr<QvtData> data) : data_(std::move(data)) {}
  int getCertItemCount() const override { return data_->getCertItemCount(); }
  const X509Certificate* getCertificate(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr ? &entry->certificate : nullptr;
  }
  std::string getTimeText(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr ? entry->signTime : std::string();
  }
  bool getSignatureResult(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr && entry->isValidSignature();
  }
  void setExportDataFilePath(const std::string& path) override { data_->setExportDataFilePath(path); }
  bool verify() override {
    // The issuer folder handed over at start-up is read before any
    // judgement, also when a path needs no parent search.
    X509Manager::getInstance()->loadPendingCerts();
    return data_->verify();
  }
  int32_t lineStatus() const override { return data_->getLineStatus(); }
  std::string verifyReasons(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    if (entry == nullptr) return std::string();
    std::string text = entry->verified ? std::string() : "signature does not verify";
    for (const CertVerifyReason& reason : entry->path.reasons) {
      if (!text.empty()) text += "; ";
      text += certVerifyReasonText(reason);
    }
    return text;
  }

 private:
  RefPtr<QvtData> data_;
};

bool isPkcs7Type(const std::string& type) {
  return type == "pk7" || type == "p7m" || type == "p7s" || type == "pkcs7" || type == "ads" || type == "p7f";
}

}  // namespace

QvtAPIData::QvtAPIData(const std::string& path, bool dropItems) : path_(path), dropItems_(dropItems) {}

QvtAPIData::~QvtAPIData() { clear(); }

void QvtAPIData::clear() {
  signers_.clear();
  path_.clear();
  items_.clear();
}

ApiDataItem* QvtAPIData::item(int index) const {
  return index >= 0 && index < itemCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

bool QvtAPIData::parse() {
  TRACE_SCOPE("QvtAPIData::parse");
  std::string type = File::getExtension(path_);
  signers_.clear();
  items_.clear();
  TRACE("parse %s ...", path_.c_str());
  if (type == "qvt") {
    // The container reader is not part of this build: a container is not
    // read, so it has no signers and does not verify.
    TRACE("openVXB...");
    TRACE("NeedCert %d NeedPwd %d Err %d", 0, 0, -1);
    return false;
  }
  // Every other type goes through the general file reader, without any
  // interaction; PKCS#7 files that it cannot read fail.
  bool pkcs7 = isPkcs7Type(type);
  if (pkcs7) TRACE("parse PK7...");
  QvtReadIOObserver silent;
  QvtReadIO reader(nullptr, &silent);
  reader.setFileName(path_);
  bool read = reader.read();
  if (!read && pkcs7) {
    TRACE("! parse");
    return false;
  }
  if (!read) TRACE("read of %s failed", path_.c_str());
  bool anyPk7 = false;
  for (int32_t i = 0; i < reader.items.count(); ++i) {
    RefPtr<QvtData> data;
    if (!reader.items.getData(i, data) || !data) continue;
    anyPk7 = anyPk7 || data->isPk7;
    items_.push_back(std::make_unique<QvtDataApiItem>(data));
  }
  // A PKCS#7 file that came out as a plain file was no PKCS#7 at all.
  if (pkcs7 && !anyPk7) {
    TRACE("! parse");
    items_.clear();
    return false;
  }
  if (pkcs7) TRACE("parse PK7...ok");
  TRACE("open ok / parse databags...");
  for (size_t i = 0; i < items_.size(); ++i) {
    TRACE("parse databag %d...", static_cast<int>(i + 1));
    ApiDataItem& data = *items_[i];
    data.setExportDataFilePath(path_);
    for (int k = 0; k < data.getCertItemCount(); ++k) {
      TRACE("parse certbag %d...", k + 1);
      SignerRecord record;
      if (const X509Certificate* certificate = data.getCertificate(k)) {
        record.certificate = *certificate;
        record.name = certificate->getSubjectLabel("2 5 4 3");
      }
      record.time = data.getTimeText(k);
      signers_.push_back(std::move(record));
    }
  }
  if (dropItems_) items_.clear();
  return true;
}

bool QvtAPIData::ensureParsed() { return !signers_.empty() || parse(); }

int QvtAPIData::getSignerCount() {
  TRACE_SCOPE("QvtAPIData::getSignerCount");
  int n = ensureParsed() ? static_cast<int>(signers_.size()) : 0;
  TRACE("return %d", n);
  return n;
}

const SignerRecord* QvtAPIData::signer(int index) {
  if (!ensureParsed()) return nullptr;
  if (index < 0 || static_cast<size_t>(index) >= signers_.size()) return nullptr;
  return &signers_[static_cast<size_t>(index)];
}

bool QvtAPIData::getSignerName(int index, std::string& name) {
  const SignerRecord* record = signer(index);
  if (record == nullptr) return false;
  name = record->name;
  return true;
}

bool QvtAPIData::getSignerTime(int index, std::string& time) {
  const SignerRecord* record = signer(index);
  if (record == nullptr) return false;
  time = record->time;
  return true;
}

bool QvtAPIData::getSignerCert(int index, X509Certificate& certificate) {
  const SignerRecord* record = signer(index);
  if (record == nullptr) return false;
  certificate = record->certificate;
  return true;
}
