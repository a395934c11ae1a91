#include "container/QvtReadIO.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "asn1/ASN1Object.h"
#include "cms/HashDigest.h"
#include "container/QvtCompletion.h"
#include "container/QvtLogic.h"
#include "container/QvtPrintedInput.h"
#include "container/SignedDataContent.h"
#include "container/SmimeMessage.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "image/dic/DicImage.h"
#include "messages/Pk72StrMap.h"

namespace {

const char* tf(bool value) { return value ? "true" : "false"; }

// The page-image and print-file rows read printouts from the start.
std::array<QvtTypeOpenerFn, static_cast<size_t>(QvtOpenKind::Count)> gOpeners{
    &QvtPrintedInput::openDic, &QvtPrintedInput::openTiff, &QvtPrintedInput::openBff,
    &QvtPrintedInput::openPcl, nullptr,                    &QvtPrintedInput::openBmp};

// Page images read page by page: bitmaps and the netpbm files.
bool isPageImageExtension(const std::string& ext) {
  return ext == "bmp" || ext == "pnm" || ext == "pbm" || ext == "pgm" || ext == "ppm";
}

// The extensions the reader opens by name; any other is opened by content.
bool isKnownExtension(const std::string& ext) {
  static const char* const known[] = {"dic", "tif", "tiff", "bff", "qvt", "pcl", "kylpo", "pdf", "ps",   "crt",
                                      "cer", "crl", "pem",  "eml", "p7m", "pk7", "p7",    "p7f", "p7s", "pkcs7",
                                      "ads"};
  for (const char* k : known)
    if (ext == k) return true;
  return isPageImageExtension(ext);
}

bool beginsWith(const ByteVec& bytes, const char* text) {
  size_t n = std::strlen(text);
  return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// One DER element at `at` of head: its tag, where its contents start and
// its whole length; false when the header does not fit the bytes read.
struct DerElement {
  unsigned char tag = 0;
  size_t contents = 0;
  size_t end = 0;
};

bool derElementAt(const ByteVec& head, size_t at, DerElement& element) {
  if (at + 2 > head.size()) return false;
  element.tag = head[at];
  size_t length = head[at + 1];
  size_t header = 2;
  if (length & 0x80) {
    size_t n = length & 0x7F;
    if (n < 1 || n > 4 || at + 2 + n > head.size()) return false;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | head[at + 2 + i];
    header += n;
  }
  element.contents = at + header;
  element.end = element.contents + length;
  return true;
}

// A certificate or a CRL: SEQUENCE { SEQUENCE { [version] [serial]
// algorithm issuer, then the validity SEQUENCE of a certificate or the
// thisUpdate time of a CRL } ... }. "cer", "crl" or empty.
std::string signedObjectKind(const ByteVec& head, size_t tbsAt) {
  DerElement tbs;
  if (!derElementAt(head, tbsAt, tbs) || tbs.tag != 0x30) return std::string();
  size_t at = tbs.contents;
  DerElement e;
  if (!derElementAt(head, at, e)) return std::string();
  bool certificate = false;
  if (e.tag == 0xA0) {  // a certificate's explicit version
    certificate = true;
    at = e.end;
    if (!derElementAt(head, at, e)) return std::string();
  }
  if (e.tag == 0x02) {  // serial number or CRL version
    at = e.end;
    if (!derElementAt(head, at, e)) return std::string();
  }
  if (e.tag != 0x30) return std::string();  // algorithm
  at = e.end;
  if (!derElementAt(head, at, e) || e.tag != 0x30) return std::string();  // issuer
  at = e.end;
  if (!derElementAt(head, at, e)) return std::string();
  if (e.tag == 0x30) return "cer";
  if (!certificate && (e.tag == 0x17 || e.tag == 0x18)) return "crl";
  return std::string();
}

// How far a message's header block is followed when its first field is
// not a MIME field (a mail saved with its Received: lines).
constexpr size_t kMaxMessageFieldBytes = 1024 * 1024;

// Whether the file begins with a header block of field lines, ended within
// kMaxMessageFieldBytes, whose Content-Type names PKCS#7 (or multipart/signed
// with a PKCS#7 signature). head: the file's first bytes.
bool fieldsNamePkcs7(const std::string& path, ByteVec head, size_t headBytes) {
  size_t end = smimeFieldLinesEnd(head);
  if (end == kSmimeFieldsGoOn && head.size() == headBytes) {
    if (!readFileHead(head, path, kMaxMessageFieldBytes)) return false;
    end = smimeFieldLinesEnd(head);
  }
  if (end == 0 || end == kSmimeFieldsGoOn) return false;
  head.resize(end);
  bool ended = false;
  if (!smimeHeadersNamePkcs7(head, ended)) return false;
  for (unsigned char& c : head) c = static_cast<unsigned char>(std::tolower(c));
  static const char kPkcs7[] = "pkcs7-";
  return std::search(head.begin(), head.end(), kPkcs7, kPkcs7 + sizeof kPkcs7 - 1) != head.end();
}

// The extension whose reader fits the first bytes of the file; empty when
// none does.
std::string extensionByContent(const std::string& path) {
  constexpr size_t kHeadBytes = 4096;
  ByteVec head(kHeadBytes);
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return std::string();
  head.resize(std::fread(head.data(), 1, head.size(), stream));
  std::fclose(stream);
  if (beginsWith(head, "%PDF-")) return "pdf";
  if (beginsWith(head, "II*") || beginsWith(head, "MM")) {
    if (head.size() >= 4 && ((head[0] == 'I' && head[3] == 0) || (head[0] == 'M' && head[2] == 0 && head[3] == 42)))
      return "tif";
  }
  if (beginsWith(head, "BM")) return "bmp";
  if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && std::isspace(head[2]) != 0)
    return "pnm";
  // A DIC image by its file form; a print job by the printer reset or the
  // PJL escape it starts with.
  if (head.size() >= sizeof DicImage::kMagic &&
      std::memcmp(head.data(), DicImage::kMagic, sizeof DicImage::kMagic) == 0)
    return "dic";
  if (beginsWith(head, "\x1b" "E") || beginsWith(head, "\x1b%-12345X")) return "pcl";
  // A MIME message: header lines before the first empty line.
  std::string text(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(head.size(), 512)));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((beginsWith(head, "MIME-Version:") || beginsWith(head, "Content-Type:")) &&
      text.find("pkcs7-") != std::string::npos)
    return "eml";
  // Transport fields (Received: ...) ahead of the MIME fields.
  if (fieldsNamePkcs7(path, head, kHeadBytes)) return "eml";
  // A CRL in PEM armour.
  size_t text0 = text.find_first_not_of(" \t\r\n");
  if (text0 != std::string::npos && text.compare(text0, 24, "-----begin x509 crl-----") == 0) return "crl";
  if (head.size() < 8 || head[0] != 0x30) return std::string();
  // The DER element's header, then its first child.
  size_t at = 2;
  if (head[1] & 0x80) at += head[1] & 0x7F;
  if (at + 3 > head.size()) return std::string();
  // ContentInfo: the OID 1.2.840.113549.1.7.x first.
  static const unsigned char kPkcs7[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
  if (at + sizeof kPkcs7 <= head.size() && std::memcmp(head.data() + at, kPkcs7, sizeof kPkcs7) == 0) return "p7m";
  // The container: version INTEGER, then the plain [0] or encrypted [1] wrapper.
  if (head[at] == 0x02 && head[at + 1] >= 1 && at + 2 + head[at + 1] < head.size()) {
    unsigned char wrapper = head[at + 2 + head[at + 1]];
    if (wrapper == 0xA0 || wrapper == 0xA1) return "qvt";
  }
  return signedObjectKind(head, at);
}

// The group of readers an extension selects: endings of one group open the
// same kind of file, so the content does not overrule the name within it.
std::string kindGroup(const std::string& ext) {
  if (ext == "p7m" || ext == "pk7" || ext == "p7" || ext == "p7f" || ext == "p7s" || ext == "pkcs7" || ext == "ads" ||
      ext == "eml")
    return "pkcs7";
  if (ext == "tif" || ext == "tiff" || ext == "dic" || ext == "bff") return "tiff";
  if (isPageImageExtension(ext)) return "page";
  if (ext == "cer" || ext == "crt") return "cer";
  return ext;
}

// Payload bytes one printed page carries at the resolution.
uint32_t computeMaxPageBytes(int dotsPerInch) { return dotsPerInch < 400 ? 6000u : 25000u; }

// The PKCS#7 reader's content source: the content taken out of a large
// enveloping file, the signed part of an S/MIME message, or the observer's.
class ContentSource final : public SrcGetter {
 public:
  ContentSource(QvtReadIOObserver& observer, const std::string& path, const ByteVec* mimeContent,
                ByteVec* enveloped)
      : observer_(observer), path_(path), mimeContent_(mimeContent), enveloped_(enveloped) {}
  bool getContentSource(ByteVec& data, UniString& sourceFile) override {
    TRACE_SCOPE("QvtReadIO::getContentSource");
    if (enveloped_ != nullptr) {
      // Handed over, not copied.
      data.swap(*enveloped_);
      enveloped_ = nullptr;
      sourceFile = UniString(File::removeFileExtension(path_, true, 1).c_str());
      return true;
    }
    if (mimeContent_ != nullptr) {
      data = *mimeContent_;
      sourceFile = UniString(File::removeFileExtension(path_, true, 1).c_str());
      return true;
    }
    std::string source;
    if (!observer_.getContentSource(path_, data, source)) return false;
    sourceFile = UniString(source.c_str());
    return true;
  }

