// Parses arbitrary bytes as an indirect object and as a value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Trace.h"
#include "pdf/PdfParser.h"

// Each parse starts again at the beginning of one shared copy of the input, first as an object
// with no flags, then with both tolerances, last as a value. Results and errors are ignored, since
// any outcome is acceptable for arbitrary bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PdfParserFuzz");
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* end = text.c_str() + text.size();
  for (uint32_t flags : {0u, static_cast<uint32_t>(PdfParser::TolerantLength | PdfParser::TolerantEndobj)}) {
    PdfParser parser(nullptr, flags);
    parser.src = text.c_str();
    RefPtr<PdfObject> object;
    int error = 0;
    parser.object(text.c_str(), end, object, error);
  }
  PdfParser parser;
  RefPtr<PdfValue> value;
  int error = 0;
  parser.value(text.c_str(), end, value, error);
  return 0;
}
