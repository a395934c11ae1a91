/*
 * Holds one document of a container with its signer entries and converts it between raw bytes, the
 * paged dic form, a container and an exchange blob. Signer numbers count only the type 1 entries
 * of certItems and are answered from an index behind a mutex, which is rebuilt when the list or an
 * entry type has changed. The dic pages and the compressed size are built from dataBytes on demand
 * and then kept; reset and resetForParse drop them. The file names depend on each other in the
 * order open, signed, verified. Exceptions thrown while images are read or converted end here as a
 * false return.
 */
#include "container/QvtData.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <sstream>

#include "certstore/X509Crl.h"
#include "certstore/X509Manager.h"
#include "container/VXBCreator.h"
#include "cms/Compress.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/FileQS05.h"
#include "core/TempFile.h"
#include "core/Trace.h"
#include "image/RefImage.h"
#include "image/dic/DicConvert.h"
#include "image/tiffbag/TiffExpander.h"
#include "messages/Vxb2StrMap.h"

namespace {


std::string lowerExtension(const std::string& path) { return File::getExtension(path); }

}  // namespace

// The good and the failed outcome of a check share one label, so the label alone does not tell the
// result. A mode without a message key gets the text QvtData followed by its number, which keeps
// an unknown line recognizable in the output.
UniString qvtDataLabelText(int32_t mode) {
  int32_t key = 0;
  switch (mode) {
    case kQvtLineCerts: key = VXB_OK_READFILE_CERTS; break;
    case kQvtLineSigner: key = VXB_OK_READFILE_SIGNER; break;
    case kQvtLineBytes: key = VXB_OK_READFILE_BYTES; break;
    case kQvtLineOpenFilename: key = VXB_VLOG_OPENFILENAME; break;
    case kQvtLineVerifyTime: key = VXB_OK_VERIFILE_VERITIME; break;
    case kQvtLineVerifyOk:
    case kQvtLineVerifyFailed: key = VXB_VLOG_PROOFRESULT; break;
    case kQvtLineCertStatusFailed:
    case kQvtLineCertStatusOk: key = VXB_VLOG_CERTSTATUS; break;
    default: break;
  }
  if (key != 0) return UniString(getVxbMsgText(key));
  return UniString(("QvtData" + std::to_string(mode)).c_str());
}

// ---- construction ------------------------------------------------------------------------

QvtData::QvtData() : TreePrinter(nullptr, StatusNodeName("QvtData")) { reset(); }

QvtData::~QvtData() = default;

// Also run by the constructor, so the starting values stand in one place. In pageCount and
// compressedSize, -1 means not determined yet; 0 would pass for a real result.
void QvtData::reset() {
  TRACE_SCOPE("QvtData::reset");
  dataType = NOSPECIALIZED_DATA;
  index = 0;
  dataBytes.clear();
  crl.reset();
  bytesInCrl = false;
  clearCertItems();
  exportDataFilePath.clear();
  dic.reset();
  reserved = 0;
  isPk7 = false;
  foreignBoundary = false;
  crlfInsertPos = -1;
  insertCrlf = false;
  pageCount = -1;
  pk7Creator.clear();
  bIsModified = false;
  compressedSize = -1;
  readOnly = false;
  shellNumber = -1;
  forceNoContentType = false;
  setWasInMatcode(false);
  wasEncrypted = false;
  recipientCerts.clear();
  lossyPages.clear();
  StatusPrinter::clear();
}

// The three members cleared after the base class's part are derived from the item's bytes. Left
// standing, they would describe the previous content, since buildDicImage returns at once when dic
// has pages and computes the size only while it is -1.
void QvtData::resetForParse() {
  PK7DocumentItem::resetForParse();
  dic.reset();
  pageCount = -1;
  compressedSize = -1;
}

// ---- signer entries ----------------------------------------------------------------------

RefPtr<PK7SignerEntry> QvtData::newCertItem() { return RefPtr<PK7SignerEntry>(new QvtCertItem); }