 private:
  QvtReadIOObserver& observer_;
  std::string path_;
  const ByteVec* mimeContent_;
  ByteVec* enveloped_;
};

// A multipart/signed part whose line ends were changed to LF in storage:
// its signers signed the canonical form, with CR LF. That form is taken
// where a signer's messageDigest is its digest and none is the digest of
// the part as it stands (a part signed as binary keeps its bytes).
void takeSignedLineEnds(QvtData& item) {
  TRACE_SCOPE("takeSignedLineEnds");
  ByteVec canonical = canonicalLineEnds(item.dataBytes);
  if (canonical.size() == item.dataBytes.size()) return;
  bool asStored = false, asCanonical = false;
  for (int i = 0; i < item.getCertItemCount(); ++i) {
    const QvtCertItem* entry = item.getCertItem(i);
    if (entry == nullptr || entry->aaMessageDigest.empty()) continue;
    const std::string oid = entry->digestAlgorithm.algorithm.getOidText();
    HashDigest stored, canonicalDigest;
    if (stored.init(oid, item.dataBytes) && stored.bytes() == entry->aaMessageDigest) asStored = true;
    else if (canonicalDigest.init(oid, canonical) && canonicalDigest.bytes() == entry->aaMessageDigest)
      asCanonical = true;
  }
  TRACE("signed as stored=%s, with CR LF=%s", asStored ? "yes" : "no", asCanonical ? "yes" : "no");
  if (asCanonical && !asStored) item.dataBytes.swap(canonical);
}

QvtReadIOObserver& defaultObserver() {
  static QvtReadIOObserver observer;
  return observer;
}

}  // namespace

