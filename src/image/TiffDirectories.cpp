/*
 * Finds the directories of a TIFF by following the chain of offsets in the file, and opens or
 * selects one of them by its offset. File access goes through the procedures of an open libtiff
 * handle, whatever source lies behind it. walkTiffDirectories builds the offset list,
 * tiffDirectoriesOf passes that walk to cachedPageOffsets, and selectTiffDirectory uses a list to
 * jump to a page. openTiffAtDirectory instead wraps a handle in a second one whose header points
 * at the wanted directory.
 */
#include "image/TiffDirectories.h"

#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/Trace.h"

namespace {

class ChainReader {
 public:
  // Works on the handle's own file position, so reads here move it for the handle's other users
  // too.
  explicit ChainReader(TIFF* tif)
      : read_(TIFFGetReadProc(tif)),
        seek_(TIFFGetSeekProc(tif)),
        handle_(TIFFClientdata(tif)),
        size_(TIFFGetSizeProc(tif)(TIFFClientdata(tif))) {}

  uint64_t size() const { return size_; }

  bool bytesAt(uint64_t offset, void* out, size_t n) {
    // Subtracting avoids an overflow of offset + n. With a size of 100, 8 bytes at 96 are refused,
    // as only 4 remain.
    if (offset > size_ || n > size_ - offset) return false;
    if (seek_(handle_, static_cast<toff_t>(offset), SEEK_SET) != static_cast<toff_t>(offset)) return false;
    return read_(handle_, out, static_cast<tmsize_t>(n)) == static_cast<tmsize_t>(n);
  }

  // An unsigned value of n bytes in the file's byte order.
  uint64_t value(const uint8_t* p, size_t n) const {
    uint64_t v = 0;
    // The most significant byte goes in first: 2B 00 in little-endian order and 00 2B in
    // big-endian order both give 43.
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[littleEndian ? n - 1 - i : i];
    return v;
  }

  bool littleEndian = true;

 private:
  TIFFReadWriteProc read_;
  TIFFSeekProc seek_;
  thandle_t handle_;
  uint64_t size_;
};

// The file of a base handle, read through its procedures, with the
// header's first-directory offset replaced.
struct FileAtDirectory {
  // Once the new handle is open, atClose closes base and deletes this struct.
  TIFF* base = nullptr;
  thandle_t handle = nullptr;
  TIFFReadWriteProc read = nullptr;
  TIFFSeekProc seek = nullptr;
  TIFFSizeProc size = nullptr;
  TIFFMapFileProc map = nullptr;
  TIFFUnmapFileProc unmap = nullptr;
  uint8_t header[16] = {};
  uint64_t headerBytes = 0;
  // The file position, kept up by atRead and atSeek, which shows what part of a read falls into
  // the header.
  uint64_t at = 0;
};

FileAtDirectory* fileOf(thandle_t h) { return static_cast<FileAtDirectory*>(h); }

tmsize_t atRead(thandle_t h, void* out, tmsize_t n) {
  FileAtDirectory* f = fileOf(h);
  const tmsize_t got = f->read(f->handle, out, n);
  if (got <= 0) return got;
  // Lays the changed header over the bytes just read. With headerBytes 8, a read of 6 bytes at
  // position 4 gets its first 4 replaced by header[4] to header[7].
  for (uint64_t i = f->at; i < f->headerBytes && i < f->at + static_cast<uint64_t>(got); ++i)
    static_cast<uint8_t*>(out)[i - f->at] = f->header[i];
  f->at += static_cast<uint64_t>(got);
  return got;
}
tmsize_t atWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t atSeek(thandle_t h, toff_t offset, int whence) {
  FileAtDirectory* f = fileOf(h);
  const toff_t to = f->seek(f->handle, offset, whence);
  if (to != static_cast<toff_t>(-1)) f->at = to;
  return to;
}
int atClose(thandle_t h) {
  std::unique_ptr<FileAtDirectory> f(fileOf(h));
  TIFFClose(f->base);
  return 0;
}
toff_t atSize(thandle_t h) { return fileOf(h)->size(fileOf(h)->handle); }
int atMap(thandle_t h, void** base, toff_t* size) {
  FileAtDirectory* f = fileOf(h);
  // A mapping shows the file's own header; the replaced offset is seen through atRead alone. 0
  // tells libtiff that nothing is mapped.
  return f->map != nullptr ? f->map(f->handle, base, size) : 0;
}
void atUnmap(thandle_t h, void* base, toff_t size) {
  FileAtDirectory* f = fileOf(h);
  if (f->unmap != nullptr) f->unmap(f->handle, base, size);
}

}  // namespace