QvtCertItem* QvtData::entryAt(size_t position) const {
  if (position >= certItems.size()) return nullptr;
  // Every entry of a QvtData is made by newCertItem.
  return static_cast<QvtCertItem*>(certItems[position].get());
}

QvtCertItem& QvtData::makeQvtCertItem() {
  TRACE_SCOPE("QvtData::makeCertItem");
  TRACE("makeCertItem");
  return static_cast<QvtCertItem&>(makeCertItem());
}

// The caller holds signerIndexMutex_ and uses the returned reference only while holding it,
// because a later call may refill the same vector. The pointers in it are not owned; the entries
// belong to certItems.
const std::vector<QvtCertItem*>& QvtData::signerEntriesLocked() const {
  TRACE_SCOPE("QvtData::signerEntries");
  // The verdicts ask for every signer by its number many times over; a scan
  // per question made a file of many signers quadratic.
  if (signerIndexBuilt_ && indexedListVersion_ == certItemsVersion() &&
      indexedTypeChanges_ == SignerEntryType::changeCount())
    return signerIndex_;
  // Both counters are noted before the scan. A type change counted during the scan then leaves the
  // noted value behind, and the next call builds the index again.
  indexedListVersion_ = certItemsVersion();
  indexedTypeChanges_ = SignerEntryType::changeCount();
  signerIndex_.clear();
  for (size_t i = 0; i < certItems.size(); ++i) {
    QvtCertItem* entry = entryAt(i);
    if (entry == nullptr) {
      TRACE("item.at(i).getPtr () == NULL : should never happend");
      continue;
    }
    // Positions in the index differ from positions in certItems: with entries of the types 1, 2, 1
    // the signer number 1 is certItems[2].
    if (entry->type == 1) signerIndex_.push_back(entry);
  }
  signerIndexBuilt_ = true;
  return signerIndex_;
}

int QvtData::getCertItemCount() const {
  TRACE_SCOPE("QvtData::getCertItemCount");
  TRACE("Start...(ItemAnzahl=%d)", static_cast<int>(certItems.size()));
  std::lock_guard<std::mutex> lock(signerIndexMutex_);
  int n = static_cast<int>(signerEntriesLocked().size());
  TRACE("Anzahl der CertItems =%i", n);
  return n;
}

// A negative number or one past the last signer gives null. The pointer outlives the lock but not
// the entry: it is of no use once the entry has left certItems and no other reference holds it.
QvtCertItem* QvtData::getCertItem(int wanted) const {
  TRACE_SCOPE("QvtData::getCertItem");
  TRACE("Anzahl Items=%i / Gesucht Index=%i", static_cast<int>(certItems.size()), wanted);
  if (wanted < 0) return nullptr;
  std::lock_guard<std::mutex> lock(signerIndexMutex_);
  const std::vector<QvtCertItem*>& signers = signerEntriesLocked();
  return static_cast<size_t>(wanted) < signers.size() ? signers[static_cast<size_t>(wanted)] : nullptr;
}

// A signer is found by its certificate, not by its address, and from the end, so of two entries
// with the same certificate the higher number is returned. No lock is taken here: getCertItemCount
// and getCertItem each lock the mutex themselves, and a std::mutex must not be locked twice by one
// thread.
int QvtData::getCertItemIndex(const QvtCertItem* entry) const {
  if (entry == nullptr) return -1;
  for (int i = getCertItemCount() - 1; i >= 0; --i) {
    const QvtCertItem* other = getCertItem(i);
    if (other != nullptr && X509Manager::compareCertificates(entry->certificate, other->certificate)) return i;
  }
  return -1;
}