std::string fileKindOf(const std::string& path) {
  TRACE_SCOPE("fileKindOf");
  std::string ext = File::getExtension(path);
  std::string byContent = extensionByContent(path);
  // A name that says nothing, or another kind than the content: the content holds.
  bool known = isKnownExtension(ext);
  if (byContent.empty() || (known && kindGroup(byContent) == kindGroup(ext))) {
    if (!known) TRACE("ext %s names no type; by content: none", ext.c_str());
    return ext;
  }
  TRACE("ext %s; by content: %s", ext.c_str(), byContent.c_str());
  return byContent;
}

bool isPrintoutKind(const std::string& kind) {
  return kind == "tif" || kind == "tiff" || kind == "pcl" || kind == "bff" || kind == "dic" ||
         isPageImageExtension(kind);
}

// ---- observer --------------------------------------------------------------------------

QvtReadIOObserver::~QvtReadIOObserver() = default;
void QvtReadIOObserver::itemCreated(QvtData&) {}
bool QvtReadIOObserver::vetoOpenOther() { return false; }
bool QvtReadIOObserver::decryptSessionKey(const std::vector<X509Certificate>&, const std::vector<ByteVec>&,
                                          const std::vector<ByteVec>&, ByteVec&) {
  return false;
}
AsymDecryptionHdl* QvtReadIOObserver::asymDecryption() { return nullptr; }
SymDecryptionHdl* QvtReadIOObserver::symDecryption() { return nullptr; }

