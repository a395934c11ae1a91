#pragma once
// The byte ranges of a file taken by recorded structures, and the gaps
// between them; the recorders of header, IFDs and out-of-line values.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/TiffHandler.h"

class ChunkSet {
 public:
  using Chunk = std::pair<int64_t, int64_t>;  // offset, length

  // Holds the sentinels (0, 0) and (totalLength, 0).
  explicit ChunkSet(int64_t totalLength);
  // Sorted in, merged with touching neighbours; overlaps and ranges past the
  // total length fail.
  bool addChunk(int64_t offset, int64_t length, const char* caller = "");
  // The ranges between consecutive chunks, empty ones included.
  bool getGaps(ChunkSet& gaps) const;

  const std::vector<Chunk>& chunks() const noexcept { return chunks_; }
  int64_t totalLength() const noexcept { return totalLength_; }

 private:
  std::vector<Chunk> chunks_;
  int64_t totalLength_;
};

class TiffCXCommon {
 public:
  // "ResOpt" for 0, else empty.
  static std::string getVersionName(int32_t version);
  static bool noteHeader(ChunkSet& chunks);
  static bool noteIFD(int64_t offset, int64_t entryCount, ChunkSet& chunks);
  static bool noteIFDEntry(bool littleEndian, const TiffHandler::IFDEntry& entry, ChunkSet& chunks);
};
