#include "core/DataStreamFile.h"

#include <cerrno>

#include "core/File.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

// Opens a closed file for one operation and closes it again afterwards.
class OpenOnDemand {
 public:
  OpenOnDemand(FileQS05& file, int mode) : file_(file), opened_(false), ok_(true) {
    if (!file_.isOpen()) {
      ok_ = file_.open(mode);
      opened_ = ok_;
    }
  }
  ~OpenOnDemand() {
    if (opened_) file_.close();
  }
  bool ok() const noexcept { return ok_; }

 private:
  FileQS05& file_;
  bool opened_;
  bool ok_;
};

}  // namespace

bool RangeReadIfc::readBlockMax(uint32_t& pos, uint32_t end, uint32_t& count, int32_t bufSize, void* dst) {
  TRACE_SCOPE("RangeReadIfc::readBlockMax");
  if (bufSize <= 0) return TRACE_ERROR("bufSize <= 0"), false;
  uint32_t size = 0;
  TRACE_LINE();
  if (!streamSize(size)) return false;
  uint32_t limit = size < end ? size : end;
  uint32_t available = pos < limit ? limit - pos : 0;
  uint32_t n = available < static_cast<uint32_t>(bufSize) ? available : static_cast<uint32_t>(bufSize);
  if (n == 0) return TRACE_ERROR("countBytes <= 0"), false;
  TRACE_LINE();
  if (!readStream(pos, pos + n, dst)) return false;
  pos += n;
  count = n;
  return true;
}

bool DataStreamFile::open(const UniString& path, int mode) {
  TRACE_SCOPE("DataStreamFile::open");
  file_.close();
  file_.setName(path);
  TRACE_LINE();
  return file_.open(mode);
}

bool DataStreamFile::streamSize(uint32_t& size) {
  TRACE_SCOPE("DataStreamFile::streamSize");
  size = 0;
  TRACE_LINE();
  OpenOnDemand open(file_, FS_READ);
  if (!open.ok()) return false;
  uint32_t fileSize = 0;
  TRACE_LINE();
  if (!file_.size(fileSize)) return false;
  size = fileSize;
  if (!subStream_) return true;
  if (subStreamTo_ > fileSize) return TRACE_ERROR("subStreamTo > ssize stream corrupt"), false;
  size = subStreamFrom_ > subStreamTo_ ? 0 : subStreamTo_ - subStreamFrom_;
  return true;
}

bool DataStreamFile::readStream(uint32_t from, uint32_t to, void* dst) {
  TRACE_SCOPE("DataStreamFile::readStream");
  OpenOnDemand open(file_, FS_READ);
  if (!open.ok()) return false;
  uint32_t size = 0;
  TRACE_LINE();
  if (!streamSize(size)) return false;
  if (from >= to) return TRACE_ERROR("from >= to"), false;
  if (to - from > size) return TRACE_ERROR("stream size to short"), false;
  uint64_t absoluteFrom = from, absoluteTo = to;
  if (subStream_) {
    absoluteFrom += subStreamFrom_;
    absoluteTo += subStreamFrom_;
    if (absoluteTo > subStreamTo_) return TRACE_ERROR("to > subStreamTo"), false;
  }
  TRACE_LINE();
  return file_.read(static_cast<uint32_t>(absoluteFrom), static_cast<uint32_t>(absoluteTo), dst);
}

bool DataStreamFile::subStream(std::unique_ptr<RangeReadIfc>* result, uint32_t from, uint32_t to) {
  TRACE_SCOPE("DataStreamFile::subStream");
  if (result == nullptr) return TRACE_ERROR("resStream == NULL"), false;
  auto stream = std::make_unique<DataStreamFile>();
  if (from > to) return TRACE_ERROR("from > to"), false;
  // Nested windows are absolute file positions.
  uint64_t absoluteFrom = from, absoluteTo = to;
  if (subStream_) {
    absoluteFrom += subStreamFrom_;
    absoluteTo += subStreamFrom_;
    if (absoluteFrom > UINT32_MAX) return TRACE_ERROR("from < subStreamFrom"), false;
    if (absoluteTo > subStreamTo_) return TRACE_ERROR("to > subStreamTo"), false;
  } else {
    uint32_t size = 0;
    TRACE_LINE();
    if (!streamSize(size)) return false;
    if (to - from > size) return TRACE_ERROR("stream size to short sub"), false;
  }
  stream->file_ = file_;
  stream->subStream_ = true;
  stream->subStreamFrom_ = static_cast<uint32_t>(absoluteFrom);
  stream->subStreamTo_ = static_cast<uint32_t>(absoluteTo);
  *result = std::move(stream);
  return true;
}

