#include "container/QvtPdfInput.h"

#include <vector>

#include "cms/PK7Creator.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtPagedData.h"
#include "container/SignedObjectExport.h"
#include "core/ErrorInfo.h"
#include "core/File.h"
#include "core/Trace.h"
#include "pdf/PdfAttachmentExtractor.h"
#include "pdf/PdfVerifier.h"

namespace {

thread_local int attachmentDepth = 0;

const char* yesNo(bool value) { return value ? "yes" : "no"; }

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
    if (!QvtPdfInput::parsePdfItemString(reader, path, reader.altName, list, list.count(), discard)) {
      TRACE("!parsePdfItemString");
      return false;
    }
    PdfAttachmentExtractor extractor(attachmentDepth);
    if (!extractor.extractAttachments(path)) return false;
    for (const AttachmentRecord& attachment : extractor.attachments) {
      if (attachmentDepth >= QvtPdfInput::kMaxAttachmentDepth) return TRACE_ERROR("attachments nested too deep") == 0;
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

bool QvtPdfInput::parsePdfItemString(QvtReadIO& reader, const std::string& pdfPath, const std::string& itemName,
                                     QvtDataList& list, int insertPos, bool discardPrintableShell) {
  TRACE_SCOPE("QvtReadIO::parsePdfItemString");
  TRACE("pdfPath=%s", pdfPath.c_str());
  (void)reader;
  (void)discardPrintableShell;
  std::vector<PdfSignatureRecord> sigs;
  bool isSignAble = true;
  PdfSignatureSummary summary;
  if (!PdfVerifier::extractPdfSignatures(pdfPath, sigs, isSignAble, &summary)) return false;
  std::string name = itemName.empty() ? fileName(pdfPath) : itemName;
  int n = static_cast<int>(sigs.size());
  TRACE("insertPos=%d, sigs.size=%d, itemName=%s", insertPos, n, name.c_str());
  RefPtr<PdfRevisionSignItem> sign;
  if (n >= 1) {
    int64_t fsiz = summary.fileSize;
    // The newest signature is the one that ends last in the file.
    int64_t lastEnd = 0;
    for (const PdfSignatureRecord& r : sigs) lastEnd = std::max(lastEnd, r.signedEnd());
    TRACE("fsiz=%lld, offs2+len2=%lld", static_cast<long long>(fsiz), static_cast<long long>(lastEnd));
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
      if (!pdfSignature2Item(*item, pdfPath, sigs[static_cast<size_t>(k)]) &&
          !pdfSignatureWithoutPKCS2Item(*item, pdfPath, sigs[static_cast<size_t>(k)]))
        return false;
      TRACE("sigs[%d], revNr=%d, #certs=%d", k, revision, item->getCertItemCount());
      item->dataName = name;
      sign->signatureNumber = k + 1;
      sign->revisionNumber = revision;
    }
  } else {
    QvtPagedData* item = appendPdfItem(list, pdfPath, sign);
    if (item == nullptr) return false;
    TRACE("no signature (data is %s)", "pk7");
    item->dataName = name;
    sign->summary = summary;
    sign->isSignAble = isSignAble;
    TRACE("isSignAble=%s", isSignAble ? "true" : "false");
    if (!sign->cloneItemFile(pdfPath, sign->cloneFile)) return false;
  }
  int shell = 0;
  int last = list.count() - 1;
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