void QvtData::removeCertItemAt(int wanted) {
  TRACE_SCOPE("QvtData::removeCertItemAt");
  if (wanted < 0 || static_cast<size_t>(wanted) >= certItems.size()) {
    TRACE("failed");
    return;
  }
  QvtCertItem* entry = getCertItem(wanted);
  int position = getCertItemIndex(entry);
  if (position < 0) {
    TRACE("getCertItemIndex () failed : %d", wanted);
    return;
  }
  // The index counts entries of type 1; the slot is that entry's position.
  const QvtCertItem* target = getCertItem(position);
  for (size_t i = 0; i < certItems.size(); ++i)
    if (certItems[i].get() == target) {
      certItems.erase(certItems.begin() + static_cast<long>(i));
      // The index still holds a pointer to the erased entry. Reporting the change makes the next
      // lookup rebuild it before that pointer can be handed out.
      certItemsChanged();
      break;
    }
}

// True as soon as one type 1 entry holds signature bytes; whether the signature verifies plays no
// part. An entry without signature bytes, such as one just made, does not count.
bool QvtData::isSigned() const {
  TRACE_SCOPE("QvtData::isSigned");
  bool signedItem = false;
  for (size_t i = 0; i < certItems.size(); ++i) {
    const QvtCertItem* entry = entryAt(i);
    if (entry == nullptr || entry->type != 1) continue;
    TRACE("signature length %d", static_cast<int>(entry->signature.size()));
    if (!entry->signature.empty()) signedItem = true;
  }
  TRACE("%s", signedItem ? "signed" : "unsigned");
  return signedItem;
}

bool QvtData::hasQualifiedSigner() const {
  for (int i = 0; i < getCertItemCount(); ++i) {
    const QvtCertItem* entry = getCertItem(i);
    // Both conditions must hold for the same entry: a qualified certificate whose valid flag is
    // not set does not count, even when another signer's certificate is valid.
    if (entry != nullptr && entry->certificate.valid && entry->certificate.isQualified()) return true;
  }
  return false;
}

// ---- names and paths ---------------------------------------------------------------------

std::string QvtData::getItemName() const { return dataType == IMAGE_DIC ? "Quorvant.qvt" : dataName; }

void QvtData::setDataFilePath(const UniString& path) {
  TRACE_SCOPE("QvtData::setDataFilePath");
  UniString stored = path;
  // The conversion works on the copy in place. When it fails, the path is set again as it was
  // given, so nothing half converted is stored.
  if (!FileQS05::longPath(stored)) stored = path;
  dataFilePath = stored;
  TRACE("%s", dataFilePath.toString().c_str());
}

void QvtData::setPreSignDataFile(const UniString& path) {
  TRACE_SCOPE("QvtData::setPreSignDataFile");
  UniString stored = path;
  if (!FileQS05::longPath(stored)) stored = path;
  preSignDataFile = stored.toString();
  TRACE("%s", preSignDataFile.c_str());
}

void QvtData::setPreSignDataHash(const ByteBuffer& hash) {
  TRACE_SCOPE("QvtData::setPreSignDataHash");
  preSignDataHash = hash;
  TRACE("setPreSignDataHash () : %i", hash.size());
}

void QvtData::setExportDataFilePath(const std::string& path) {
  TRACE_SCOPE("QvtData::setExportDataFilePath");
  // A path with the extension pcl is stored as empty, and completeOpenFilename then falls back to
  // the item's name.
  exportDataFilePath = lowerExtension(path) == "pcl" ? std::string() : path;
  TRACE("In: %s / Set %s", path.c_str(), exportDataFilePath.c_str());
}

std::string QvtData::getExportDataFilePath() const {
  TRACE_SCOPE("QvtData::getExportDataFilePath");
  TRACE("exportDataFilePath=%s", exportDataFilePath.c_str());
  return exportDataFilePath;
}

// True only when a name was filled in; a name already present is kept and gives false. The file
// name of the export path goes before the item's own name.
bool QvtData::completeOpenFilename() {
  if (!subjectInfo.openFilename.empty()) return false;
  std::string name = fileName(exportDataFilePath);
  if (name.empty()) name = fileName(getItemName());
  subjectInfo.openFilename = UniString(name.c_str());
  return true;
}

