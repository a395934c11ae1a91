#pragma once
// The writer side of printed documents for the tests: the container bytes
// spread over n packets with the library's erasure code (any k rebuild
// them), and each packet behind its little-endian page header.
#include <cstdint>
#include <vector>

#include "container/QvtCompletion.h"
#include "core/ByteBuffer.h"
#include "matrixcode/FecIfc.h"

namespace printedtest {

// n packets of size bytes (even); the document is padded with zeros to k
// pieces. Empty when the code cannot be made.
inline std::vector<ByteVec> fecEncode(const ByteVec& document, int k, int n, int size) {
  std::vector<ByteVec> packets;
  std::unique_ptr<FecCode> code = fecCreateCode(k, n);
  if (code == nullptr || size <= 0 || size % 2 != 0 || document.size() > static_cast<size_t>(k) * size) return packets;
  ByteVec padded = document;
  padded.resize(static_cast<size_t>(k) * size, 0);
  const int symbols = size / 2;
  auto symbol = [&](int piece, int s) {
    const size_t at = static_cast<size_t>(piece) * size + 2 * static_cast<size_t>(s);
    return static_cast<uint16_t>(padded[at] | padded[at + 1] << 8);
  };
  for (int r = 0; r < n; ++r) {
    ByteVec packet(static_cast<size_t>(size));
    for (int s = 0; s < symbols; ++s) {
      uint16_t acc = 0;
      for (int j = 0; j < k; ++j) acc ^= fec::gfMul(code->encMatrix[static_cast<size_t>(r) * k + j], symbol(j, s));
      packet[2 * static_cast<size_t>(s)] = static_cast<uchar>(acc & 0xFF);
      packet[2 * static_cast<size_t>(s) + 1] = static_cast<uchar>(acc >> 8);
    }
    packets.push_back(std::move(packet));
  }
  return packets;
}

inline void putWord(ByteVec& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uchar>(value >> (8 * i)));
}

// Page data: the seven header words and the packet.
inline ByteVec pageData(const QvtPageHeader& h, const ByteVec& packet) {
  ByteVec out;
  putWord(out, h.magic);
  putWord(out, h.docSize);
  putWord(out, h.docID);
  putWord(out, h.pagesNeeded);
  putWord(out, h.pagesTotal);
  putWord(out, h.pageID);
  putWord(out, h.length);
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

// The page data of every page of a document.
inline std::vector<ByteVec> printoutPages(const ByteVec& document, uint32_t docID, int k, int n) {
  int size = static_cast<int>((document.size() + k - 1) / k);
  size += size % 2;
  std::vector<ByteVec> packets = fecEncode(document, k, n, size);
  std::vector<ByteVec> pages;
  for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
    QvtPageHeader h;
    h.magic = FEC_MAGIC;
    h.docSize = static_cast<uint32_t>(document.size());
    h.docID = docID;
    h.pagesNeeded = static_cast<uint32_t>(k);
    h.pagesTotal = static_cast<uint32_t>(n);
    h.pageID = static_cast<uint32_t>(i);
    h.length = static_cast<uint32_t>(size);
    pages.push_back(pageData(h, packets[static_cast<size_t>(i)]));
  }
  return pages;
}

}  // namespace printedtest
