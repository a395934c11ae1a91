#pragma once
// The PDF reader's error records in the thread's error chain.
#include <cstdint>
#include <string>

#include "core/ErrorInfo.h"

class PdfDocumentError : public ErrorInfo {
 public:
  enum Kind : int32_t { File = 0, XRef = 1, Unsupported = 2, Contents = 3, Parse = 4, Dangling = 5, Stream = 6 };

  // insert false starts a new chain, true puts the record on top.
  PdfDocumentError(bool insert, int32_t kind);
  UniString describe() const override;

  // The newest record of this class (subclasses included) in the chain.
  static PdfDocumentError* find();
  // Raise helpers; the record belongs to the chain.
  static void raise(bool insert, int32_t kind);
  static void raiseParse(bool insert, int32_t objNr, int64_t filePos, const char* source, size_t length);
  static void raiseDangling(bool insert, int32_t objNr);

  int32_t kind;
  int32_t objNr = -1;
  int64_t filePos = -1;
  mutable std::string source;  // describe() shortens it in place
};

// A record with a code, whose text is the code's name.
class PdfCodedError : public PdfDocumentError {
 public:
  PdfCodedError(bool insert, int32_t kind, int32_t code) : PdfDocumentError(insert, kind), code(code) {}
  UniString describe() const override;
  virtual const char* codeName() const noexcept = 0;

  int32_t code;
};

class PdfXRefError : public PdfCodedError {
 public:
  enum Code : int32_t {
    Unknown = 0,
    CantLocateStartxref = 1,
    CantLocateXref = 2,
    CantLocateTrailer = 3,
    CantLocateTrailerDictionary = 4,
    TrailerDictionaryNotTerminated = 5,
    CantParseTrailerDictionary = 6,
    InvalidEntrySize = 7,
  };
  PdfXRefError(bool insert, int32_t code) : PdfCodedError(insert, XRef, code) {}
  const char* codeName() const noexcept override;
  static void raise(bool insert, int32_t code);
};

class PdfUnsupportedError : public PdfCodedError {
 public:
  enum Code : int32_t { EncryptionDictionary = 0, FreeSignatureField = 1, UnsupportedPredictor = 2 };
  PdfUnsupportedError(bool insert, int32_t code) : PdfCodedError(insert, Unsupported, code) {}
  const char* codeName() const noexcept override;
  static void raise(bool insert, int32_t code);
};

class PdfContentsError : public PdfCodedError {
 public:
  // IllegalCharacter: a signature's /Contents hex string holds a character
  // that is no hex digit (objNr: the signature's object, filePos: where).
  enum Code : int32_t { CantParseContentsString = 0, CantInterpretContentsString = 1, IllegalCharacter = 2 };
  PdfContentsError(bool insert, int32_t code) : PdfCodedError(insert, Contents, code) {}
  const char* codeName() const noexcept override;
  static void raise(bool insert, int32_t code);
  static void raiseIllegalCharacter(bool insert, int32_t objNr, int64_t filePos);
};

// A file that cannot be opened (0, with its name), positioned at its end (1)
// or sized (2). Always starts a new chain.
class FileError : public ErrorInfo {
 public:
  FileError(int32_t code, std::string fileName);
  static void raise(int32_t code, const std::string& fileName);

  int32_t code;
  std::string fileName;
};

// The thread's error state carries "ErrFileCorrupt" or "ErrUnsupportedFormat".
bool pdfIsFormatError();
