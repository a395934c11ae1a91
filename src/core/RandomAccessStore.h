#pragma once
// Byte stores that can be positioned freely: over a file on a shared C
// stream (FILERandomAccessStore) and over a caller's ByteBuffer
// (MEMRandomAccessStore); BinaryIntegerStore reads little-endian integers
// from either.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/ErrorInfo.h"
#include "core/FileQS05.h"
#include "core/RefCounted.h"

class RandomAccessStore {
 public:
  // Marks a read that reached the end of a file.
  class Error : public ErrorInfo {
   public:
    Error() : ErrorInfo(true, typeid(Error)) {}
  };

  virtual ~RandomAccessStore() = default;

  virtual bool write(const void* data, int32_t n) = 0;
  virtual bool write(const ByteBuffer& bytes) = 0;
  virtual bool putByte(uchar b) = 0;
  virtual bool read(void* dst, int32_t n) = 0;
  // Resizes bytes to n and reads n bytes into it.
  virtual bool read(ByteBuffer& bytes, int32_t n) = 0;
  virtual bool setOffset(int32_t offset) = 0;
  virtual bool getOffset(int32_t& offset) = 0;
  virtual bool size(int32_t& size) = 0;

  // Copies nBytes from the source's offset to this store's offset, 512 at a time.
  bool copyFrom(RandomAccessStore& source, int32_t nBytes);
};

class FILERandomAccessStore : public RandomAccessStore {
 public:
  FILERandomAccessStore();
  ~FILERandomAccessStore() override = default;
  FILERandomAccessStore(const FILERandomAccessStore&) = delete;
  FILERandomAccessStore& operator=(const FILERandomAccessStore&) = delete;

  // openExisting false: create or empty the file. openExisting true: open an
  // existing file for reading and writing (for reading only when it may not
  // be written); a missing file is not created.
  bool open(const std::string& name, bool openExisting);
  bool close();
  // Shares a caller's handle; null installs a fresh, unopened one.
  void setFileHandle(SharedFileHandle* handle);
  SharedFileHandle* fileHandle() const noexcept { return handle_.get(); }

  bool write(const void* data, int32_t n) override;
  bool write(const ByteBuffer& bytes) override;
  bool putByte(uchar b) override;
  bool read(void* dst, int32_t n) override;
  bool read(ByteBuffer& bytes, int32_t n) override;
  bool setOffset(int32_t offset) override;
  bool getOffset(int32_t& offset) override;
  bool size(int32_t& size) override;

 private:
  enum : int32_t { kNone = 0, kRead = 1, kWrite = 2 };
  // C streams need a positioning call between a read and a write.
  bool switchRW();

  int32_t lastOperation_ = kNone;
  RefPtr<SharedFileHandle> handle_;
};

class MEMRandomAccessStore : public RandomAccessStore {
 public:
  // The buffer belongs to the caller and outlives the store; writes grow it.
  explicit MEMRandomAccessStore(ByteBuffer* bytes) noexcept : bytes_(bytes) {}

  bool write(const void* data, int32_t n) override;
  bool write(const ByteBuffer& bytes) override;
  bool putByte(uchar b) override;
  bool read(void* dst, int32_t n) override;
  bool read(ByteBuffer& bytes, int32_t n) override;
  bool setOffset(int32_t offset) override;
  bool getOffset(int32_t& offset) override;
  bool size(int32_t& size) override;

 private:
  int32_t offset_ = 0;
  ByteBuffer* bytes_;
};

class BinaryIntegerStore {
 public:
  explicit BinaryIntegerStore(RandomAccessStore* store) noexcept : store_(store) {}
  bool read32BitLittleEndian(int32_t& value);
  bool read16BitLittleEndian(int32_t& value);

 private:
  RandomAccessStore* store_;
};
