/*
 * Reads a PDF into a reader's item list and then reads the files embedded in it through the same
 * reader. openPdf calls parsePdfItemString for the document itself, then runs reader.read on the
 * extracted attachments, lending each the reader's path, name and completion. parsePdfItemString
 * appends the revision items first, then tries the page images for matrix codes through
 * QvtPrintedInput::openBmp, and numbers the shells last, when the list has its final length. The
 * thread's attachmentDepth bounds the recursion.
 */
#include "container/QvtPdfInput.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "cms/PK7Creator.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtPagedData.h"
#include "container/QvtPrintedInput.h"
#include "container/SignedObjectExport.h"
#include "core/ErrorInfo.h"
#include "core/File.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "matrixcode/PageBitmapFiles.h"
#include "pdf/PdfAttachmentExtractor.h"
#include "pdf/PdfPageImages.h"
#include "pdf/PdfVerifier.h"

namespace {

// Counts the attachment reads now open on this thread: 0 for the outer PDF, 1 for a file inside
// it. reader.read can come back into openPdf, and readers on other threads must not add to this
// count.
thread_local int attachmentDepth = 0;

const char* yesNo(bool value) { return value ? "yes" : "no"; }
const char* tf(bool value) { return value ? "true" : "false"; }

// The start of the /Producer text of the PDF documents the product writes.
constexpr char kOwnProducer[] = "Haldrex/Quorvant";
constexpr size_t kProducerBufferSize = 1024;

// A page bitmap turned a quarter turn to the left, over its own file.
bool turnLeftInPlace(const std::string& path) {
  TRACE_SCOPE("QvtReadIO::turnLeftInPlace");
  BitmapImage image;
  try {
    if (!image.load(path.c_str())) return false;
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    return false;
  }
  BitmapImage turned;
  image.rotateLeft(turned);
  return turned.saveFormat(path.c_str(), "bmp", nullptr);
}

// Appends an item with a new sign item. The item and the caller's sign refer to the same object,
// so fields set through sign afterwards belong to the item just appended, until the next call
// points sign at another one.
QvtPagedData* appendPdfItem(QvtDataList& list, const std::string& pdfPath, RefPtr<PdfRevisionSignItem>& sign) {
  QvtPagedData* item = list.appendNewItem();
  if (item == nullptr) return nullptr;
  sign = RefPtr<PdfRevisionSignItem>(new PdfRevisionSignItem());
  sign->pdfPath = pdfPath;
  item->pdfSignItem = sign;
  item->isPk7 = true;
  return item;
}

}  // namespace

void QvtPdfInput::install() { QvtReadIO::setTypeOpener(QvtOpenKind::Pdf, &QvtPdfInput::openPdf); }

bool QvtPdfInput::openPdf(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtReadIO::openPdf");
  auto readPdfAndAttachments = [&]() -> bool {
    bool discard = !(reader.keepPrintableShell || traceIsOnFor("keep-printable-shell"));
    TRACE("KeepPrintableShell = %s / discardPrintableShell = %s", yesNo(!discard), yesNo(discard));
    // list.count() is where this PDF's items begin, so a PDF read into a list that already holds
    // items numbers only its own.
    if (!QvtPdfInput::parsePdfItemString(reader, path, reader.altName, list, list.count(), discard)) {
      TRACE("!parsePdfItemString");
      return false;
    }
    PdfAttachmentExtractor extractor(attachmentDepth);
    if (!extractor.extractAttachments(path)) return false;
    for (const AttachmentRecord& attachment : extractor.attachments) {
      if (attachmentDepth >= QvtPdfInput::kMaxAttachmentDepth) return TRACE_ERROR("attachments nested too deep") == 0;
      // The nested read works on the same reader, so these fields are saved and put back after it.
      // The completion is emptied too: otherwise pages collected from the outer input would be
      // joined with those of the attachment.
      std::string savedPath = reader.filePath, savedName = reader.altName;
      RefPtr<RefCounted> savedCompl = reader.docCompl;
      reader.filePath = attachment.path;
      reader.altName = validBaseName(attachment.name);
      reader.docCompl = RefPtr<RefCounted>();
      TRACE("Recursive read attachment %s(%s), list.size=%d", reader.altName.c_str(), attachment.path.c_str(),
            list.count());
      ++attachmentDepth;
      bool ok = reader.read(false);
      --attachmentDepth;
      if (!ok) return false;
      reader.filePath = savedPath;
      reader.altName = savedName;
      reader.docCompl = savedCompl;
    }
    return true;
  };
  if (readPdfAndAttachments()) {
    TRACE("ok");
    return true;
  }
  TRACE("%s", traceGetError());
  // The reader's message tells the user what was wrong with the PDF.
  appendPdfErrorMessage(reader.messageText);
  return false;
}

