/*
 * Writes signed items out as files and turns PDF reading errors into catalog text. The export
 * functions check the kind of item, reduce its name to a base name, write or copy the bytes, and
 * set outPath only once that has succeeded. A PDF item is named by pdfRevisionFileName, whose
 * result the two create functions store in the item, and is written by SignedPdfWriter or copied.
 * Other items go out as PKCS#7 data, as their held bytes, or as a copy of the signed file.
 */
#include "container/SignedObjectExport.h"

#include <cstdio>

#include "cms/PK7Creator.h"
#include "container/PdfSignatureItem.h"
#include "container/SignedPdfWriter.h"
#include "asn1/ASN1Object.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"
#include "pdf/PdfError.h"

std::string pdfRevisionFileName(const QvtExtendedData& item) {
  if (!item.pdfSignItem) return std::string();
  std::string open = item.subjectInfo.openFilename.toString();
  if (open.empty()) open = item.dataName;
  std::string base = File::removeFileExtension(fileName(open), true, 1);
  char number[16];
  // At least two digits: revision 3 gives "03" and revision 120 gives "120".
  std::snprintf(number, sizeof number, "%02d", static_cast<int>(item.pdfSignItem->revisionNumber));
  std::string revision = UniString(getVxbMsgText(VXB_VDOC_REVISION)).toString();
  return base + "_" + revision + "_" + number + ".pdf";
}

bool createPdfSignedItemFilename(QvtExtendedData& item) {
  TRACE_SCOPE("QvtExtendedData::createSignedItemFilename");
  if (!item.isPDF()) return false;
  item.signedItemFilename = pdfRevisionFileName(item);
  TRACE("item: %s", item.signedItemFilename.c_str());
  return true;
}

bool createPdfVerifiedItemFilename(QvtExtendedData& item) {
  TRACE_SCOPE("QvtExtendedData::createVerifiedItemFilename");
  if (!item.isPDF()) return false;
  item.subjectInfo.verifyFilename = UniString(pdfRevisionFileName(item).c_str());
  return true;
}

bool xportPdfSignObject(QvtExtendedData& item, const std::string& directory, std::string& outPath) {
  TRACE_SCOPE("QvtExtendedData::xportSignObject");
  outPath.clear();
  if (!item.isPDF()) return TRACE_ERROR("not a PDF item") == 0;
  if (!File::isDirectory(directory)) return TRACE_ERROR("couldn't write file %s", directory.c_str()) == 0;
  std::string name = item.subjectInfo.verifyFilename.toString();
  // createPdfVerifiedItemFilename need not have run before: without a stored name it is worked out
  // here, and the item is left unchanged.
  if (name.empty()) name = pdfRevisionFileName(item);
  // Names from a document never leave the directory.
  name = validBaseName(fileName(name));
  if (name.empty() || name == "." || name == "..") name = "document.pdf";
  std::string path = File::appendSeperator(directory) + name;
  TRACE("Path        : %s", path.c_str());
  PdfRevisionSignItem* revision = pdfRevisionOf(item);
  bool ok;
  // Without a revision the first test settles the choice, and writePdf then reports an item that
  // has no signature. The copy is left for a revision that is not a signature and does not answer
  // hasRevision; its source is cloneFile.
  if (revision == nullptr || revision->isSignature || item.pdfSignItem->hasRevision()) {
    TRACE("writePdf...");
    ok = SignedPdfWriter::writePdf(nullptr, item, path);
  } else {
    ok = File::copy(UniString(item.pdfSignItem->cloneFile.c_str()), UniString(path.c_str()));
    if (!ok) TRACE_ERROR("couldn't write file %s", path.c_str());
  }
  if (!ok) return false;
  outPath = path;
  TRACE("export %s finished", path.c_str());
  return true;
}

namespace {

// The item's name as a base name inside directory.
std::string inside(const std::string& directory, const std::string& name) {
  // The dot names would stand for the directory itself or its parent, so they are replaced just
  // like an empty name.
  std::string base = validBaseName(fileName(name));
  if (base.empty() || base == "." || base == "..") base = "document";
  return File::appendSeperator(directory) + base;
}

}  // namespace

bool xportSignObject(QvtData& item, const std::string& directory, std::string& outPath) {
  TRACE_SCOPE("QvtData::xportSignObject");
  outPath.clear();
  if (!item.isSigned()) return TRACE_ERROR("couldn't export unsigned data") == 0;
  PK7Creator creator;
  ASN1Object signedData;
  ByteVec der;
  // The whole DER is built in memory before the directory is looked at, so a failure here leaves
  // no file behind.
  if (!creator.createSignedData(item, signedData, true, true, false, 0) || !signedData.getData(der))
    return TRACE_ERROR("couldn't create pkcs7 signed-data") == 0;
  std::string path = inside(directory, item.signedItemFilename) + (item.isPk7 ? ".pk7" : ".p7m");
  if (!File::isDirectory(directory) || !writeFile(der, path)) return TRACE_ERROR("couldn't write file %s", path.c_str()) == 0;
  outPath = path;
  TRACE("export %s finished", path.c_str());
  return true;
}

