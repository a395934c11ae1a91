#pragma once
// Sequential byte streams: readers with a cursor and writers that append,
// over memory and over C streams. Multi-byte integers are little-endian.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ByteBuffer.h"

class DataReadStreamIfc {
 public:
  virtual ~DataReadStreamIfc() = default;
  // A read ran past the end of the data (for a file: its error indicator).
  virtual bool hasError() = 0;
  virtual bool atEnd() = 0;
  virtual void back(int32_t n) = 0;
  // The number of bytes copied; a short read shows in hasError().
  virtual int32_t read(void* dst, int32_t n) = 0;
  virtual void readByte(uchar& out) = 0;

  // First byte least significant; 0 after a short read.
  void readUInt32(uint32_t& out);
  void readUInt16(uint16_t& out);
};

class DataWriteStreamIfc {
 public:
  virtual ~DataWriteStreamIfc() = default;
  virtual int32_t write(const void* src, int32_t n) = 0;
  virtual void putByte(uchar b) = 0;

  void writeUInt32(uint32_t value);
  void writeUInt16(uint16_t value);
};

class MemoryReadStream : public DataReadStreamIfc {
 public:
  // Reads a copy of the bytes.
  void setData(const ByteVec& bytes);
  // Reads the caller's bytes in place, without a copy: they must stay
  // valid and unchanged while the stream reads them.
  void setView(const uchar* data, size_t size);
  bool hasError() override { return error_; }
  bool atEnd() override { return position_ >= size_; }
  void back(int32_t n) override { position_ -= static_cast<uint32_t>(n); }
  int32_t read(void* dst, int32_t n) override;
  void readByte(uchar& out) override;
  uint32_t position() const noexcept { return position_; }
  // Moves n bytes on without reading them; a skip past the end reads as a
  // short read does (error set, position unchanged).
  void skip(size_t n);

 private:
  const uchar* base() const noexcept { return view_ != nullptr ? view_ : bytes_.data(); }

  ByteVec bytes_;                 // the copy that setData reads
  const uchar* view_ = nullptr;   // the caller's bytes that setView reads
  size_t size_ = 0;
  uint32_t position_ = 0;
  bool error_ = false;
};

class MemoryWriteStream : public DataWriteStreamIfc {
 public:
  int32_t write(const void* src, int32_t n) override;
  void putByte(uchar b) override { bytes_.push_back(b); }
  // Exchanges the collected bytes with the caller's vector and returns it.
  ByteVec& takeData(ByteVec& vector);

 private:
  ByteVec bytes_;
};

class FileStore {
 public:
  FileStore() = default;
  ~FileStore() { close(); }
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;
  // False when the last buffered bytes could not be written.
  bool close();

 protected:
  FILE* stream_ = nullptr;
};

class FileInStore : public DataReadStreamIfc, public FileStore {
 public:
  // Opens the file for reading ("rb"); directories are refused.
  bool open(const std::string& path = std::string());
  bool hasError() override { return stream_ == nullptr || std::ferror(stream_) != 0; }
  bool atEnd() override { return stream_ == nullptr || std::feof(stream_) != 0; }
  void back(int32_t n) override;
  int32_t read(void* dst, int32_t n) override;
  void readByte(uchar& out) override;
};

class FileOutStore : public DataWriteStreamIfc, public FileStore {
 public:
  FileOutStore() = default;
  explicit FileOutStore(const std::string& name) { open(name); }
  // Creates or empties the file ("wb").
  bool open(const std::string& name);
  bool isOpen() const noexcept { return stream_ != nullptr; }
  int32_t write(const void* src, int32_t n) override;
  void putByte(uchar b) override;
};
