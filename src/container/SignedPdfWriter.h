#pragma once
// Writes a signed PDF revision: a copy of its revision file, or the source
// PDF with the signature put as hex digits into its reserved /Contents.
#include <string>

#include "container/PdfSignItem.h"
#include "container/QvtPagedData.h"
#include "core/ByteBuffer.h"

class SignedPdfWriter {
 public:
  static bool writePdf(void* context, QvtExtendedData& item, const std::string& target);
};

// The source PDF written to target with bytes as "%02x" digits from the
// offset of the reserved /Contents on. A DER longer than the reserved
// space (signLen bytes) or an offset that does not open a hex string
// fails before anything is written; the target is written under a new
// name beside it and renamed over it only when complete.
bool writeSignedDocument(const PdfSignItem& sign, const std::string& source, const ByteVec& bytes,
                         const std::string& target);