// Takes over base: it is closed on failure, or later together with the returned handle. Both share
// one file position, so base is not to be used by itself meanwhile.
TIFF* openTiffAtDirectory(TIFF* base, const char* name, uint64_t offset, TIFFOpenOptions* options) {
  TRACE_SCOPE("openTiffAtDirectory");
  if (base == nullptr) return nullptr;
  auto file = std::make_unique<FileAtDirectory>();
  file->base = base;
  file->handle = TIFFClientdata(base);
  file->read = TIFFGetReadProc(base);
  file->seek = TIFFGetSeekProc(base);
  file->size = TIFFGetSizeProc(base);
  file->map = TIFFGetMapFileProc(base);
  file->unmap = TIFFGetUnmapFileProc(base);
  ChainReader reader(base);
  bool ok = reader.bytesAt(0, file->header, 8);
  reader.littleEndian = file->header[0] == 'I';
  const bool big = ok && reader.value(file->header + 2, 2) == 43;
  // A classic TIFF has 4 bytes for the offset, so a larger one is refused rather than cut off.
  ok = ok && (!big || reader.bytesAt(8, file->header + 8, 8)) && (big || offset <= UINT32_MAX);
  if (ok) {
    const size_t at = big ? 8 : 4, n = big ? 8 : 4;
    // Offset 0x1234 in a classic file is stored as 34 12 00 00 in little-endian order and as 00 00
    // 12 34 in big-endian order.
    for (size_t i = 0; i < n; ++i)
      file->header[at + i] = static_cast<uint8_t>(offset >> (8 * (reader.littleEndian ? i : n - 1 - i)));
    file->headerBytes = at + n;
    // libtiff reads the header from where the file stands.
    ok = file->seek(file->handle, 0, SEEK_SET) == 0;
  }
  if (!ok) {
    TIFFClose(base);
    return TRACE_ERROR("Can't read the header to open the directory at %llu", static_cast<unsigned long long>(offset)),
           nullptr;
  }
  TIFF* tif = TIFFClientOpenExt(name != nullptr ? name : "", "r", file.get(), atRead, atWrite, atSeek, atClose,
                                atSize, atMap, atUnmap, options);
  // A handle that did not open never calls its close procedure.
  if (tif == nullptr) {
    TIFFClose(base);
    return nullptr;
  }
  // From here atClose deletes the struct; giving it up earlier would leak it when the open fails.
  file.release();
  return tif;
}

TiffDirectories walkTiffDirectories(TIFF* tif) {
  TRACE_SCOPE("walkTiffDirectories");
  auto list = std::make_shared<PageOffsetList>();
  if (tif == nullptr) return list;
  ChainReader file(tif);
  uint8_t header[16];
  if (!file.bytesAt(0, header, 8)) return list;
  file.littleEndian = header[0] == 'I';
  const bool big = file.value(header + 2, 2) == 43;
  if (big && !file.bytesAt(8, header + 8, 8)) return list;
  const size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, offsetBytes = big ? 8 : 4;
  uint64_t offset = big ? file.value(header + 8, 8) : file.value(header + 4, 4);
  std::unordered_set<uint64_t> seen;
  // Offset 0 ends the chain. Each break keeps the directories found so far, so a damaged file
  // still yields its leading pages.
  while (offset != 0) {
    if (!seen.insert(offset).second) {
      TRACE("directory loop at offset %llu after %zu directories", static_cast<unsigned long long>(offset),
            list->offsets.size());
      list->loop = true;
      break;
    }
    uint8_t field[8];
    if (!file.bytesAt(offset, field, countBytes)) break;
    const uint64_t entries = file.value(field, countBytes);
    // The directory and its next offset must lie in the file.
    const uint64_t nextAt = offset + countBytes;
    // Dividing the remaining bytes avoids an overflow of entries * entryBytes for a huge count. A
    // classic directory at 8 with 10 entries has nextAt 10 and its next offset at 10 + 10 * 12 =
    // 130.
    if (entries > (file.size() - nextAt) / entryBytes) break;
    // Added before the next offset is read, so a directory whose link is cut off still counts.
    list->offsets.push_back(offset);
    if (!file.bytesAt(nextAt + entries * entryBytes, field, offsetBytes)) break;
    offset = file.value(field, offsetBytes);
  }
  TRACE("%zu directories", list->offsets.size());
  return list;
}

TiffDirectories tiffDirectoriesOf(TIFF* tif, const std::string& path) {
  // The lambda holds the bare tif pointer, so the handle has to be open when it runs.
  return cachedPageOffsets("tif", path, [tif] { return walkTiffDirectories(tif); });
}

bool selectTiffDirectory(TIFF* tif, const TiffDirectoryList& list, uint32_t page) {
  if (page >= list.offsets.size()) return false;
  const uint64_t offset = list.offsets[page];
  // A directory that is already current is not read again; otherwise libtiff goes straight to the
  // offset without walking the chain. page counts from 0.
  if (TIFFCurrentDirOffset(tif) == offset) return true;
  return TIFFSetSubDirectory(tif, offset) == 1;
}