// Run this before createVerifiedItemFilename, which appends to the name set here. For a PDF the
// open filename is taken, so completeOpenFilename has to come earlier still where that name may be
// empty.
bool QvtData::createSignedItemFilename() {
  TRACE_SCOPE("QvtData::createSignedItemFilename");
  if (dataType == IMAGE_DIC) {
    TRACE("DataItem is DIC");
    signedItemFilename = UniString(getVxbMsgText(VXB_FILENAME_IMAGE)).toString() + ".dic";
    TRACE("DIC signedItemFilename: %s", signedItemFilename.c_str());
  } else if (dataType == IMAGE_TIF) {
    TRACE("DataItem is TIF");
    signedItemFilename = getItemName();
    TRACE("TID signedItemFilename: %s", signedItemFilename.c_str());
  } else {
    TRACE("DataItem is UNSPEC");
    signedItemFilename = isPDF() ? subjectInfo.openFilename.toString() : getItemName();
    TRACE("UNSPEC signedItemFilename: %s", signedItemFilename.c_str());
  }
  return true;
}

bool QvtData::createVerifiedItemFilename() {
  TRACE_SCOPE("QvtData::createVerifiedItemFilename");
  std::string open = subjectInfo.openFilename.toString();
  std::string ext = lowerExtension(open);
  // A name that already ends in a signature extension is kept, so contract.p7m does not become
  // contract.p7m.p7m. Otherwise the ending is added to the whole signed name: contract.pdf gives
  // contract.pdf.p7m, or contract.pdf.pk7 when isPk7 is set.
  if (!open.empty() && (ext == "p7s" || ext == "pk7" || ext == "p7m")) {
    TRACE("DataItem has openFilename");
    subjectInfo.verifyFilename = subjectInfo.openFilename;
    return true;
  }
  TRACE("DataItem has no openFilename");
  if (isPk7) {
    TRACE("DataItem verifyFilename is pk7");
    subjectInfo.verifyFilename = UniString((signedItemFilename + ".pk7").c_str());
  } else {
    TRACE("DataItem verifyFilename is p7m");
    subjectInfo.verifyFilename = UniString((signedItemFilename + ".p7m").c_str());
  }
  return true;
}

// Bytes set into the item later take the place of its CRL's.
bool QvtData::bytesAreCrls() const { return bytesInCrl && crl && dataBytes.empty(); }

// Pointer and length must come from the same source. heldBytes and heldSize ask the same question,
// so call them together with no change to dataBytes or crl in between. The pointer is borrowed
// from the item.
const uchar* QvtData::heldBytes() const { return bytesAreCrls() ? crl->derBegin() : dataBytes.data(); }

size_t QvtData::heldSize() const { return bytesAreCrls() ? crl->derSize() : dataBytes.size(); }

bool QvtData::writeContent(const std::string& path) { return writeFile(heldBytes(), heldSize(), path); }

// ---- flags -------------------------------------------------------------------------------

bool QvtData::isReadOnly() const {
  TRACE_SCOPE("QvtData::isReadOnly");
  if (readOnly) TRACE("shell %d readOnly at %s", shellNumber, traceScopeChain());
  return readOnly;
}

bool QvtData::getWasInMatcode() const {
  TRACE_SCOPE("QvtData::wasInMatcode");
  TRACE("Data %lx was %s matcode (%s).", reinterpret_cast<unsigned long>(this), wasInMatcode ? "in" : "not in",
        traceScopeChain());
  return wasInMatcode;
}

void QvtData::setWasInMatcode(bool value) {
  TRACE_SCOPE("QvtData::setWasInMatcode");
  wasInMatcode = value;
  TRACE("Data %lx was %s matcode (%s).", reinterpret_cast<unsigned long>(this), value ? "in" : "not in",
        traceScopeChain());
}

void QvtData::setDataType(int32_t type) {
  // A type outside this range is ignored without a sign to the caller, and the previous type
  // stays.
  if (type >= IMAGE_TIF && type <= INVALID_TIF) dataType = type;
}

// ---- pages and the compact form ----------------------------------------------------------

