#pragma once
// One revision of a PDF file as an item sees it: one signature, the
// unsigned tail or a whole unsigned PDF, with the temporary files that
// hold its bytes. A signed revision stays in its file (the first bytes of
// it) until it is written out.
#include <cstdint>
#include <string>
#include <vector>

#include "asn1/Time.h"
#include "core/RefCounted.h"
#include "core/UniString.h"

class PdfSignItem : public RefCounted {
 public:
  PdfSignItem() = default;
  // Removes the temporary files unless keepFiles is set or the trace
  // keyword "keep-pdf-item-tmpfils" is on.
  ~PdfSignItem() override;
  PdfSignItem(const PdfSignItem&) = delete;
  PdfSignItem& operator=(const PdfSignItem&) = delete;

  // A new temporary file name, recorded for removal.
  bool getTempFile(std::string& out);
  // The revision: the first n bytes of the PDF, read from there when it is
  // written (no copy is made before).
  bool cutItemFile(const std::string& pdfPath, int64_t n);
  bool hasRevision() const { return revisionLength >= 0 && !revisionSource.empty(); }
  // The revision's bytes into target (beside it first, then renamed); false
  // when the source no longer holds them.
  bool writeRevision(const std::string& target) const;
  // A copy of the whole PDF under a new temporary name in target.
  bool cloneItemFile(const std::string& pdfPath, std::string& target);

  UniString first;
  UniString second;
  std::string cloneFile;
  std::string revisionSource;
  int64_t revisionLength = -1;
  std::string preparedDocument;
  bool isSignAble = true;
  UniString third;
  Time created;
  int64_t contentsOffset = 0;  // first hex digit of the reserved /Contents
  int32_t signLen = 0;
  std::vector<std::string> tempFiles;
  bool keepFiles = false;
  int32_t revisionNumber = 1;
  int32_t signatureNumber = 0;
  bool contentFlag = false;
};
