#pragma once
// Byte ranges of a stream by position: readers that cut sub-streams,
// writers at a position, and the file-backed stream for both sides.
#include <cstdint>
#include <memory>

#include "core/FileQS05.h"
#include "core/UniString.h"

class RangeReadIfc {
 public:
  virtual ~RangeReadIfc() = default;
  virtual bool streamSize(uint32_t& size) = 0;
  // The bytes [from, to) into dst.
  virtual bool readStream(uint32_t from, uint32_t to, void* dst) = 0;
  // A new stream for the bytes [from, to); result unchanged on failure.
  virtual bool subStream(std::unique_ptr<RangeReadIfc>* result, uint32_t from, uint32_t to) = 0;

  // Reads as much as fits from pos, up to end and bufSize, and advances pos.
  bool readBlockMax(uint32_t& pos, uint32_t end, uint32_t& count, int32_t bufSize, void* dst);
};

class RangeWriteIfc {
 public:
  virtual ~RangeWriteIfc() = default;
  virtual bool streamSize(uint32_t& size) = 0;
  virtual bool writeStream(uint32_t pos, uint32_t& written, uint32_t count, const void* src) = 0;
  virtual bool write(uint32_t pos, uint32_t count, const void* src) = 0;
};

class DataStreamFile : public RangeReadIfc, public RangeWriteIfc {
 public:
  DataStreamFile() = default;

  // Closes the file, names it and opens it in mode FS_READ, FS_READWRITE or
  // FS_READWRITECREATE.
  bool open(const UniString& path, int mode);

  // A closed file is opened for the call and closed again afterwards.
  bool streamSize(uint32_t& size) override;
  bool readStream(uint32_t from, uint32_t to, void* dst) override;
  bool subStream(std::unique_ptr<RangeReadIfc>* result, uint32_t from, uint32_t to) override;
  // Positions are absolute file positions, also for a sub-stream.
  bool writeStream(uint32_t pos, uint32_t& written, uint32_t count, const void* src) override;
  bool write(uint32_t pos, uint32_t count, const void* src) override;

  FileQS05& file() noexcept { return file_; }
  bool isSubStream() const noexcept { return subStream_; }
  uint32_t subStreamFrom() const noexcept { return subStreamFrom_; }
  uint32_t subStreamTo() const noexcept { return subStreamTo_; }

 private:
  FileQS05 file_;
  bool subStream_ = false;
  uint32_t subStreamFrom_ = 0;
  uint32_t subStreamTo_ = 0;
};

class DataStreamAccess {
 public:
  static bool copy(RangeReadIfc* from, RangeWriteIfc* to);
  // The bytes [srcFrom, srcTo) of from to dstPos of to, 16000 at a time.
  static bool copy(RangeReadIfc* from, uint32_t srcFrom, uint32_t srcTo, RangeWriteIfc* to, uint32_t dstPos);
};