bool QvtData::hasPageImages() const {
  if (dataType == IMAGE_TIF || dataType == INVALID_TIF) return true;
  std::string ext = dataName;
  size_t dot = ext.find_last_of('.');
  // The comparison is exact: scan.bff counts as a page image, scan.BFF does not, and neither does
  // a name without a dot.
  return dot != std::string::npos && ext.substr(dot + 1) == "bff";
}

bool QvtData::readDicImage() {
  TRACE_SCOPE("QvtData::readDicImage");
  try {
    return dic.readFile(dataBytes, nullptr);
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    // Pages read before the exception must go, because getPageCount and buildDicImage take a dic
    // with pages as complete.
    dic.reset();
    return false;
  }
}

// Pages already in dic answer at once. Otherwise the bytes go through a temporary file, because
// the image loader reads from a path. On failure pageCount is left at -1.
bool QvtData::getPageCount() {
  TRACE_SCOPE("QvtData::getPageCount");
  if (dic.getNrOfPages() > 0) {
    pageCount = dic.getNrOfPages();
    return true;
  }
  pageCount = -1;
  std::string tmp = TempFile::write(dataBytes);
  if (tmp.empty()) return false;
  bool ok = false;
  try {
    RefPtr<RefImage> image(new RefImage);
    image->nrOfPages = -1;
    // The loader gets the extension from the item's own name, since the temporary file's path does
    // not come from that name.
    std::string ext = lowerExtension(dataName);
    if (image->loadFirstPage(tmp.c_str(), ext.c_str(), nullptr)) {
      // A loader warning can mean that image data were lost, so the page count is not taken over
      // and the call fails although a page was loaded.
      if (image->warningEmitted != 0) {
        TRACE_ERROR("Possibly lost image data");
      } else {
        pageCount = image->nrOfPages;
        TRACE("nrOfPages=%d", pageCount);
        ok = true;
      }
    }
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
  }
  // Placed after the try block so that the file is also removed when loading threw; by then the
  // image has gone out of scope. With tracing on, the file is kept and its path traced, so that it
  // can be examined.
  if (traceIsOn()) {
    TRACE("tmp=%s", tmp.c_str());
  } else {
    File::removeFile(tmp);
  }
  return ok;
}