std::string QvtReadIOObserver::dataFileBeside(const std::string& signaturePath) {
  std::string candidate = File::removeFileExtension(signaturePath, true, 1);
  if (candidate == signaturePath || File::getExtension(signaturePath).empty()) return std::string();
  return candidate;
}

bool QvtReadIOObserver::getContentSource(const std::string& signaturePath, ByteVec& data, std::string& sourcePath) {
  TRACE_SCOPE("QvtReadIOObserver::getContentSource");
  std::string candidate = dataFileBeside(signaturePath);
  if (candidate.empty() || !File::fileExist(candidate)) {
    TRACE("no data file beside %s", signaturePath.c_str());
    return false;
  }
  if (!readFile(data, candidate)) return false;
  sourcePath = candidate;
  TRACE("data of %s from %s", signaturePath.c_str(), candidate.c_str());
  return true;
}

// ---- reader ----------------------------------------------------------------------------

QvtReadIO::QvtReadIO(void* context, QvtReadIOObserver* observer, int removeTempFiles)
    : TempFileManager(removeTempFiles), context(context), observer(observer) {}

QvtReadIO::~QvtReadIO() { docCompl.reset(); }

void QvtReadIO::setTypeOpener(QvtOpenKind kind, QvtTypeOpenerFn opener) {
  if (kind < QvtOpenKind::Count) gOpeners[static_cast<size_t>(kind)] = opener;
}

QvtTypeOpenerFn QvtReadIO::typeOpener(QvtOpenKind kind) {
  return kind < QvtOpenKind::Count ? gOpeners[static_cast<size_t>(kind)] : nullptr;
}

bool QvtReadIO::openByKind(QvtOpenKind kind, QvtDataList& list) {
  TRACE_SCOPE("QvtReadIO::openByKind");
  QvtTypeOpenerFn opener = typeOpener(kind);
  if (opener == nullptr) {
    TRACE("no reader for this file type");
    return false;
  }
  return opener(*this, list, filePath);
}

