// Opens arbitrary bytes as a PDF file, reads its cross-reference data and
// loads every object, then extracts its signatures.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "pdf/PdfDecompressor.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfVerifier.h"

namespace {

// The path is built on the first call and then kept; the process id in it stops parallel runs from
// overwriting each other's input.
const std::string& inputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/pdf-document-fuzz-" + std::to_string(getpid()) + ".pdf";
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PdfDocumentFuzz");
  PdfDecompressor::maxOutput = 4 << 20;
  FILE* f = std::fopen(inputPath().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    // This scope destroys the document before its file is unlinked.
    PdfDocument doc;
    if (doc.open(inputPath())) {
      // The cap bounds the time spent on a file with a huge object count. The end is exclusive: a
      // count of 5 loads objects 1 to 4, and a count of 0 or 1 loads none.
      int32_t n = std::min(doc.nrOfObjects(), 20000);
      for (int32_t nr = 1; nr < n; ++nr) {
        RefPtr<PdfObject> object;
        doc.getObjByNr(nr, object);
      }
      std::vector<PdfSignatureRecord> records;
      PdfVerifier::extractPdfSignatures(doc, records);
    }
  }
  unlink(inputPath().c_str());
  return 0;
}
