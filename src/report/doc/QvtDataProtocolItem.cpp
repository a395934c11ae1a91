/*
 * Lets the protocol builders read a QvtData item through the ProtocolItem interface. The adapter
 * passes each query on to the item; signer queries look up the entry by index and give an empty or
 * negative answer when there is none. Exports go through two exchangeable writer functions that
 * all adapters share. The list creates its adapters when it is constructed and owns them, so the
 * pointers it hands out last no longer than the list.
 */
#include "report/doc/QvtDataProtocolItem.h"

#include <atomic>

#include "cms/HashDigest.h"
#include "cms/TSPParser.h"
#include "container/PdfSignatureItem.h"
#include "container/SignedObjectExport.h"
#include "core/File.h"
#include "core/Trace.h"

namespace {

// The item's own signed-object export (a PDF item's signed revision) and
// its copy with the source.
bool exportSignedObject(QvtData& item, const UniString& directory, UniString& written) {
  std::string path;
  bool ok = item.xportSignObject(directory.toString(), path);
  written = UniString(path);
  return ok;
}

bool copySignedObject(QvtData& item, const UniString& directory, UniString& written) {
  std::string path;
  bool ok = item.copySignObject(directory.toString(), path);
  written = UniString(path);
  return ok;
}

// Shared by all items and atomic, so a writer can be exchanged while another thread starts an
// export. The two are stored one after the other, not as a pair.
std::atomic<SignedObjectWriter> exportWriter{exportSignedObject};
std::atomic<SignedObjectWriter> copyWriter{copySignedObject};

bool writeWith(SignedObjectWriter writer, QvtData& item, const UniString& directory, UniString& written) {
  TRACE_SCOPE("QvtDataProtocolItem::writeSignedObject");
  if (writer == nullptr) {
    TRACE("no signed-object writer installed");
    return false;
  }
  return writer(item, directory, written);
}

}  // namespace

void QvtDataProtocolItem::setSignedObjectWriters(SignedObjectWriter exportFn, SignedObjectWriter copyFn) {
  exportWriter = exportFn;
  copyWriter = copyFn;
}

void QvtDataProtocolItem::useSignedObjectExport() { setSignedObjectWriters(exportSignedObject, copySignedObject); }

int QvtDataProtocolItem::getCertItemCount() const { return item_->getCertItemCount(); }

bool QvtDataProtocolItem::wasInMatcode() const { return item_->getWasInMatcode(); }

int QvtDataProtocolItem::getShellNumber() const { return item_->getShellNumber(); }

bool QvtDataProtocolItem::isSigned() const { return item_->isSigned(); }

int QvtDataProtocolItem::getType() const { return item_->dataType; }

bool QvtDataProtocolItem::isPdf() const { return item_->isPDF(); }

const X509Certificate& QvtDataProtocolItem::getSignerCertificate(int index) const {
  // The function returns a reference, so a missing entry needs an object that outlives the call;
  // this one is shared by all such calls.
  static const X509Certificate none;
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr ? entry->certificate : none;
}

std::string QvtDataProtocolItem::getSignerSigningTime(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr ? entry->signTime : std::string();
}

ByteVec QvtDataProtocolItem::getSignatureTimeStamp(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr ? entry->timestampToken : ByteVec();
}

ByteVec QvtDataProtocolItem::getDataTimeStamp(int) const { return ByteVec(); }

// The time the path was judged at comes first, even if it is empty. Only without a judgement does
// the signing time stand in, unless its kind is 3.
std::string QvtDataProtocolItem::getSignerCheckTime(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  if (entry == nullptr) return std::string();
  if (entry->path.judged) return entry->path.judgedAt;
  // An unsigned time (a PDF's /M) is never a check time.
  return entry->timeKind == 3 ? std::string() : entry->signTime;
}

UniString QvtDataProtocolItem::getExportDataFilePath() const { return UniString(item_->getExportDataFilePath()); }

UniString QvtDataProtocolItem::getItemName() const { return UniString(item_->getItemName()); }

UniString QvtDataProtocolItem::getSubjectText(int index) const {
  switch (index) {
    case 0: return item_->subjectInfo.openFilename;
    case 1: return item_->subjectInfo.verifyFilename;
    case 2: return UniString(item_->signedItemFilename);
    case 3: return item_->subjectInfo.verifyTime;
    default: return UniString();
  }
}

std::string QvtDataProtocolItem::getVerificationTime() const { return item_->verifyTimeText; }

void QvtDataProtocolItem::setVerificationTime(const std::string& time) { item_->verifyTimeText = time; }

bool QvtDataProtocolItem::allSignaturesVerified() const { return item_->subjectInfo.allSignaturesVerified; }

bool QvtDataProtocolItem::dataModified() const { return item_->subjectInfo.dataModified; }