bool QvtReadIO::read(bool doNotOpenOther) {
  TRACE_SCOPE("QvtReadIO::read");
  messageText = UniString("");
  secondText = UniString("");
  incomplete = false;
  signedStructure_ = false;
  signerCertificateMissing = false;
  noSignature = false;
  std::string ext = File::getExtension(filePath);
  std::string name = fileName(filePath);
  if (!altName.empty()) {
    ext = File::getExtension(altName);
    name = altName;
  }
  if (altName.empty()) ext = fileKindOf(filePath);
  Stopwatch watch;
  TRACE("read file (%s), name=%s, ext=%s", filePath.c_str(), name.c_str(), ext.c_str());
  QvtDataList working;
  bool result = false;
  bool done = false;
  if (!File::fileExist(filePath)) {
    TRACE("!File::fileExist");
    done = true;
  }
  bool useOpenOther = true;
  if (!done && isPageImageExtension(ext)) {
    TRACE("call openBmp...");
    guiMessages = bmpGuiMessages;
    result = openByKind(QvtOpenKind::Bmp, working);
    guiMessages = true;
  }
  if (!done && docCompl && (ext == "pdf" || isPageImageExtension(ext))) {
    TRACE_ERROR("docCompl -> return false");
    result = false;
    done = true;
  }
  if (!done) {
    try {
      if (ext == "dic") {
        TRACE("call openDic...");
        result = openByKind(QvtOpenKind::Dic, working);
      } else if (ext == "tif" || ext == "tiff") {
        TRACE("call openTiff...");
        result = openByKind(QvtOpenKind::Tiff, working);
      } else if (ext == "bff") {
        TRACE("call openBff...");
        result = openByKind(QvtOpenKind::Bff, working);
      } else if (ext == "qvt") {
        TRACE("call openQvt...");
        result = QvtLogic::openQvt(*this, working, filePath);
      } else if (ext == "pcl" || ext == "kylpo") {
        TRACE("call openPcl...");
        result = openByKind(QvtOpenKind::Pcl, working);
      } else if (ext == "pdf") {
        TRACE("call openPdf...");
        guiMessages = false;
        // The page images of the PDF are collected in a completion of
        // their own, which ends with the call.
        docCompl = new QvtCompletion;
        try {
          result = openByKind(QvtOpenKind::Pdf, working);
        } catch (...) {
          docCompl.reset();
          guiMessages = true;
          throw;
        }
        docCompl.reset();
        guiMessages = true;
        TRACE("openPdf result=%i", result ? 1 : 0);
      } else if (ext == "ps") {
        TRACE("call openPS...");
        result = QvtLogic::openPS(*this, working, filePath);
      } else if (ext == "crt" || ext == "cer") {
        TRACE("Zertifikat (cer) soll ge\xc3\xb6" "ffnet werden");
        result = QvtLogic::openCrt(*this, working, filePath);
      } else if (ext == "crl") {
        TRACE("CRL (crl) soll ge\xc3\xb6" "ffnet werden");
        result = QvtLogic::openCrl(*this, working, filePath);
      } else if (ext == "pem") {
        TRACE("Zertifikat (pem) soll ge\xc3\xb6" "ffnet werden");
        result = QvtLogic::openPem(*this, working, filePath);
      } else if (ext == "eml") {
        TRACE("Outlook Mail (eml) soll ge\xc3\xb6" "ffnet werden...");
        result = openPkcs(working, filePath);
      } else if (ext == "p7m") {
        TRACE(".P7M soll ge\xc3\xb6" "ffnet werden...");
        result = openPkcs(working, filePath);
      } else if (ext == "pk7" || ext == "p7") {
        TRACE(".P7 soll ge\xc3\xb6" "ffnet werden...");
        result = openPK7(working, filePath);
      } else if (ext == "p7f") {
        TRACE(".P7F soll ge\xc3\xb6" "ffnet werden...");
        result = openPK7(working, filePath);
      } else if (ext == "p7s" || ext == "pkcs7" || ext == "ads") {
        TRACE(".P7S soll ge\xc3\xb6" "ffnet werden...");
        result = openPkcs(working, filePath);
      }
    } catch (const std::exception& e) {
      TRACE_ERROR("Fehler beim Lesen von %s: %s", filePath.c_str(), e.what());
      result = false;
    }
    TRACE("ret=%s", tf(result));
    QvtReadIOObserver& ask = observer != nullptr ? *observer : defaultObserver();
    // A signed file that its opener met but could not read (a detached
    // signature without its content, a damaged structure, a locked
    // container) is no plain file.
    if (result || ext == "pdf" || ext == "kylpo" || signedStructure_ || ask.vetoOpenOther()) useOpenOther = false;
    TRACE("useOpenOther=%s, doNotOpenOther=%s", tf(useOpenOther), tf(doNotOpenOther));
    if (useOpenOther && !doNotOpenOther) {
      working.resize(0);
      TRACE("useOpenOther...");
      result = QvtLogic::openOther(*this, working, filePath);
    }
    if (result) {
      handleOpenDataList(working);
      result = addToLists(&working, &items);
    }
  }
  if (!result) {
    complDocId.clear();
    complPagesTotal.clear();
    complFirstPage.clear();
    complPageMap.clear();
    describeMissingPages();
  }
  if (traceIsOn()) {
    TRACE("docCompl==NULL = %s", tf(docCompl.isNull()));
    TRACE("Start(%s):%d/%d,Stop(%s):%d/%d,Diff:%d/%d", "QvtReadIO::read", 0, 0, "fertig",
          static_cast<int>(watch.elapsedMs() / 1000), static_cast<int>(watch.elapsedMs()),
          static_cast<int>(watch.elapsedMs() / 1000), static_cast<int>(watch.elapsedMs()));
    TRACE("read file (%s)", result ? "succeed" : "failed");
    for (int32_t i = 0; i < items.count(); ++i) {
      QvtData* item = items.getData(i);
      if (item == nullptr) continue;
      TRACE("Item[%d]=%s/%#lx, ShellNumber=%d, #certs=%d, dataType=%d", i, item->getItemName().c_str(),
            reinterpret_cast<unsigned long>(item), item->getShellNumber(), item->getCertItemCount(),
            item->dataType);
    }
  }
  TRACE("return %s", tf(result));
  return result;
}

