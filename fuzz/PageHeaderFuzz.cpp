// Page data of printed documents into a completion, in any order. Input
// byte 0 chooses the form:
// - even: the rest is a list of page data, each behind a 16-bit length,
//   added in that order; every stored page must have a header that fits
//   its bytes, and a decoded document must have the common document size;
// - odd: a document made from the input is spread over n packets (k, n from
//   bytes 1 and 2), the pages are added in the order the following bytes
//   give, some of them changed; once k unchanged pages are in, the decode
//   must give the document back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/container/PrintedPackets.h"
#include "container/QvtCompletion.h"
#include "core/Trace.h"

namespace {

void pagesAsGiven(const uint8_t* data, size_t size) {
  QvtCompletion completion;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t n = data[at] | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    const size_t take = n < size - at ? n : size - at;
    ByteVec page(data + at, data + at + take);
    at += take;
    M01TupelInfo tuple;
    int32_t status = -1;
    M01TupelInfo peek;
    int32_t peekStatus = -1;
    const bool readable = QvtCompletion::extractM01TupelInfo(page, peek, peekStatus);
    if (completion.addPage(page, tuple, status)) {
      if (!readable || tuple.m01Nr < 0 || tuple.m01Nr >= tuple.m01Card) __builtin_trap();
      if (static_cast<size_t>(tuple.m01Card) != completion.slotCount()) __builtin_trap();
    }
    if (completion.storedCount() > static_cast<int32_t>(completion.slotCount())) __builtin_trap();
    ByteVec out;
    if (completion.decode(out) && out.size() != completion.commonHeader().docSize) __builtin_trap();
  }
}

void spreadDocument(const uint8_t* data, size_t size) {
  if (size < 8) return;
  const int k = 1 + data[1] % 6;
  const int n = k + data[2] % 5;
  const size_t docSize = 1 + (data[3] | static_cast<size_t>(data[4]) << 8) % 3000;
  ByteVec doc(docSize);
  for (size_t i = 0; i < docSize; ++i) doc[i] = static_cast<uchar>(data[5 + i % (size - 5)] + i);
  const std::vector<ByteVec> pages = printedtest::printoutPages(doc, 42, k, n);
  if (static_cast<int>(pages.size()) != n) __builtin_trap();
  QvtCompletion completion;
  std::vector<bool> clean(static_cast<size_t>(n), false);
  for (size_t at = 5; at < size; ++at) {
    const uint8_t op = data[at];
    const size_t index = op % n;
    ByteVec page = pages[index];
    const bool change = (op & 0x80) != 0 && at + 1 < size;
    if (change) {
      const size_t where = data[++at] % page.size();
      page[where] ^= static_cast<uchar>(1 + (op & 0x7F));
    }
    M01TupelInfo tuple;
    int32_t status = -1;
    const bool stored = completion.addPage(page, tuple, status);
    if (!change && !stored && completion.storedCount() == 0) __builtin_trap();
    if (stored && tuple.m01Nr < n) clean[static_cast<size_t>(tuple.m01Nr)] = !change;
    int good = 0;
    bool anyChanged = false;
    for (int i = 0; i < n; ++i) {
      if (clean[static_cast<size_t>(i)]) ++good;
    }
    std::vector<bool> map;
    completion.getPageMap(map);
    for (int i = 0; i < n && i < static_cast<int>(map.size()); ++i)
      if (map[static_cast<size_t>(i)] && !clean[static_cast<size_t>(i)]) anyChanged = true;
    ByteVec out;
    const bool decoded = completion.decode(out);
    // Only unchanged pages held, and enough of them: the document.
    for (size_t i = static_cast<size_t>(n); i < map.size(); ++i)
      if (map[i]) anyChanged = true;
    if (!anyChanged && good >= k && map.size() == static_cast<size_t>(n) && (!decoded || out != doc)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PageHeaderFuzz");
  if (size < 1 || size > 65536) return 0;
  if (data[0] % 2 == 0) {
    pagesAsGiven(data + 1, size - 1);
  } else {
    spreadDocument(data, size);
  }
  return 0;
}
