#pragma once
// The bit-normalised TIFF: a little-endian TIFF of bilevel pages whose
// layout depends only on the pixels, the resolution and the variant:
// "ntif" (Group 4 strips before the directory) or "tif3" (one Group 3
// one-dimensional strip after the directory). Pages are appended.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RandomAccessStore.h"
#include "image/Image.h"
#include "image/ImageRW.h"

class BitNormalTiff {
 public:
  enum Codec : int32_t { kGroup3 = 1, kGroup4 = 2 };
  // The Software entry of every page.
  static constexpr const char* kSoftware = "Quorvant";

  BitNormalTiff(Image& image, RandomAccessStore& store);

  bool writeHeader();
  bool prepare2append();
  bool writeImageData();
  bool writeIFD();
  bool patchLong(uint32_t value, int32_t position);
  bool getImageSize();
  // The single-strip step of a "tif3" page: rows per strip = image length.
  bool setSingleStripRows();
  // Before a further page with the same object.
  void clearPage();

  int32_t codec = kGroup4;
  bool singleStrip = false;
  bool dataAfterIFD = false;
  bool multiPage = false;

  const std::vector<uint32_t>& stripOffsets() const noexcept { return stripOffsets_; }
  const std::vector<uint32_t>& stripByteCounts() const noexcept { return stripByteCounts_; }
  int32_t stripByteCountsPosition() const noexcept { return stripByteCountsPos_; }
  // Where the next-directory offset of the page this object wrote last lies.
  int32_t lastPointerPosition() const noexcept { return lastPointer_; }
  // The file's path, when the store is a file: appending to a file as this
  // writer left it takes the last pointer's position it kept, instead of
  // walking the chain again.
  std::string path;

 private:
  struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // the single value, or the offset of the values
    ByteBuffer bytes;    // prepared inline value bytes (four, zero-padded)
    bool hasBytes = false;
  };

  bool getNxtOffsOffs(int32_t& pointerPosition);
  bool setFirstMultiPageBit();
  bool writeIFDEntryValue(Entry& entry, const ByteBuffer& bytes);
  bool patchIfdOffs();
  bool writeIFDEntries();
  bool align2word();
  bool writeShort(uint32_t value);
  bool writeLong(uint32_t value);
  bool readShort(uint32_t& value);
  bool readLong(uint32_t& value);
  bool writeFax3Data();
  bool writeFax4Data();
  void stripLayout(int32_t& rows, int32_t& strips) const;
  bool writeStrip(const uchar* bytes, int32_t n);
  bool addArrayEntry(Entry& entry, uint16_t tag, const std::vector<uint32_t>& values);

  Image& image_;
  RandomAccessStore& store_;
  std::vector<Entry> entries_;
  int32_t pointerToPatch_ = -1;
  int32_t rowsPerStrip_ = 0;
  int32_t imageWidth_ = 0;
  int32_t imageLength_ = 0;
  std::vector<uint32_t> stripOffsets_;
  std::vector<uint32_t> stripByteCounts_;
  int32_t stripByteCountsPos_ = -1;
  int32_t lastPointer_ = -1;
};

class ImageWriterBitNormalOrTIF3 : public ImageWriter {
 public:
  explicit ImageWriterBitNormalOrTIF3(bool groupThree = false) : groupThree_(groupThree) {}
  bool write(const char* path) override { return write(path, groupThree_); }
  // Writes the image as one more page of the file.
  bool write(const char* path, bool groupThree);

 private:
  bool groupThree_;
};

// The registry's "ntif" (Group 4) and "tif3" (Group 3) rows: read as TIFF, written bit-normalised.
ImageRWFactory* newBitNormalRWFactory(bool groupThree);