bool DataStreamFile::writeStream(uint32_t pos, uint32_t& written, uint32_t count, const void* src) {
  TRACE_SCOPE("DataStreamFile::writeStream");
  if (count == 0) return true;
  written = 0;
  if (static_cast<uint64_t>(pos) + count > UINT32_MAX)
    return TRACE_ERROR("pos %u + count %u beyond 32 bits", pos, count), false;
  TRACE_LINE();
  OpenOnDemand open(file_, FS_READWRITE);
  if (!open.ok()) return false;
  TRACE_LINE();
  if (!file_.write(pos, pos + count, src)) return false;
  written = count;
  return true;
}

bool DataStreamFile::write(uint32_t pos, uint32_t count, const void* src) {
  TRACE_SCOPE("DataStreamFile::write");
  uint32_t written = 0;
  TRACE_LINE();
  return writeStream(pos, written, count, src);
}

bool DataStreamAccess::copy(RangeReadIfc* from, RangeWriteIfc* to) {
  TRACE_SCOPE("DataStreamAccess::copy");
  if (from == nullptr) return TRACE_ERROR("from == NULL"), false;
  if (to == nullptr) return TRACE_ERROR("to == NULL"), false;
  uint32_t size = 0;
  TRACE_LINE();
  if (!from->streamSize(size)) return false;
  TRACE_LINE();
  return copy(from, 0, size, to, 0);
}

bool DataStreamAccess::copy(RangeReadIfc* from, uint32_t srcFrom, uint32_t srcTo, RangeWriteIfc* to, uint32_t dstPos) {
  TRACE_SCOPE("DataStreamAccess::copy");
  if (from == nullptr) return TRACE_ERROR("from == NULL"), false;
  if (to == nullptr) return TRACE_ERROR("to == NULL"), false;
  if (srcFrom == srcTo) return true;
  if (srcFrom > srcTo) return TRACE_ERROR("srcFrom > srcTo"), false;
  constexpr uint32_t kBufferSize = 16000;
  unsigned char buffer[kBufferSize];
  uint32_t total = srcTo - srcFrom;
  int32_t chunk = static_cast<int32_t>(total < kBufferSize ? total : kBufferSize);
  uint32_t pos = srcFrom, done = 0;
  while (done < total) {
    uint32_t n = 0;
    TRACE_LINE();
    if (!from->readBlockMax(pos, srcTo, n, chunk, buffer)) break;
    if (static_cast<uint64_t>(dstPos) + done + n > UINT32_MAX) {
      TRACE_ERROR("dstPos %u + %u beyond 32 bits", dstPos, done + n);
      break;
    }
    TRACE_LINE();
    if (!to->write(dstPos + done, n, buffer)) break;
    done += n;
  }
  return done == total;
}

bool File::copy(const UniString& source, const UniString& destination) {
  TRACE_SCOPE("File::copy");
  DataStreamFile from;
  TRACE_LINE();
  if (!from.open(source, FS_READ)) return false;
  // Emptying the destination would empty the source too.
  if (platform::sameFile(source.toString(), destination.toString())) {
    TRACE("%s is %s: nothing to copy", source.toString().c_str(), destination.toString().c_str());
    return true;
  }
  DataStreamFile to;
  TRACE_LINE();
  errno = 0;
  bool ok = to.open(destination, FS_READWRITECREATE) && DataStreamAccess::copy(&from, &to);
  // Closing writes the last buffered bytes.
  TRACE_LINE();
  if (!to.file().close()) ok = false;
  // A documentation folder learns which of its files was not written.
  if (!ok) platform::noteFailedWrite(destination.toString(), errno);
  return ok;
}
