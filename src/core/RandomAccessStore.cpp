#include "core/RandomAccessStore.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "core/TracedFile.h"

// ---- RandomAccessStore ---------------------------------------------------------

bool RandomAccessStore::copyFrom(RandomAccessStore& source, int32_t nBytes) {
  TRACE_SCOPE("RandomAccessStore::copyFrom");
  if (traceIsOn()) {
    int32_t sourceSize = 0;
    TRACE_LINE();
    if (!source.size(sourceSize)) return false;
    TRACE("src.size=%d, nBytes=%d", sourceSize, nBytes);
  }
  uchar buffer[512];
  while (nBytes >= 1) {
    int32_t chunk = nBytes < 512 ? nBytes : 512;
    TRACE("read %d bytes", chunk);
    TRACE_LINE();
    if (!source.read(buffer, chunk)) return false;
    TRACE_LINE();
    if (!write(buffer, chunk)) return false;
    nBytes -= chunk;
  }
  return true;
}

// ---- FILERandomAccessStore -----------------------------------------------------

FILERandomAccessStore::FILERandomAccessStore() : handle_(new SharedFileHandle()) {}

bool FILERandomAccessStore::open(const std::string& name, bool openExisting) {
  TRACE_SCOPE("FILERandomAccessStore::open");
  lastOperation_ = kNone;
  UniString path(name);
  if (!openExisting) {
    handle_->setName(path);
    TRACE_LINE();
    return handle_->create();
  }
  handle_->setName(path);
  TRACE_LINE();
  if (handle_->open(FS_READWRITE)) return true;
  // A file that may not be written is still read.
  int error = handle_->lastOpenError();
  if (error == EACCES || error == EROFS || error == EPERM) {
    TRACE_LINE();
    if (handle_->open(FS_READ)) {
      traceClearError();
      return true;
    }
  }
  return false;
}

bool FILERandomAccessStore::close() {
  TRACE_SCOPE("FILERandomAccessStore::close");
  if (!handle_->isOpen()) {
    TRACE_ERROR("file not open");
    return false;
  }
  lastOperation_ = kNone;
  TRACE_LINE();
  return handle_->close();
}

void FILERandomAccessStore::setFileHandle(SharedFileHandle* handle) {
  handle_ = handle != nullptr ? handle : new SharedFileHandle();
  lastOperation_ = kNone;
}

bool FILERandomAccessStore::switchRW() {
  TRACE_SCOPE("FILERandomAccessStore::switchRW");
  int32_t offset = 0;
  TRACE_LINE();
  if (!getOffset(offset)) return false;
  TRACE_LINE();
  return setOffset(offset);
}

bool FILERandomAccessStore::write(const void* data, int32_t n) {
  TRACE_SCOPE("FILERandomAccessStore::write");
  FILE* stream = handle_->stream();
  if (stream == nullptr) {
    TRACE_ERROR("file not open");
    return false;
  }
  if (n < 0) {
    TRACE_ERROR("Unable to write %d bytes", n);
    return false;
  }
  TRACE_LINE();
  if (lastOperation_ == kRead && !switchRW()) return false;
  TRACE_LINE();
  if (fwriteBytes(data, static_cast<size_t>(n), stream) != 0) return false;
  lastOperation_ = kWrite;
  return true;
}

bool FILERandomAccessStore::write(const ByteBuffer& bytes) {
  TRACE_SCOPE("FILERandomAccessStore::write");
  if (traceIsOn()) {
    int32_t offset = 0;
    TRACE_LINE();
    if (!getOffset(offset)) return false;
    TRACE("writing at %d/%#x", offset, static_cast<unsigned>(offset));
    TRACE_HEX(bytes.data(), bytes.size());
  }
  TRACE_LINE();
  return write(bytes.data(), bytes.size());
}

bool FILERandomAccessStore::putByte(uchar b) {
  TRACE_SCOPE("FILERandomAccessStore::putByte");
  TRACE_LINE();
  return write(&b, 1);
}

bool FILERandomAccessStore::read(void* dst, int32_t n) {
  TRACE_SCOPE("FILERandomAccessStore::read");
  FILE* stream = handle_->stream();
  if (stream == nullptr) {
    TRACE_ERROR("file not open");
    return false;
  }
  if (n < 0) {
    TRACE_ERROR("Unable to read %d bytes", n);
    return false;
  }
  TRACE_LINE();
  if (lastOperation_ == kWrite && !switchRW()) return false;
  TRACE_LINE();
  if (freadBytes(dst, static_cast<size_t>(n), stream) != 0) return false;
  lastOperation_ = kRead;
  return true;
}

bool FILERandomAccessStore::read(ByteBuffer& bytes, int32_t n) {
  TRACE_SCOPE("FILERandomAccessStore::read");
  if (handle_->stream() == nullptr) {
    TRACE_ERROR("file not open");
    return false;
  }
  if (n < 0) {
    TRACE_ERROR("Unable to read %d bytes", n);
    return false;
  }
  bytes.setSize(n);
  TRACE_LINE();
  if (read(bytes.data(), bytes.size())) return true;
  FILE* stream = handle_->stream();
  if (stream != nullptr && std::feof(stream) != 0) {
    new Error();  // the chain records that the end of the file was reached
  }
  return false;
}

