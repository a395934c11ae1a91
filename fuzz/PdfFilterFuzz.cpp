// Runs the Flate filter with PNG prediction over arbitrary bytes: the first
// byte chooses the predictor, the second the columns.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "pdf/PdfDecompressor.h"
#include "pdf/PdfParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PdfFilterFuzz");
  if (size < 2) return 0;
  PdfDecompressor::maxOutput = 4 << 20;
  std::string parms = "<< /Predictor " + std::to_string(data[0] % 16) + " /Columns " + std::to_string(data[1]) +
                      " /Colors " + std::to_string(1 + data[0] / 64) + " >>";
  PdfParser parser;
  RefPtr<PdfValue> dict;
  int error = 0;
  parser.value(parms.c_str(), parms.c_str() + parms.size(), dict, error);
  ByteVec in(data + 2, data + size);
  ByteVec out;
  PdfDecompressor::uncmpFlateDecode(dict.get(), in, out);
  PdfDecompressor::uncmpFlateDecode(nullptr, in, out);
  return 0;
}