// An item that is not a TIFF needs no expansion and counts as success. The result goes into a
// separate buffer, so dataBytes stay as they were when the expansion fails or throws.
bool QvtData::expandLargeImageData() {
  TRACE_SCOPE("QvtData::expandLargeImageData");
  if (dataType != IMAGE_TIF) return true;
  ByteBuffer input(dataBytes), output;
  bool ok = false;
  try {
    ok = expandTiff(input, output);
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (ok) {
    dataBytes = output.toVector();
    TRACE("dataBytes.size=%d", static_cast<int>(dataBytes.size()));
  }
  return ok;
}

// The conversion runs at most once per content: pages already in dic end the call. Only a TIFF is
// converted; another type without pages goes on to the size below with its bytes as they are.
bool QvtData::buildDicImage() {
  TRACE_SCOPE("QvtData::buildDicImage");
  TRACE("nPages=%d, dataType=%d", dic.getNrOfPages(), dataType);
  if (dic.getNrOfPages() > 0) return true;
  if (dataType == IMAGE_TIF) {
    try {
      if (!tiff2dic(dataBytes, dic, lossyPages)) return false;
    } catch (const std::exception& e) {
      TRACE("%s", e.what());
      // A conversion that broke off may have left some pages, which the next call would take for
      // the finished image.
      dic.reset();
      return false;
    }
    TRACE("built %d dic-Pages", dic.getNrOfPages());
  }
  if (compressedSize == -1) {
    if (dic.getNrOfPages() == 0) {
      // Without pages the bytes themselves are the compact form, so an item of 5000 bytes has the
      // size 5000. The limit keeps a length beyond the signed 32-bit range from turning negative,
      // which would read as not computed yet.
      compressedSize = static_cast<int32_t>(std::min<size_t>(dataBytes.size(), INT32_MAX));
    } else {
      ByteVec file;
      if (!dic.writeFile(file)) return false;
      compressedSize = static_cast<int32_t>(std::min<size_t>(file.size(), INT32_MAX));
    }
  }
  TRACE("compressedSize=%d", compressedSize);
  return true;
}

// The first call may convert the whole image; later ones return the stored number. When the build
// fails, size is left as the caller passed it.
bool QvtData::getCompressedSize(int32_t& size) {
  if (compressedSize < 0 && !buildDicImage()) return false;
  size = compressedSize;
  return true;
}

// ---- container ---------------------------------------------------------------------------

bool QvtData::createVXB(ByteVec& out, const void* param, bool force) {
  TRACE_SCOPE("QvtData::createVXB");
  // Emptied first, so a failed save does not leave the caller with earlier content.
  out.clear();
  if (dataType == IMAGE_DIC || force) {
    (void)param;
    VXBCreator creator;
    // An item that is not a DIC image gets here only by force; without force its plain bytes are
    // handed out below, with no container around them.
    if (!creator.save(SecureString(), {}, *this, force)) return false;
    if (traceIsOn() && dataType == IMAGE_TIF) {
      std::ostringstream listing;
      creator.printStructure(listing, {});
      TRACE("Struktur=%s", listing.str().c_str());
    }
    return creator.getData(out);
  }
  TRACE("use dataBytes");
  // For an item whose bytes lie in its CRL, dataBytes is empty, and a plain copy would yield
  // nothing.
  if (bytesAreCrls()) out.assign(crl->derBegin(), crl->derBegin() + crl->derSize());
  else out = dataBytes;
  return true;
}

// ---- exchange blob -----------------------------------------------------------------------

void QvtData::mergeQvt(ByteVec& out, bool withSigningData) {
  TRACE_SCOPE("QvtData::mergeQvt");
  magic = 0;
  std::vector<RefPtr<PK7SignerEntry>> entries;
  if (withSigningData) {
    TRACE("mit Signierdaten");
    for (size_t i = 0; i < certItems.size(); ++i) {
      QvtCertItem* entry = entryAt(i);
      if (entry != nullptr && entry->type == 1) entries.emplace_back(entry);
    }
  } else {
    TRACE("ohne Signierdaten");
  }
  TRACE("call exchange...");
  ByteVec blob;
  // Lowest byte first, whatever the machine's byte order: 300 is written as 2C 01 00 00. readU32
  // in splitQvt is the counterpart and has to change with it.
  auto writeU32 = [&blob](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<uchar>(value >> shift));
  };
  TRACE("exchange magic...");
  writeU32(magic);
  TRACE("Vorher: exchange dataBytes (Bytes=%i)...", static_cast<int>(dataBytes.size()));
  writeU32(static_cast<uint32_t>(dataBytes.size()));
  blob.insert(blob.end(), dataBytes.begin(), dataBytes.end());
  TRACE("Nachher: exchange dataBytes (Bytes=%i)...", static_cast<int>(dataBytes.size()));
  TRACE("Vorher: exchange itemVec (%i)...", static_cast<int>(entries.size()));
  writeU32(static_cast<uint32_t>(entries.size()));
  for (const RefPtr<PK7SignerEntry>& entry : entries) {
    ByteVec record{static_cast<const QvtCertItem&>(*entry).type};
    Compress::encodeZlib(record);
    writeU32(static_cast<uint32_t>(record.size()));
    blob.insert(blob.end(), record.begin(), record.end());
  }
  TRACE("Nachher: exchange itemVec (%i)...", static_cast<int>(entries.size()));
  TRACE("finish");
  TRACE("swap out");
  // The blob is complete before out is touched, so the item's own dataBytes may be passed as out.
  out.swap(blob);
  TRACE("finish");
}

