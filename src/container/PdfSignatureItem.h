#pragma once
// One signature of a PDF file as a document item: read from its /Contents
// (PKCS#7 or a bare RSA value with /Cert), verified over the bytes its
// /ByteRange names, hashed straight from the file.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cms/PK7Parser.h"
#include "container/PdfSignItem.h"
#include "container/QvtPagedData.h"
#include "pdf/PdfVerifier.h"

struct PdfSignatureVerdict {
  bool isSignature = false;
  bool digestOk = false;        // digest and RSA over exactly the /ByteRange bytes
  bool signerValid = false;     // signer path judged valid, key fit to sign
  bool coversRevision = false;  // the coverage rule holds for this signature
  int32_t coverage = PdfSignatureRecord::InvalidByteRange;
  bool unsignedAdditions = false;    // bytes after the newest signed revision
  bool documentFullySigned = false;  // newest revision signed and covered, nothing after it
  std::string shownTime;             // /M: shown, never the check time
  std::string error;

  bool valid() const { return digestOk && signerValid && coversRevision; }
  // "signed", "signature does not cover its revision", "unsigned additions", ...
  std::string text() const;
};

// The sign item of a revision read from a PDF file: what the verification
// needs of the file and of its signature.
class PdfRevisionSignItem : public PdfSignItem {
 public:
  std::string pdfPath;
  bool isSignature = false;  // false: the unsigned tail or an unsigned PDF
  PdfSignatureRecord record;
  PdfSignatureSummary summary;
  bool externalData = false;  // the PKCS#7 took its content from the file
  PdfSignatureVerdict verdict;  // of the last verification of the item

  // The number of bytes the byte ranges cover.
  int64_t signedByteCount() const;
  // The digest of the byte ranges, read from the file once per algorithm
  // (the signature's check and the report's lines share it).
  bool rangeDigest(HashAlgorithm algorithm, ByteVec& digest);

 private:
  std::vector<std::pair<HashAlgorithm, ByteVec>> digests_;
};

// The revision sign item of an item, or null.
PdfRevisionSignItem* pdfRevisionOf(const QvtData& item);

// The content source of the PKCS#7 reader: the signed ranges stay in the
// file (they are hashed from there); only the name is handed on.
class SIExtractor : public SrcGetter {
 public:
  SIExtractor(const PdfSignatureRecord& record, std::string pdfPath) : record_(record), pdfPath_(std::move(pdfPath)) {}
  bool getContentSource(ByteVec& data, UniString& sourceFile) override;
  bool called = false;

 private:
  const PdfSignatureRecord& record_;
  std::string pdfPath_;
};

// The digest of the two ranges of the record, read from the file in blocks.
bool hashByteRange(const std::string& path, const PdfSignatureRecord& record, HashAlgorithm algorithm, ByteVec& digest);

bool pdfSignature2Item(QvtExtendedData& item, const std::string& pdfPath, const PdfSignatureRecord& record);
bool pdfSignatureWithoutPKCS2Item(QvtExtendedData& item, const std::string& pdfPath, const PdfSignatureRecord& record);


// Verifies a PDF item read by the signed-PDF input (QvtData::verify uses it
// for every PDF item, so every caller gets this verdict). The signer path is
// judged at the time from the signed attributes, else now. Fills the
// item's verification flags: allSignaturesValid only for a valid signature
// that covers its revision.
bool verifyPdfItem(QvtExtendedData& item, PdfSignatureVerdict& verdict);
