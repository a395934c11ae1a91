#pragma once
// Byte-level access to TIFF files without the TIFF library: the header and
// 16/32-bit fields in either byte order (true = little-endian "II"),
// field-type sizes, tag names and single-valued directory entries.
#include <cstdint>
#include <cstdio>

#include "core/ByteBuffer.h"
#include "core/RandomAccessStore.h"

class TiffReader {
 public:
  explicit TiffReader(RandomAccessStore* store) noexcept : store_(store) {}
  // Reads and checks the 8-byte header at the store's position.
  bool init();
  bool readShort(uint32_t& out);
  bool readLong(uint32_t& out);
  bool getShortFromBuffer(ByteBuffer& buffer, uint32_t& out);
  bool getLongFromBuffer(ByteBuffer& buffer, uint32_t& out);

  bool littleEndian() const noexcept { return littleEndian_; }
  uint32_t firstIFDOffset() const noexcept { return firstIFDOffset_; }
  RandomAccessStore* store() const noexcept { return store_; }

 private:
  RandomAccessStore* store_;
  bool littleEndian_ = true;
  uint32_t firstIFDOffset_ = 0;
};

class TiffWriter {
 public:
  explicit TiffWriter(RandomAccessStore* store, bool littleEndian = true) noexcept
      : store_(store), littleEndian_(littleEndian) {}
  bool writeShort(uint32_t value);
  bool writeLong(uint32_t value);
  void setLittleEndian(bool littleEndian) noexcept { littleEndian_ = littleEndian; }
  bool littleEndian() const noexcept { return littleEndian_; }

 private:
  RandomAccessStore* store_;
  bool littleEndian_;
};

class TiffHandler {
 public:
  enum FieldType : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

  // One directory entry of a TIFF being built: the 12 bytes as in the file
  // (the value field already in the file's byte order), then the values that
  // do not fit in four bytes.
  struct IFDEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uchar value[4] = {0, 0, 0, 0};
    ByteBuffer values;

    uchar* clearValue() noexcept;
    bool putShort(uint32_t v, bool littleEndian);
    bool putLong(uint32_t v, bool littleEndian);
  };

  static bool getItemSize(uint32_t type, uint32_t& size);
  static bool putShortToBytes(bool littleEndian, uint32_t value, uchar* bytes) noexcept;
  static bool putShortToBuffer(bool littleEndian, uint32_t value, ByteBuffer& buffer);
  static bool putLongToBytes(bool littleEndian, uint32_t value, uchar* bytes) noexcept;
  static bool putLongToBuffer(bool littleEndian, uint32_t value, ByteBuffer& buffer);
  static bool getShortFromBytes(bool littleEndian, uint32_t& out, const uchar* bytes) noexcept;
  static bool getLongFromBytes(bool littleEndian, uint32_t& out, const uchar* bytes) noexcept;
  static const char* getTagName(uint32_t tag) noexcept;
  static bool putIntToIFDEntry(IFDEntry& entry, uint32_t value, bool littleEndian);
};

// Little-endian 16-bit values on a stdio stream; a byte past the end reads
// as 0xFF.
uint16_t readLittleEndianShort(FILE* stream);
void writeLittleEndianShort(uint16_t value, FILE* stream);