// Reads what mergeQvt writes. Of the records only their number affects the item: it can shorten
// the list of entries, but no entry is created or changed from a record.
bool QvtData::splitQvt(const ByteVec& input) {
  TRACE_SCOPE("QvtData::splitQvt");
  TRACE("Initialisiere MemInput / Exchange...");
  // A copy: the input may be our own dataBytes.
  const ByteVec blob = input;
  size_t position = 0;
  // This difference is unsigned and must not go below zero. It cannot, because position moves only
  // after the bytes it passes over were found to be present.
  auto remaining = [&] { return blob.size() - position; };
  auto readU32 = [&](uint32_t& value) {
    if (remaining() < 4) return false;
    value = static_cast<uint32_t>(blob[position]) | static_cast<uint32_t>(blob[position + 1]) << 8 |
            static_cast<uint32_t>(blob[position + 2]) << 16 | static_cast<uint32_t>(blob[position + 3]) << 24;
    position += 4;
    return true;
  };
  bool ok = true;
  try {
    TRACE("exchange magic...");
    uint32_t readMagic = 0;
    if (!readU32(readMagic)) {
      ok = false;
    } else if (readMagic != 0) {
      TRACE("Kein QVT_MAGIC");
      ok = false;
    } else {
      magic = 0;
      uint32_t n = 0;
      // Counts and lengths are checked against the bytes present before
      // anything is sized from them.
      if (!readU32(n) || n > remaining()) {
        TRACE("exchange dataBytes: %u bytes announced, %u present", n, static_cast<unsigned>(remaining()));
        TRACE("MemInput not at end");
        ok = false;
      } else {
        TRACE("Vorher: exchange dataBytes (Bytes=%u)...", n);
        ByteVec data(blob.begin() + static_cast<long>(position), blob.begin() + static_cast<long>(position + n));
        position += n;
        TRACE("Nachher: exchange dataBytes (Bytes=%u)...", n);
        uint32_t m = 0;
        std::vector<uint8_t> types;
        // Each record takes at least the four bytes of its length, so 10 remaining bytes allow a
        // count of 2 at most. A huge count is turned down before the loop starts.
        bool recordsOk = readU32(m) && m <= remaining() / 4;
        if (!recordsOk) TRACE("exchange itemVec: %u records do not fit", m);
        TRACE("Vorher: exchange itemVec (%u)...", m);
        for (uint32_t i = 0; recordsOk && i < m; ++i) {
          uint32_t length = 0;
          if (!readU32(length) || length > remaining()) {
            recordsOk = false;
            break;
          }
          ByteVec record(blob.begin() + static_cast<long>(position),
                         blob.begin() + static_cast<long>(position + length));
          position += length;
          // The record is unpacked in place. An empty result is refused too, because the type is
          // read from its first byte.
          if (!Compress::decodeZlib(record) || record.empty()) {
            recordsOk = false;
            break;
          }
          TRACE("TypeID=%i", record[0]);
          TRACE(record[0] == 1 ? "QvtCertItem exchange finish" : "unknown QvtCertItem Type found");
          types.push_back(record[0]);
        }
        TRACE("Nachher: exchange itemVec (%u)...", m);
        // The data are taken over once their own length has held, before the outcome of the
        // records is looked at. A false return therefore does not mean that the item is unchanged.
        dataBytes.swap(data);
        if (!recordsOk) {
          TRACE("MemInput not at end");
          ok = false;
        } else {
          // The list is cut to M slots; only entries that existed survive.
          if (certItems.size() > m) {
            certItems.resize(m);
            certItemsChanged();
          }
          // Bytes left after the last record make the result false, although data and list have
          // already been taken over.
          if (position != blob.size()) {
            TRACE("MemInput not at end");
            ok = false;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    TRACE("catch exception in splitQvt");
    ok = false;
  }
  // Reached on success and failure alike, so that no null entry stays in the list. The change is
  // reported even when nothing was removed, which costs one rebuild of the index at the next
  // lookup.
  certItems.erase(std::remove_if(certItems.begin(), certItems.end(),
                                 [](const RefPtr<PK7SignerEntry>& entry) { return entry.isNull(); }),
                  certItems.end());
  certItemsChanged();
  if (ok) TRACE("split finish");
  return ok;
}