void QvtReadIO::describeMissingPages() {
  TRACE_SCOPE("QvtReadIO::describeMissingPages");
  const QvtCompletion* collection = dynamic_cast<const QvtCompletion*>(docCompl.get());
  if (!incomplete || collection == nullptr) return;
  std::vector<bool> present;
  collection->getPageMap(present);
  size_t first = 0;
  for (size_t i = 0; i < present.size(); ++i) {
    complPageMap += present[i] ? '0' : '1';
    if (present[i] && first == 0) first = i + 1;
  }
  complPagesTotal = std::to_string(present.size());
  complDocId = std::to_string(collection->commonHeader().docID);
  complFirstPage = std::to_string(first);
  TRACE("incomplete document %s: %s pages, map %s", complDocId.c_str(), complPagesTotal.c_str(),
        complPageMap.c_str());
}

void QvtReadIO::handleOpenDataList(QvtDataList& list) {
  TRACE_SCOPE("QvtReadIO::handleOpenDataList");
  TRACE("handleOpenDataList: %i items", list.count());
  UniString path(filePath.c_str());
  for (int32_t i = 0; i < list.count(); ++i) {
    QvtData* item = list.getData(i);
    if (item == nullptr) continue;
    item->setDataFilePath(path);
    if (item->preSignDataFile.empty()) item->setPreSignDataFile(path);
  }
}

