#pragma once
// Removal of private tags from the directories of a TIFF in place, and the
// conversion of a TIFF file into a bit-normalised TIFF in memory.
#include <cstdint>

#include "core/ByteBuffer.h"
#include "core/RandomAccessStore.h"
#include "image/TiffHandler.h"

// Rewrites one directory without the entries the predicate names.
class TiffTagFilter {
 public:
  explicit TiffTagFilter(RandomAccessStore& store) : reader_(&store), writer_(&store), store_(store) {}
  virtual ~TiffTagFilter() = default;
  TiffTagFilter(const TiffTagFilter&) = delete;
  TiffTagFilter& operator=(const TiffTagFilter&) = delete;

  // The predicate: whether an entry with this tag is removed.
  virtual bool removeTag(uint32_t tag) const = 0;
  // Filters the directory at offset; offset then holds the next one (0
  // after the last).
  bool filterIFD(uint32_t& offset);
  uint32_t removedCount() const noexcept { return removed_; }

 protected:
  TiffReader reader_;
  TiffWriter writer_;
  RandomAccessStore& store_;
  uint32_t removed_ = 0;
};

// Walks the chain of directories.
class TiffCompressor : public TiffTagFilter {
 public:
  using TiffTagFilter::TiffTagFilter;
  // Directory chains are followed this far; a chain that comes back to a
  // directory already seen fails.
  static constexpr int kMaxDirectories = 65536;
  bool filterIFDs();
};

// Private tags are those numbered 32786 (0x8012) and above.
class TiffPrivateTagFilter : public TiffCompressor {
 public:
  using TiffCompressor::TiffCompressor;
  bool removeTag(uint32_t tag) const override { return tag >= 32786; }
  static bool removePrivateTags(RandomAccessStore& store, uint32_t& removedCount);
};

// Converts every page of the TIFF at path into one bit-normalised TIFF
// (codec 1 Group 3, 2 Group 4); output is untouched on failure.
bool tif2ntif(ByteVec& output, const char* path, int32_t codec);
