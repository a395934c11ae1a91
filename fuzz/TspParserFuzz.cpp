// Time-stamp tokens: the three forms, the rendered text and the check of
// the token's signature (without anchors it can never be trusted).
#include <cstddef>
#include <cstdint>

#include "cms/TSPParser.h"
#include "core/Trace.h"
#include "status/StatusTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("TspParserFuzz");
  ByteVec token(data, data + size);
  TSPParser parser;
  (void)parser.parse(token);
  UniString text;
  parser.parser2string(text);
  if (parser.verify({})) __builtin_trap();
  std::string time;
  if (parser.getVerifiedSigningTime(time)) __builtin_trap();
  // The status tree keeps every printed line until a job clears it.
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