// The leading :: is needed: inside the member the plain name would find the member itself and not
// the function with three parameters.
bool QvtData::xportSignObject(const std::string& directory, std::string& outPath) {
  return ::xportSignObject(*this, directory, outPath);
}

bool QvtData::copySignObject(const std::string& directory, std::string& outPath) {
  return ::copySignObject(*this, directory, outPath);
}

bool copySignObject(QvtData& item, const std::string& directory, std::string& outPath) {
  TRACE_SCOPE("QvtData::copySignObject");
  // A shell item leaves outPath as the caller passed it, while a PDF item gets it cleared. Both
  // answer true without writing, so true alone does not tell that outPath names a new file.
  if (item.getShellNumber() != -1) {
    TRACE_ERROR("couldn't shell data");
    return true;
  }
  outPath.clear();
  if (item.isPDF()) return true;
  std::string exportPath = item.getExportDataFilePath();
  std::string extension = File::getExtension(exportPath);
  TRACE("Path: %s", directory.c_str());
  TRACE("Data: %s", item.signedItemFilename.c_str());
  // Held bytes go before the file on disk, whatever the extension. Only a "p7s" item that holds
  // nothing goes on to the copy below.
  if (extension != "p7s" || item.heldSize() != 0) {
    std::string path = inside(directory, item.signedItemFilename);
    TRACE("Schreibe Source nach \"%s\"...", path.c_str());
    if (!File::isDirectory(directory) || !writeFile(item.heldBytes(), item.heldSize(), path)) {
      TRACE_ERROR("Fehler beim Schreiben nach \"%s\"", path.c_str());
      return false;
    }
    outPath = path;
    return true;
  }
  // The signed file is found by taking the extension off the export path, so "letter.txt.p7s"
  // leads to "letter.txt". The copy is named after that file and not after signedItemFilename.
  std::string source = File::removeFileExtension(exportPath, true, 1);
  std::string path = inside(directory, source);
  TRACE("Kopiere P7S-Source von \"%s\" nach \"%s\"...", source.c_str(), path.c_str());
  if (!File::isDirectory(directory) || !File::copy(UniString(source.c_str()), UniString(path.c_str())))
    return TRACE_ERROR("Fehler beim Kopieren von \"%s\" nach \"%s\"", source.c_str(), path.c_str()) == 0;
  outPath = path;
  return true;
}

bool pdfErrorToText(void* context, UniString& text) {
  TRACE_SCOPE("pdfErrorToText");
  (void)context;
  PdfDocumentError* error = PdfDocumentError::find();
  if (error == nullptr) return false;
  auto* coded = dynamic_cast<PdfCodedError*>(error);
  int code = coded == nullptr ? -1 : coded->code;
  int32_t key = PDFERROR_UNSPEC;
  switch (error->kind) {
    case 0: key = PDFERROR_FILE; break;
    case 1: {
      static const int32_t table[] = {PDFERROR_TABLE_UNKNOWN,
                                      PDFERROR_TABLE_CANTLOCATESTARTXREF,
                                      PDFERROR_TABLE_CANTLOCATEXREF,
                                      PDFERROR_TABLE_CANTLOCATTRAILER,
                                      PDFERROR_TABLE_CANTLOCATTRAILERDICTIONARY,
                                      PDFERROR_TABLE_TRAILERDICTIONARYNOTTERMINATED,
                                      PDFERROR_TABLE_CANTPARSETRAILERDICTIONARY};
      // An error without a code arrives as -1, fails the range test and gets the general table
      // text. Code 6 is the last with an entry of its own, so the bound has to grow with the
      // table.
      key = code >= 0 && code <= 6 ? table[code] : PDFERROR_TABLE;
      break;
    }
    case 2: key = code == 0 ? PDFERROR_ENCRYPTED : code == 1 ? PDFERROR_FREESIG : PDFERROR_UNSPEC; break;
    case 3:
      // This text has two places to fill, the object number and then the file position, so it is
      // formatted and returned here instead of going through key.
      if (code == PdfContentsError::IllegalCharacter) {
        text = UniString(wformat(getVxbMsgText(PDFERROR_SIGNATURE_ILLEGALCHARACTER).c_str(),
                                 utf8ToUtf16(std::to_string(error->objNr)).c_str(),
                                 utf8ToUtf16(std::to_string(error->filePos)).c_str()));
        return true;
      }
      key = code == 0   ? PDFERROR_SIGNATURE_CANTPARSECONTENTSTRING
            : code == 1 ? PDFERROR_SIGNATURE_CANTINTERPRETCONTENTSTRING
                        : PDFERROR_UNSPEC;
      break;
    case 4: key = PDFERROR_PARSE; break;
    default: break;
  }
  text = UniString(getVxbMsgText(key));
  return true;
}

bool appendPdfErrorMessage(UniString& messageText) {
  TRACE_SCOPE("appendPdfErrorMessage");
  UniString text;
  if (!pdfErrorToText(nullptr, text)) return false;
  // The text is added without a separator. When false is returned, messageText is unchanged.
  messageText.append(text.wstr());
  return true;
}