bool QvtReadIO::addToLists(QvtDataList* source, QvtDataList* destination) {
  TRACE_SCOPE("QvtReadIO::addToLists");
  if (source == nullptr || destination == nullptr) return false;
  TRACE("addToLists %i items ", source->count());
  for (int32_t i = 0; i < source->count(); ++i)
    if (source->getData(i) == nullptr) {
      TRACE("getData (i) == NULL");
      return false;
    }
  bool traced = traceIsOn();
  for (int32_t i = 0; i < source->count(); ++i) {
    QvtData* item = source->getData(i);
    destination->append(item);
    if (!traced) continue;
    TRACE("Name  : %s", item->getItemName().c_str());
    TRACE("Label : %s", item->getItemName().c_str());
    TRACE("Bytes : %d", static_cast<int>(item->dataBytes.size()));
    TRACE("Type  : %s", item->isPk7 ? "PK7" : "SMIME");
    TRACE("Signer: %d", item->getCertItemCount());
    switch (item->dataType) {
      case IMAGE_DIC: TRACE("  IMAGE_DIC"); break;
      case IMAGE_TIF: TRACE("  IMAGE_TIF"); break;
      case NOSPECIALIZED_DATA: TRACE("  NOSPECIALIZED_DATA"); break;
      default: TRACE("  in valid data type"); break;
    }
    QvtPagedData* paged = dynamic_cast<QvtPagedData*>(item);
    TRACE("pdfSignItem == %.8lX",
          paged != nullptr ? reinterpret_cast<unsigned long>(paged->pdfSignItem.get()) : 0ul);
    for (int k = 0; k < item->getCertItemCount(); ++k) {
      const QvtCertItem* entry = item->getCertItem(k);
      if (entry == nullptr) continue;
      TRACE("  Signer: %d", k);
      TRACE("  Valid : %s", entry->verified ? "TRUE" : "FALSE");
      TRACE("  %s", entry->certificate.getSubjectLabel("2 5 4 3").c_str());
      TRACE("  Time  : %s", entry->signTime.c_str());
      TRACE("  Type  : %d", entry->timeKind);
    }
    if (paged != nullptr) {
      TRACE("%i pages", paged->pages.count());
      for (int32_t p = 0; p < paged->pages.count(); ++p) {
        TRACE("scanPath  : %s", paged->pages.getPage(p).scanPath.c_str());
        TRACE("compPath  : %s", paged->pages.getPage(p).compPath.c_str());
      }
    }
  }
  for (int32_t i = 0; i < destination->count(); ++i) {
    QvtData* item = destination->getData(i);
    if (item != nullptr) item->index = i;
  }
  return true;
}

QvtPagedData* QvtReadIO::makeNewDataItem(QvtDataList& list, const std::string& name, int32_t type) {
  TRACE_SCOPE("QvtReadIO::makeNewDataItem");
  QvtPagedData* item = list.appendNewItem();
  if (item == nullptr) return nullptr;
  item->setDataType(type);
  item->dataName = name.empty() ? filePath : name;
  item->index = list.count() - 1;
  item->subjectInfo.allSignaturesValid = true;
  item->isPk7 = pk7Mode;
  TRACE("mark data as %s", pk7Mode ? "pk7" : "p7m");
  if (observer != nullptr) observer->itemCreated(*item);
  return item;
}

bool QvtReadIO::isPrintable(QvtData* item) {
  TRACE_SCOPE("QvtReadIO::isPrintable");
  if (item == nullptr || item->dataType == NOSPECIALIZED_DATA) return false;
  int32_t size = 0;
  if (!item->getCompressedSize(size) || size < 0) return false;
  uint32_t pages = static_cast<uint32_t>(item->getDicPageCount());
  if (pages == 0) return false;
  return (static_cast<uint64_t>(size) + 1000) / pages < computeMaxPageBytes(600);
}

// ---- PKCS#7 inputs -----------------------------------------------------------------------

bool QvtReadIO::openPkcs(QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtReadIO::openPkcs");
  makeNewDataItem(list, path, NOSPECIALIZED_DATA);
  QvtData* item = list.last();
  TRACE("path=%s", path.c_str());
  if (item == nullptr) return false;
  bool ok = openPkcs7(*item, path);
  TRACE("return %s", tf(ok));
  return ok;
}

