#pragma once
// Signature extraction: one record per signature field of a signed PDF
// document, with what the signature covers.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "pdf/PdfTravertor.h"

class PdfDocument;

struct SignatureReference {
  std::string transformMethod;
  std::string digestMethod;
  ByteBuffer digestValue;
  int32_t dataObjNr = 0;
};

struct PdfSignatureRecord {
  // What the signature's ranges cover.
  enum Coverage : int32_t {
    Covered = 0,             // from 0 to the end of a revision, gap = its /Contents
    ByteRangeNotAtStart = 1,
    GapNotContents = 2,      // the gap is not exactly the /Contents string
    NotAtRevisionEnd = 3,    // the ranges do not end where a revision ends
    InvalidByteRange = 4,    // negative, overlapping or beyond the file
    DuplicateContents = 5,   // the signature dictionary holds /Contents twice
    MalformedByteRange = 6,  // /ByteRange is not an array of four integers
    PaddingNotZeros = 7,     // /Contents holds other than "0" digits after the signature
  };

  ByteBuffer contents;
  std::vector<ByteBuffer> certs;
  int64_t byteRange[4] = {0, 0, 0, 0};
  std::string signTime;  // /M as stored; shown, never a check time
  std::vector<SignatureReference> references;
  std::string subFilter;
  int32_t fieldObjNr = 0;
  int32_t sigObjNr = 0;
  int64_t contentsStart = -1;  // file span of the /Contents string, delimiters included
  int64_t contentsEnd = -1;
  int32_t coverage = InvalidByteRange;
  int32_t revision = 0;  // 1 for the first revision of the file; 0 when the ranges end at none

  int64_t signedEnd() const { return byteRange[2] + byteRange[3]; }
  static const char* coverageText(int32_t coverage);
};

// The revisions of the file and what lies after the last signed one.
struct PdfSignatureSummary {
  int64_t fileSize = 0;
  std::vector<int64_t> revisionEnds;  // ascending
  int64_t lastSignedEnd = 0;          // end of the newest covered revision
  bool unsignedAdditions = false;     // bytes after lastSignedEnd
};

class PdfVerifier {
 public:
  static constexpr int kMaxFieldDepth = 64;

  static bool extractPdfSignatures(const std::string& path, std::vector<PdfSignatureRecord>& signatures, bool& isSignAble,
                                   PdfSignatureSummary* summary = nullptr);
  static bool extractPdfSignatures(PdfDocument& doc, std::vector<PdfSignatureRecord>& signatures,
                                   PdfSignatureSummary* summary = nullptr);
  static bool extractByteRange(const std::string& path, const PdfSignatureRecord& record, ByteBuffer& out);
  // The ends of the revisions: after each "%%EOF" that closes a section.
  static bool revisionEnds(PdfDocument& doc, std::vector<int64_t>& ends);
};

class SignExtractor : public PdfPageTreeTravertor {
 public:
  SignExtractor(PdfDocument& doc, bool skipMissingObjects, std::vector<PdfSignatureRecord>& signatures)
      : PdfPageTreeTravertor(doc), skipMissingObjects(skipMissingObjects), signatures(signatures) {}

  bool enterPages(int32_t, const PdfObject&) override { return true; }
  bool leavePages(int32_t, const PdfObject&) override { return true; }
  bool visitPage(int32_t pageObjNr, const PdfObject& page) override;

  bool skipMissingObjects;
  std::vector<PdfSignatureRecord>& signatures;
};

bool xtrDictsFromAnnots(PdfDocument& doc, const PdfArray& array, std::vector<PdfSignatureRecord>& signatures,
                        bool skipMissingObjects);
bool readSigRefDicts(PdfSignatureRecord& record, const PdfValue& signatureDictionary);
bool extractSignaturesViaAcroForm(PdfDocument& doc, std::vector<PdfSignatureRecord>& signatures, bool skipMissingObjects);