bool QvtDataProtocolItem::signerValid(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr && entry->isValidSignature();
}

bool QvtDataProtocolItem::signerProofLines(int index, int& before, int& after) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  // Both outputs are set on every call, to -1 without an entry, and true means that neither is
  // negative. With 2 and -1 the result is false, though before holds 2.
  before = entry != nullptr ? entry->proofLinesBefore : -1;
  after = entry != nullptr ? entry->proofLinesAfter : -1;
  return before >= 0 && after >= 0;
}

// The revocation value is read in three queries: 1 as good here, 2 as revoked in
// signerRevokedByCrl, 3 as revoked after the claimed time in signerRevokedAfterClaim. At most one
// of them is true for the same entry.
bool QvtDataProtocolItem::signerRevocationGood(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr && entry->isValidSignature() && entry->path.revocation == 1;
}

bool QvtDataProtocolItem::signerTimeClaimed(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr && !entry->timeFromTimestamp;
}

bool QvtDataProtocolItem::signerCarriesTimestamp(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr && (!entry->timestampToken.empty() || !entry->timestampData.empty());
}

bool QvtDataProtocolItem::signerTimeStampOverOtherData(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  if (entry == nullptr || entry->timestampToken.empty()) return false;
  // The token's values only: parsing it whole would print it again.
  TSPParser token;
  const ByteVec& bytes = entry->timestampToken;
  HashDigest digest;
  // The token is tried in three layouts until one can be read. If none can, the answer is false:
  // an unreadable token is not reported as stamping other data.
  return (token.fillValuesIETF(bytes) || token.fillValuesPKCS7(bytes) || token.fillValuesIETFFromPKCS7(bytes)) &&
         !(digest.init(token.imprintAlgorithmOid, entry->signature) && digest.bytes() == token.imprintDigestBytes);
}

bool QvtDataProtocolItem::signerRevokedAfterClaim(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr && entry->isValidSignature() && entry->path.revocation == 3;
}

bool QvtDataProtocolItem::signerRevokedByCrl(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr && entry->verified && entry->path.judged && entry->path.revocation == 2;
}

std::string QvtDataProtocolItem::signerRevocationText(int index) const {
  const QvtCertItem* entry = item_->getCertItem(index);
  return entry != nullptr ? entry->path.revocationText : std::string();
}

bool QvtDataProtocolItem::signedObjectIsSource() const {
  const PdfRevisionSignItem* sign = pdfRevisionOf(*item_);
  // A signature whose signed range ends at byte 5000 of a 5000-byte file reaches its end; with 300
  // bytes appended the file has 5300 and the answer is false.
  return sign != nullptr && sign->isSignature && sign->record.signedEnd() == sign->summary.fileSize;
}

bool QvtDataProtocolItem::isUnsignedAddition() const {
  const PdfRevisionSignItem* sign = pdfRevisionOf(*item_);
  return sign != nullptr && !sign->isSignature && sign->summary.unsignedAdditions;
}

bool QvtDataProtocolItem::dataInSource() const {
  if (item_->getShellNumber() != -1 || pdfRevisionOf(*item_) != nullptr) return false;
  // An attached signature names the opened file itself as its data file.
  const std::string& data = item_->preSignDataFile;
  // An existing data file with another path than the opened file is taken as lying beside it,
  // which gives false. No name, the same path or a file that is not there means that the data is
  // inside.
  return data.empty() || data == item_->getDataFilePath().toString() || !File::fileExist(data);
}

bool QvtDataProtocolItem::isQualified() const { return item_->hasQualifiedSigner(); }

bool QvtDataProtocolItem::verify() { return item_->verify(); }

bool QvtDataProtocolItem::xportSignObject(const UniString& directory, UniString& writtenPath) {
  return writeWith(exportWriter.load(), *item_, directory, writtenPath);
}

bool QvtDataProtocolItem::copySignObject(const UniString& directory, UniString& writtenPath) {
  return writeWith(copyWriter.load(), *item_, directory, writtenPath);
}

QvtDataProtocolItemList::QvtDataProtocolItemList(const QvtDataList& list) {
  // Null data gets an adapter too, which keeps the positions equal to those of the source list;
  // getAt then answers null for it.
  for (int i = 0; i < list.count(); ++i) items_.push_back(std::make_unique<QvtDataProtocolItem>(list.getData(i)));
}

ProtocolItem* QvtDataProtocolItemList::getAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  QvtDataProtocolItem* item = items_[static_cast<size_t>(index)].get();
  return item->item() != nullptr ? item : nullptr;
}

QvtDataProtocolItem* QvtDataProtocolItemList::find(const QvtData* item) const {
  for (const auto& adapter : items_)
    if (adapter->item() == item) return adapter.get();
  return nullptr;
}
