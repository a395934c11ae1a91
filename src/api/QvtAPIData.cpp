#include "api/QvtAPIData.h"

#include "api/Pk7ApiItem.h"
#include "core/File.h"
#include "core/Trace.h"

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
  if (type == "pk7" || type == "p7m" || type == "p7s" || type == "pkcs7" || type == "ads" || type == "p7f") {
    TRACE("parse PK7...");
    auto item = std::make_unique<Pk7ApiItem>();
    if (!readPk7File(path_, *item)) return false;
    items_.push_back(std::move(item));
    TRACE("parse PK7...ok");
  } else {
    // Other types go to the general file reader, which is not part of this
    // build: the file gives no items.
    TRACE("no reader for %s", type.c_str());
  }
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
