// The fax decoders on arbitrary data: two header bytes choose the width,
// one the kind and fill order; the rest is coded data. Every decoded page
// must code and decode again to itself through our Group 4 coder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Trace.h"
#include "image/FaxDecoder.h"
#include "image/FaxEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("FaxFuzz");
  if (size < 3) return 0;
  const int32_t width = 1 + ((data[0] | (data[1] << 8)) % 4000);
  const bool g4 = (data[2] & 1) != 0;
  const bool msbFirst = (data[2] & 2) != 0;
  const int32_t rows = 1 + (data[2] >> 2) % 48;
  const uchar* coded = data + 3;
  const int32_t n = static_cast<int32_t>(size - 3);
  const size_t rowSize = static_cast<size_t>((width + 7) / 8);

  std::vector<uchar> page(rowSize * rows, 0xA5);
  Fax4DecodeStream* s = openFax4DecodeStream(coded, n, width);
  if (s == nullptr) std::abort();
  setFax4DecodeFillOrder(s, msbFirst);
  for (int32_t y = 0; y < rows; ++y) (g4 ? fax4DecodeRow : fax3DecodeRow)(s, page.data() + y * rowSize);
  closeFax4DecodeStream(s);
  // Bits beyond the width are not part of the page.
  if (width % 8 != 0)
    for (int32_t y = 0; y < rows; ++y) page[y * rowSize + rowSize - 1] &= static_cast<uchar>(0xFF << (8 - width % 8));

  Fax4Encoder* e = createFax4Encoder(width);
  for (int32_t y = 0; y < rows; ++y) fax4EncodeLine(e, page.data() + y * rowSize);
  int32_t nBytes = 0, w = 0, r = 0;
  uchar* bytes = nullptr;
  if (fax4ExtractData(e, &nBytes, &bytes, &w, &r) != 0) std::abort();
  std::vector<uchar> again(rowSize * rows, 0);
  s = openFax4DecodeStream(bytes, nBytes, width);
  for (int32_t y = 0; y < rows; ++y)
    if (fax4DecodeRow(s, again.data() + y * rowSize) != 0) std::abort();
  closeFax4DecodeStream(s);
  std::free(bytes);
  if (width % 8 != 0)
    for (int32_t y = 0; y < rows; ++y) again[y * rowSize + rowSize - 1] &= static_cast<uchar>(0xFF << (8 - width % 8));
  if (again != page) std::abort();
  return 0;
}
