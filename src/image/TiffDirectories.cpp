#include "image/TiffDirectories.h"

#include <cstring>
#include <unordered_set>

#include "core/Trace.h"

namespace {

class ChainReader {
 public:
  explicit ChainReader(TIFF* tif)
      : read_(TIFFGetReadProc(tif)),
        seek_(TIFFGetSeekProc(tif)),
        handle_(TIFFClientdata(tif)),
        size_(TIFFGetSizeProc(tif)(TIFFClientdata(tif))) {}

  uint64_t size() const { return size_; }

  bool bytesAt(uint64_t offset, void* out, size_t n) {
    if (offset > size_ || n > size_ - offset) return false;
    if (seek_(handle_, static_cast<toff_t>(offset), SEEK_SET) != static_cast<toff_t>(offset)) return false;
    return read_(handle_, out, static_cast<tmsize_t>(n)) == static_cast<tmsize_t>(n);
  }

  // An unsigned value of n bytes in the file's byte order.
  uint64_t value(const uint8_t* p, size_t n) const {
    uint64_t v = 0;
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

}  // namespace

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
    if (entries > (file.size() - nextAt) / entryBytes) break;
    list->offsets.push_back(offset);
    if (!file.bytesAt(nextAt + entries * entryBytes, field, offsetBytes)) break;
    offset = file.value(field, offsetBytes);
  }
  TRACE("%zu directories", list->offsets.size());
  return list;
}

TiffDirectories tiffDirectoriesOf(TIFF* tif, const std::string& path) {
  return cachedPageOffsets("tif", path, [tif] { return walkTiffDirectories(tif); });
}

bool selectTiffDirectory(TIFF* tif, const TiffDirectoryList& list, uint32_t page) {
  if (page >= list.offsets.size()) return false;
  const uint64_t offset = list.offsets[page];
  if (TIFFCurrentDirOffset(tif) == offset) return true;
  return TIFFSetSubDirectory(tif, offset) == 1;
}