bool FILERandomAccessStore::setOffset(int32_t offset) {
  TRACE_SCOPE("FILERandomAccessStore::setOffset");
  TRACE("offs=%d", offset);
  FILE* stream = handle_->stream();
  if (stream == nullptr || offset < 0 || fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
    int error = stream == nullptr ? EBADF : offset < 0 ? EINVAL : errno;
    TRACE_ERROR("fseek(..,%d,..), errno=%d", offset, error);
    return false;
  }
  lastOperation_ = kNone;
  return true;
}

bool FILERandomAccessStore::getOffset(int32_t& offset) {
  TRACE_SCOPE("FILERandomAccessStore::getOffset");
  FILE* stream = handle_->stream();
  off_t position = stream != nullptr ? ftello(stream) : -1;
  if (position < 0 || position > INT32_MAX) {
    TRACE_ERROR("ftell(), errno=%d", stream == nullptr ? EBADF : position < 0 ? errno : EOVERFLOW);
    return false;
  }
  offset = static_cast<int32_t>(position);
  return true;
}

bool FILERandomAccessStore::size(int32_t& size) {
  TRACE_SCOPE("FILERandomAccessStore::size");
  FILE* stream = handle_->stream();
  if (stream != nullptr && lastOperation_ == kWrite) std::fflush(stream);  // written bytes count
  TRACE_LINE();
  int32_t length = sizeOfOpenFile(stream);
  if (length < 0) return false;
  size = length;
  TRACE("offs=%d", size);
  return true;
}

// ---- MEMRandomAccessStore --------------------------------------------------------

bool MEMRandomAccessStore::write(const void* data, int32_t n) {
  TRACE_SCOPE("MEMRandomAccessStore::write");
  int64_t end = static_cast<int64_t>(offset_) + n;
  if (n < 0 || offset_ < 0 || end > INT32_MAX) {
    TRACE_ERROR("Unable to write %d bytes at %d", n, offset_);
    return false;
  }
  if (end > bytes_->size()) {
    bytes_->setSize(static_cast<int32_t>(end));
    if (bytes_->size() < end) {
      TRACE_ERROR("Unable to write %d bytes at %d", n, offset_);
      return false;
    }
  }
  if (n > 0) std::memcpy(bytes_->data() + offset_, data, static_cast<size_t>(n));
  offset_ = static_cast<int32_t>(end);
  return true;
}

bool MEMRandomAccessStore::write(const ByteBuffer& bytes) {
  TRACE_SCOPE("MEMRandomAccessStore::write");
  if (traceIsOn()) {
    int32_t offset = 0;
    getOffset(offset);
    TRACE("writing at %d/%#x", offset, static_cast<unsigned>(offset));
    TRACE_HEX(bytes.data(), bytes.size());
  }
  TRACE_LINE();
  return write(bytes.data(), bytes.size());
}

bool MEMRandomAccessStore::putByte(uchar b) {
  TRACE_SCOPE("MEMRandomAccessStore::putByte");
  TRACE_LINE();
  return write(&b, 1);
}

bool MEMRandomAccessStore::read(void* dst, int32_t n) {
  TRACE_SCOPE("MEMRandomAccessStore::read");
  if (n < 0 || offset_ < 0 || static_cast<int64_t>(offset_) + n > bytes_->size()) {
    TRACE_ERROR("Unable to read %d bytes at %d", n, offset_);
    return false;
  }
  if (n > 0) std::memcpy(dst, bytes_->data() + offset_, static_cast<size_t>(n));
  offset_ += n;
  return true;
}

bool MEMRandomAccessStore::read(ByteBuffer& bytes, int32_t n) {
  TRACE_SCOPE("MEMRandomAccessStore::read");
  // Checked before the buffer is sized: the count may come from outside data.
  if (n < 0 || offset_ < 0 || static_cast<int64_t>(offset_) + n > bytes_->size()) {
    TRACE_ERROR("Unable to read %d bytes at %d", n, offset_);
    return false;
  }
  bytes.setSize(n);
  TRACE_LINE();
  return read(bytes.data(), bytes.size());
}

bool MEMRandomAccessStore::setOffset(int32_t offset) {
  TRACE_SCOPE("MEMRandomAccessStore::setOffset");
  TRACE("offs=%d", offset);
  offset_ = offset;  // checked by the next read or write
  return true;
}

bool MEMRandomAccessStore::getOffset(int32_t& offset) {
  offset = offset_;
  return true;
}

bool MEMRandomAccessStore::size(int32_t& size) {
  TRACE_SCOPE("MEMRandomAccessStore::size");
  size = bytes_->size();
  TRACE("offs=%d", size);
  return true;
}

// ---- BinaryIntegerStore ------------------------------------------------------------

bool BinaryIntegerStore::read32BitLittleEndian(int32_t& value) {
  TRACE_SCOPE("BinaryIntegerStore::read32BitLittleEndian");
  ByteBuffer bytes;
  TRACE_LINE();
  if (store_ == nullptr || !store_->read(bytes, 4) || bytes.size() != 4) return false;
  readLittleEndian32(&value, bytes.data());
  return true;
}

bool BinaryIntegerStore::read16BitLittleEndian(int32_t& value) {
  TRACE_SCOPE("BinaryIntegerStore::read16BitLittleEndian");
  ByteBuffer bytes;
  TRACE_LINE();
  if (store_ == nullptr || !store_->read(bytes, 2) || bytes.size() != 2) return false;
  readLittleEndian16(&value, bytes.data());
  return true;
}
