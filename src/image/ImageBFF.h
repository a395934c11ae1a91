#pragma once
// BFF: the system's run-length format for bilevel pages, many pages a file.
//
// Run code: 0x00-0x7F one byte; else two bytes, 15 bits big-endian with the
// top bit set. Marks: FF FE starts a page record (prev and next offsets,
// signed 32-bit big-endian, relative to the record), FF FF starts a line
// (16-bit byte count of its run codes, then white, black, white... runs).
// FF FF FF FF ends a page. A written file ends in an open page record whose
// next is -1; a file without page records is a single page.
#include <cstdint>

#include "core/ByteBuffer.h"
#include "core/RandomAccessStore.h"
#include "image/ImageRW.h"
#include "image/PageOffsets.h"

struct BffRun {
  int32_t codeLength = 0;
  int32_t value = 0;
  uchar code[2] = {0, 0};
  bool isSop() const noexcept { return codeLength == 2 && code[0] == 0xFF && code[1] == 0xFE; }
  bool isSol() const noexcept { return codeLength == 2 && code[0] == 0xFF && code[1] == 0xFF; }
};

class BffReader {
 public:
  // Largest page the reader takes: a pixel a byte in the target, whose
  // lines follow the width; a run code holds 32767 pixels at most.
  static constexpr int32_t kMaxWidth = 32767;
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;

  explicit BffReader(RandomAccessStore* store) noexcept : store_(store) {}
  bool getRun(BffRun& run);
  bool getPrevAndNext(int32_t& prev, int32_t& next);
  bool getEncodedLineLength(int32_t& length);
  bool getNrOfPages(int32_t& count);
  bool selectPage(int32_t pageNr);
  // The offsets of the page records, the chain walked once (forward only,
  // so it cannot loop). The record that ends the chain is no page; a
  // damaged chain gives the records before the damage and false.
  bool pageOffsets(PageOffsetList& list);
  static bool hasRecords(const PageOffsetList& list) noexcept { return list.chained; }
  // Positions the store at the lines of page pageNr, by its offset when the
  // list has it.
  bool selectPage(int32_t pageNr, const PageOffsetList& list);
  bool getPageSize(ImageSize& size);
  // Decodes the line record at the position into the row (the page width);
  // bytes the runs do not reach keep their content.
  bool readLine(ByteVec& row);

 private:
  // The next page record's offset from a record at p: false when the chain
  // is damaged, `end` true at its end (next -1 or 0).
  bool followChain(int64_t p, int32_t next, int64_t& nextOffset, bool& end);

  RandomAccessStore* store_;
};

class BffWriter {
 public:
  explicit BffWriter(RandomAccessStore* store) noexcept : store_(store) {}
  // A run code, or a mark for 0xFFFE / 0xFFFF.
  bool putRun(int32_t value);
  bool putPointer(int32_t value);
  // One line record of a row of bytes: 0 black, anything else white.
  bool writeLine(const uchar* row, size_t length);
  bool endOfPage();

 private:
  RandomAccessStore* store_;
};

class ImageReaderBFF : public ImageReader {
 public:
  bool read(const char* path) override;
  // Reads from any store (the fuzz target passes a memory store).
  bool readStore(RandomAccessStore& store);

 private:
  // The page records of the file being read, when read gave them.
  PageOffsets pages_;
};

class ImageWriterBFF : public ImageWriter {
 public:
  bool write(const char* path) override;
  bool writeStore(RandomAccessStore& store);
};