bool QvtReadIO::openPkcs7(QvtData& item, const std::string& path) {
  TRACE_SCOPE("openPkcs7");
  QvtReadIOObserver& ask = observer != nullptr ? *observer : defaultObserver();
  ByteVec mimeContent;
  bool haveMimeContent = false;
  // The content of a large enveloping file, read apart from the rest.
  ByteVec enveloped;
  bool haveEnveloped = false;
  PK7Parser parser;
  bool ok = false;
  {
    ASN1Object root;
    {
      ByteVec skeleton;
      haveEnveloped = splitSignedDataContent(path, skeleton, enveloped) && root.parse(skeleton);
    }
    if (!haveEnveloped) {
      enveloped.clear();
      ByteVec bytes;
      if (!readLeadingElement(bytes, path)) return false;
      // A ContentInfo is a SEQUENCE, the file's first element (parsed in
      // place: its long values stay in the file's bytes); an S/MIME message
      // carries its PKCS#7 in Base64 and is read whole only when its headers
      // name it.
      bool sequence = !bytes.empty() && bytes[0] == 0x30;
      if (!sequence || !root.parse(std::move(bytes))) {
        if (!readFileHead(bytes, path, kSmimeHeadBytes)) return false;
        bool ended = false;
        bool named = smimeHeadersNamePkcs7(bytes, ended);
        // Headers that go on past the first bytes end at the file's first
        // empty line: without one it is no message.
        if (!ended && bytes.size() == kSmimeHeadBytes && !fileContainsAny(path, {"\n\n", "\n\r\n"}, named))
          return false;
        if (!named) {
          TRACE("Kein ASN1");
          return false;
        }
        if (!readFile(bytes, path)) return false;
        ByteVec der;
        if (!smimeMessageToDer(bytes, der, mimeContent, haveMimeContent) || !root.parse(der)) {
          TRACE("Kein ASN1");
          return false;
        }
      }
    }
    signedStructure_ = true;
    ContentSource source(ask, path, haveMimeContent ? &mimeContent : nullptr, haveEnveloped ? &enveloped : nullptr);
    // Read whole, the tree is used up: the content moves into the item.
    ok = haveEnveloped ? parser.parseByIfc(&root, &item, path, ask.asymDecryption(), &source, ask.symDecryption())
                       : parser.parseByIfc(std::move(root), &item, path, ask.asymDecryption(), &source,
                                           ask.symDecryption());
  }
  // The content was in the file itself.
  bool external = parser.hasExternalData() && !haveEnveloped;
  if (ok && haveEnveloped) {
    item.preSignDataFile.clear();
    item.signedItemFilename.clear();
  }
  if (!ok) {
    signerCertificateMissing = parser.signerCertificateMissing();
    noSignature = parser.noSignature();
    TRACE("Parsen nicht m\xc3\xb6glich: %s", parser.errorText().c_str());
    return false;
  }
  TRACE("Parsen OK");
  if (haveMimeContent) takeSignedLineEnds(item);
  if (File::getExtension(path) == "p7s" && !external) {
    std::u16string text = wformat(UniString(getPk7MsgText(PK7_OPEN_P7S_WITH_SOURCE)).wc_str(),
                                  UniString(path.c_str()).wc_str());
    secondText = UniString(secondText.wstr() + text);
  }
  return true;
}

bool QvtReadIO::openPK7(QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtReadIO::openPK7");
  bool ok = openPkcs(list, path);
  if (traceIsOn()) {
    TRACE("\t%s", ok ? "ok" : "failed");
    TRACE("\tDataCount %d", list.count());
  }
  if (!ok || File::getExtension(path) != "pk7" || list.count() != 1) return ok;
  QvtData* item = list.getData(0);
  if (item == nullptr) return ok;
  std::string name = item->getItemName();
  std::string nameExt = File::getExtension(name);
  if (traceIsOn()) {
    TRACE("\tName      %s", name.c_str());
    TRACE("\tCertCount %d", item->getCertItemCount());
    TRACE("\tWasEnc    %s", tf(item->getWasEncrypted()));
  }
  if (item->getCertItemCount() != 0 || !item->getWasEncrypted() || nameExt != "pdf") return ok;
  TRACE("\tpdf ist enthalten...");
  std::string pdf = newFileNameFor(UniString(name.c_str()), "pdf");
  TRACE("\tpdf write to %s", pdf.c_str());
  if (!pdf.empty()) add(pdf.c_str());
  writeFile(item->dataBytes, pdf);
  TRACE("\tclear tmpdata");
  list.resize(0);
  TRACE("\topen pdf...");
  QvtTypeOpenerFn opener = typeOpener(QvtOpenKind::Pdf);
  if (opener == nullptr || pdf.empty()) return TRACE_ERROR("Kein PDF-Leser vorhanden") == 0;
  return opener(*this, list, pdf);
}