// Items are appended whatever insertPos says; it only marks the first one that the closing loop
// numbers, and the caller passes the list's count on entry. The newest revision comes first, and a
// document read from the matrix codes comes last.
bool QvtPdfInput::parsePdfItemString(QvtReadIO& reader, const std::string& pdfPath, const std::string& itemName,
                                     QvtDataList& list, int insertPos, bool discardPrintableShell) {
  TRACE_SCOPE("QvtReadIO::parsePdfItemString");
  TRACE("pdfPath=%s", pdfPath.c_str());
  std::vector<PdfSignatureRecord> sigs;
  bool isSignAble = true;
  PdfSignatureSummary summary;
  if (!PdfVerifier::extractPdfSignatures(pdfPath, sigs, isSignAble, &summary)) return false;
  std::string name = itemName.empty() ? fileName(pdfPath) : itemName;
  int n = static_cast<int>(sigs.size());
  TRACE("insertPos=%d, sigs.size=%d, itemName=%s", insertPos, n, name.c_str());
  RefPtr<PdfRevisionSignItem> sign;
  int unsignedPdfIndex = -1;
  if (n >= 1) {
    int64_t fsiz = summary.fileSize;
    // The newest signature is the one that ends last in the file.
    int64_t lastEnd = 0;
    for (const PdfSignatureRecord& r : sigs) lastEnd = std::max(lastEnd, r.signedEnd());
    TRACE("fsiz=%lld, offs2+len2=%lld", static_cast<long long>(fsiz), static_cast<long long>(lastEnd));
    // Bytes behind the last signed end, or additions reported in the summary, form a revision of
    // their own. With 2 signatures, a file of 5000 bytes and lastEnd 4200, an item with revision 3
    // goes in front of revisions 2 and 1.
    if (lastEnd < fsiz || summary.unsignedAdditions) {
      TRACE("Unsigned data found");
      QvtPagedData* item = appendPdfItem(list, pdfPath, sign);
      if (item == nullptr) return false;
      item->dataName = name;
      sign->summary = summary;
      if (!sign->cloneItemFile(pdfPath, sign->cloneFile)) return false;
      sign->revisionNumber = n + 1;
    }
    int revision = n;
    for (int k = n - 1; k >= 0; --k, --revision) {
      QvtPagedData* item = appendPdfItem(list, pdfPath, sign);
      if (item == nullptr) return false;
      sign->isSignature = true;
      sign->record = sigs[static_cast<size_t>(k)];
      sign->summary = summary;
      // The second function is tried only when the first fails. If both fail the whole PDF is
      // refused, and items already appended stay in the list.
      if (!pdfSignature2Item(*item, pdfPath, sigs[static_cast<size_t>(k)]) &&
          !pdfSignatureWithoutPKCS2Item(*item, pdfPath, sigs[static_cast<size_t>(k)]))
        return false;
      TRACE("sigs[%d], revNr=%d, #certs=%d", k, revision, item->getCertItemCount());
      item->dataName = name;
      sign->signatureNumber = k + 1;
      sign->revisionNumber = revision;
    }
  } else {
    unsignedPdfIndex = list.count();
    QvtPagedData* item = appendPdfItem(list, pdfPath, sign);
    if (item == nullptr) return false;
    TRACE("no signature (data is %s)", "pk7");
    item->dataName = name;
    sign->summary = summary;
    sign->isSignAble = isSignAble;
    TRACE("isSignAble=%s", isSignAble ? "true" : "false");
    if (!sign->cloneItemFile(pdfPath, sign->cloneFile)) return false;
  }
  // A lambda, so that its trace lines are those of this function.
  // The document of the matrix codes on the page images of a PDF the
  // product made is appended to the list; true when one was found.
  // firstItem: the first decoded item is marked not modified.
  auto readMatrixCodes = [&](bool firstItem) -> bool {
    char producer[kProducerBufferSize] = {};
    std::memcpy(producer, kOwnProducer, sizeof kOwnProducer);
    ProgressInfo* progress = static_cast<ProgressInfo*>(reader.context);
    std::optional<ProgressInfo> pageProgress;
    if (progress != nullptr) pageProgress.emplace(*progress, 0.2, 1.0);
    int bmpCount = 0;
    int pageCount = 0;
    int isOwnDocument = 0;
    std::unique_ptr<FileNameArray> bmpPaths;
    const int rc = pdf2Bmps(pdfPath, bmpCount, bmpPaths, pageCount, isOwnDocument, producer, sizeof producer,
                            reader.directory(), progress);
    TRACE("Result=%i, QvtDoc=%i pagCnt=%i bmpCnt=%i;", rc, isOwnDocument, pageCount, bmpCount);
    // Every bitmap written goes with the reader's temporary files, also those
    // of a failed extraction and those beyond the last whole page.
    if (bmpPaths)
      for (size_t i = 0; i < bmpPaths->size(); ++i)
        if (!bmpPaths->get(i).empty()) reader.add(bmpPaths->get(i).c_str());
    if (rc == -1) {
      TRACE("%s", traceGetError());
      return false;
    }
    if (isOwnDocument == 0 || pageCount <= 0 || bmpCount <= 0 || !bmpPaths) {
      TRACE("not from %s or trivial", producer);
      return false;
    }
    // The images of a page follow each other; the code is its last one.
    const int m = bmpCount / pageCount;
    std::vector<std::string> pagePaths;
    for (int p = 0; m >= 1 && p < pageCount; ++p) {
      const std::string& path = bmpPaths->get(static_cast<size_t>(p * m + m - 1));
      TRACE("ptr[%d]=%s", p, path.c_str());
      pagePaths.push_back(path);
    }
    TRACE("getBmpPath..");
    if (pagePaths.empty() || m < 2) return false;
    TRACE("getBmpPath.. ok");
    const int count = static_cast<int>(pagePaths.size());
    TRACE("getBmpPathSize...(%i)", count);
    const int c0 = list.count();
    for (int i = 0; i < count; ++i) {
      const std::string& path = pagePaths[static_cast<size_t>(i)];
      TRACE("setPI...");
      if (pageProgress) pageProgress->set(static_cast<unsigned>(i + 1), static_cast<unsigned>(count));
      TRACE("while openBmp...");
      // openBmp also returns false for a page that was accepted but did not complete the document,
      // so its result does not end the loop. The growth of the list beyond c0 does; until then the
      // pages gather in reader.docCompl.
      if (!QvtPrintedInput::openBmp(reader, list, path)) {
        TRACE("landscape=%s", "false");
        TRACE("openBmp bmpPath[%d]=%s schlug fehl: %s", i, path.c_str(), traceGetError());
        // Once per page: a page printed across is read after a quarter turn.
        if (turnLeftInPlace(path)) QvtPrintedInput::openBmp(reader, list, path);
      }
      if (list.count() <= c0) continue;
      if (firstItem) {
        if (QvtData* first = list.getData(c0)) first->setModified(false);
      }
      // The page images are temporary files of this read: the item keeps
      // neither its model of them nor their paths.
      if (QvtPagedData* last = list.getPagedData(list.count() - 1)) {
        last->pages.vdm.reset();
        TRACE("pageSize=%i", last->pages.count());
        for (int32_t p = 0; p < last->pages.count(); ++p) last->pages.getPage(p).scanPath.clear();
      }
      return true;
    }
    return false;
  };
  // The decoded item is set to unmodified when an item of the PDF itself stays in the list. It
  // keeps the modified mark from completeDoc only when the PDF is unsigned and its item is to be
  // discarded.
  const bool hasMatrixCodes = readMatrixCodes(!(discardPrintableShell && n == 0));
  TRACE("hasMatrixCodes=%s", tf(hasMatrixCodes));
  // With signatures unsignedPdfIndex stays -1 and nothing is erased. The erase must come before
  // last is computed, or the numbering would start from a stale length.
  if (discardPrintableShell && hasMatrixCodes && unsignedPdfIndex >= 0) list.erase(unsignedPdfIndex);
  int shell = 0;
  int last = list.count() - 1;
  // Numbers run from the end: with insertPos 0 and 3 items, index 2 gets shell 0, index 1 gets 1
  // and index 0 gets 2. Only the item at insertPos is left writable. Empty slots use up no number,
  // and a lone item that is no PDF gets none.
  for (int i = last; i >= insertPos; --i) {
    QvtData* item = list.getData(i);
    if (item == nullptr) continue;
    item->setReadOnly(i > insertPos);
    TRACE("data is %s", item->isPk7 ? "pk7" : "p7m");
    if (last > insertPos || item->isPDF()) item->setShellNumber(shell++);
    TRACE("shell-#=%d", item->getShellNumber());
  }
  return true;
}
