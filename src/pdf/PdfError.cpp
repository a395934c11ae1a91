/*
 * Builds the records that PDF reading leaves in the thread's error chain and turns them into text.
 * The static raise helpers construct a record, with insert choosing between a new chain and the
 * top of the current one, and fill in its fields while a local RefPtr holds it. Coded records
 * register under the base class's type, so a reader fetches them through PdfDocumentError::find
 * and must look at kind before casting further down. Their text is the bare code name, while the
 * base class composes sentences for Parse and Dangling.
 */
#include "pdf/PdfError.h"

#include "core/Trace.h"

PdfDocumentError::PdfDocumentError(bool insert, int32_t kind) : ErrorInfo(insert, typeid(PdfDocumentError)), kind(kind) {}

UniString PdfDocumentError::describe() const {
  std::string text;
  switch (kind) {
    case Parse: {
      constexpr size_t kMaxSource = 2048;
      bool cut = false;
      if (source.size() > kMaxSource) {
        source.resize(kMaxSource);
        cut = true;
      }
      // The cut comes before this count, so only kept bytes are counted: 3000 bytes with two zeros
      // among the first 2048 give 2048 bytes and a count of 2. Both edits stay in the record.
      size_t zeros = 0;
      for (char& c : source) {
        if (c == '\0') {
          c = '0';
          ++zeros;
        }
      }
      text = "Could not parse object " + std::to_string(objNr) + " at " + std::to_string(filePos) + "." +
             " Source of object:\n" + source;
      if (zeros > 0) text += "\n(" + std::to_string(zeros) + " zero-bytes substituted by ascii-0)";
      if (cut) text += "(src shortened to 2048 bytes)";
      break;
    }
    case Dangling:
      text = "Dangling reference to " + std::to_string(objNr);
      break;
    default:
      text = "Unclassified error";
  }
  return UniString(text);
}

PdfDocumentError* PdfDocumentError::find() {
  return static_cast<PdfDocumentError*>(ErrorManager::findErrorByName(typeid(PdfDocumentError)));
}

void PdfDocumentError::raise(bool insert, int32_t kind) { RefPtr<PdfDocumentError> e(new PdfDocumentError(insert, kind)); }

void PdfDocumentError::raiseParse(bool insert, int32_t objNr, int64_t filePos, const char* source, size_t length) {
  RefPtr<PdfDocumentError> e(new PdfDocumentError(insert, Parse));
  e->objNr = objNr;
  e->filePos = filePos;
  // The bytes are copied, so the caller's buffer may go afterwards. With a null source the length
  // is ignored and the field stays empty.
  if (source != nullptr) e->source.assign(source, length);
}

void PdfDocumentError::raiseDangling(bool insert, int32_t objNr) {
  RefPtr<PdfDocumentError> e(new PdfDocumentError(insert, Dangling));
  e->objNr = objNr;
}

UniString PdfCodedError::describe() const { return UniString(codeName()); }

// The table is indexed by code, so its order must follow the enum, and a new code needs an entry
// here and a new upper bound. Codes -1 and 8 both give "Unknown".
const char* PdfXRefError::codeName() const noexcept {
  static const char* const names[] = {"Unknown",
                                      "CantLocateStartxref",
                                      "CantLocateXref",
                                      "CantLocateTrailer",
                                      "CantLocateTrailerDictionary",
                                      "TrailerDictionaryNotTerminated",
                                      "CantParseTrailerDictionary",
                                      "InvalidEntrySize"};
  return code >= 0 && code <= InvalidEntrySize ? names[code] : "Unknown";
}

void PdfXRefError::raise(bool insert, int32_t code) { RefPtr<PdfXRefError> e(new PdfXRefError(insert, code)); }

const char* PdfUnsupportedError::codeName() const noexcept {
  switch (code) {
    case EncryptionDictionary: return "EncryptionDictionary";
    case FreeSignatureField: return "FreeSignatureField";
    case UnsupportedPredictor: return "UnsupportedPredictor";
    default: return "";
  }
}

void PdfUnsupportedError::raise(bool insert, int32_t code) { RefPtr<PdfUnsupportedError> e(new PdfUnsupportedError(insert, code)); }

const char* PdfContentsError::codeName() const noexcept {
  switch (code) {
    case CantParseContentsString: return "CantParseContentsString";
    case CantInterpretContentsString: return "CantInterpretContentsString";
    case IllegalCharacter: return "IllegalCharacter";
    default: return "";
  }
}

void PdfContentsError::raise(bool insert, int32_t code) { RefPtr<PdfContentsError> e(new PdfContentsError(insert, code)); }

// The place goes only into the fields. The text is still just the code's name, so whoever reports
// the error has to read objNr and filePos.
void PdfContentsError::raiseIllegalCharacter(bool insert, int32_t objNr, int64_t filePos) {
  RefPtr<PdfContentsError> e(new PdfContentsError(insert, IllegalCharacter));
  e->objNr = objNr;
  e->filePos = filePos;
}

FileError::FileError(int32_t code, std::string fileName)
    : ErrorInfo(false, typeid(FileError)), code(code), fileName(std::move(fileName)) {}

void FileError::raise(int32_t code, const std::string& fileName) { RefPtr<FileError> e(new FileError(code, fileName)); }

bool pdfIsFormatError() { return traceHasErrorTag("ErrFileCorrupt") || traceHasErrorTag("ErrUnsupportedFormat"); }
