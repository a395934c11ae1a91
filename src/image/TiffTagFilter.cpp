/*
 * Removes chosen tags from a TIFF's directories in place, and converts a TIFF file page by page
 * into a newly written one in memory. The filter follows the directory chain from the header, with
 * reader and writer working on one store and sharing its position, so each access that is not
 * sequential sets the offset first. The conversion instead loads each page into a single image
 * object and has the writer, bound to that image, append it.
 */
#include "image/TiffTagFilter.h"

#include <chrono>
#include <ctime>
#include <set>
#include <string>

#include "core/Exceptions.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "image/ImageWriterBitNormal.h"

// On entry offset is the directory's position, on success the position of the next one, or 0 at
// the end of the chain.
bool TiffTagFilter::filterIFD(uint32_t& offset) {
  TRACE_SCOPE("TiffTagFilter::filterIFD");
  const uint32_t dirOffset = offset;
  int32_t size = 0;
  if (!store_.size(size)) return false;
  if (dirOffset > 0x7FFFFFFFu || static_cast<int64_t>(dirOffset) + 2 > size)
    return TRACE_ERROR("IFD offset %u past the end %d", dirOffset, size), false;
  TRACE_LINE();
  if (!store_.setOffset(static_cast<int32_t>(dirOffset))) return false;
  uint32_t count = 0;
  if (!reader_.readShort(count)) return false;
  count &= 0xFFFFu;
  const int64_t entriesAt = static_cast<int64_t>(dirOffset) + 2;
  // The table needs a two-byte count, 12 bytes per entry and a four-byte link: 14 entries at
  // offset 8 need a file of at least 10 + 168 + 4 = 182 bytes.
  if (entriesAt + 12 * static_cast<int64_t>(count) + 4 > size)
    return TRACE_ERROR("IFD at %u with %u entries passes the end %d", dirOffset, count, size), false;
  ByteBuffer entries;
  if (!store_.read(entries, static_cast<int32_t>(12 * count))) return false;
  const bool little = reader_.littleEndian();
  uint32_t removedHere = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Tags are read from the copy as it was; erasures shift the later ones.
    uint32_t tag = 0;
    if (!store_.setOffset(static_cast<int32_t>(entriesAt + 12 * i))) return false;
    if (!reader_.readShort(tag)) return false;
    tag &= 0xFFFFu;
    if (removeTag(tag)) {
      // Entries already removed have moved the rest forward. If entries 3 and 5 go, the first is
      // cut at byte 36 and the second at (5 - 1) * 12 = 48.
      const int32_t at = static_cast<int32_t>((i - removedHere) * 12);
      entries.remove(at, at + 12);
      TRACE("Erasing tag %u, i=%u, ic=%u", tag, i, i - removedHere);
      ++removedHere;
      ++removed_;
    }
  }
  // The link follows the entries as they are in the store, so the original count is used here, not
  // the reduced one.
  if (!store_.setOffset(static_cast<int32_t>(entriesAt + 12 * count))) return false;
  uint32_t next = 0;
  if (!reader_.readLong(next)) return false;
  offset = next;
  if (removedHere > 0) {
    TRACE("nfilt=%u, rewriting IFD at %u", removedHere, dirOffset);
    writer_.setLittleEndian(little);
    // The shorter table starts at the same offset, so links to it stay valid, and the link to the
    // next directory moves up behind the last kept entry. Without two of 14 entries it takes 150
    // bytes instead of 174; the 24 bytes after it are left as they were.
    if (!store_.setOffset(static_cast<int32_t>(dirOffset)) || !writer_.writeShort(count - removedHere) ||
        !store_.write(entries) || !writer_.writeLong(next))
      return false;
  }
  return true;
}

bool TiffCompressor::filterIFDs() {
  TRACE_SCOPE("TiffCompressor::filterIFDs");
  TRACE_LINE();
  if (!store_.setOffset(0) || !reader_.init()) return false;
  writer_.setLittleEndian(reader_.littleEndian());
  uint32_t offset = reader_.firstIFDOffset();
  TRACE("ifdOffset=%u", offset);
  std::set<uint32_t> seen;
  while (offset != 0) {
    // A chain such as 8, 200, 8 fails at the second 8 instead of running forever.
    if (!seen.insert(offset).second) return TRACE_ERROR("IFD loop at %u", offset), false;
    if (static_cast<int>(seen.size()) > kMaxDirectories) return TRACE_ERROR("too many IFDs"), false;
    TRACE("reading IFD at %u", offset);
    if (!filterIFD(offset)) return false;
  }
  return true;
}

bool TiffPrivateTagFilter::removePrivateTags(RandomAccessStore& store, uint32_t& removedCount) {
  TRACE_SCOPE("TiffPrivateTagFilter::removePrivateTags");
  OperatorExceptionManager guard;
  bool ok = false;
  try {
    TiffPrivateTagFilter filter(store);
    ok = filter.filterIFDs();
    // The caller's count is left alone when filtering fails.
    if (ok) removedCount = filter.removedCount();
    if (ok && traceIsOnFor("filtered-tiff")) {
      // A diagnostic copy, next to the trace file when there is one.
      int32_t size = 0;
      ByteBuffer all;
      const std::string dir = traceGetDirName() != nullptr ? traceGetDirName() : "";
      const std::string path = dir.empty() ? std::string("filtered-tiff.tif") : dir + "/filtered-tiff.tif";
      ok = store.size(size) && store.setOffset(0) && store.read(all, size) && writeFile(all, path);
    }
  } catch (const OperatorException&) {
    ok = false;
  }
  if (ok)
    TRACE("ok");
  else
    TRACE("%s", traceGetError());
  return ok;
}

namespace {
void traceClock(const char* what, int32_t page) {
  TRACE_SCOPE("tif2ntif");
  // The first figure is processor time in clock ticks, the second wall-clock milliseconds since
  // the epoch, so time spent waiting shows as a difference between them.
  TRACE("%s %d: clock=%ld, time=%lld", what, page, static_cast<long>(std::clock()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()));
}
}  // namespace

bool tif2ntif(ByteVec& output, const char* path, int32_t codec) {
  TRACE_SCOPE("tif2ntif");
  BitmapImage image;
  // This load only counts the pages (no pixels are read); every page, the
  // first one too, is read in the loop below.
  image.nrOfPages = -1;
  TRACE_LINE();
  if (!image.loadFirstPage(path, "tif", nullptr)) {
    if (traceNoError()) TRACE_ERROR("Can't load %s", path);
    return false;
  }
  TRACE("inFileName=%s, nrOfPages=%d", path, image.nrOfPages);
  ByteBuffer bytes;
  MEMRandomAccessStore store(&bytes);
  // The writer refers to image and store, so both must outlive it, and each load below changes
  // what it writes next.
  BitNormalTiff tiff(image, store);
  tiff.codec = codec;
  tiff.dataAfterIFD = false;
  // Taken once before the loop, because the loads in it work on the same image object.
  const int32_t pages = image.nrOfPages;
  for (int32_t n = 1; n <= pages; ++n) {
    if (traceScope_.enabled()) traceClock("page", n);
    // Selects the page for the load that follows; numbering starts at 1.
    image.pageNr = n;
    TRACE_LINE();
    if (!image.loadFormat(path, "tif", Image::kSelectedPage, nullptr)) {
      if (traceNoError()) TRACE_ERROR("Can't load %s", path);
      TRACE("%s", traceGetError());
      return false;
    }
    bool ok;
    if (n == 1) {
      ok = tiff.writeHeader();
    } else {
      // The previous page's state is cleared before the append is prepared; only the first page
      // writes the file header.
      tiff.clearPage();
      ok = tiff.prepare2append();
    }
    // Pixel data goes out before the directory, in keeping with dataAfterIFD being false.
    if (!ok || !tiff.writeImageData() || !tiff.writeIFD()) {
      TRACE("%s", traceGetError());
      return false;
    }
  }
  if (traceScope_.enabled()) traceClock("end", pages);
  // output is assigned only after the last page, so a failure on the way leaves the caller's
  // vector unchanged.
  output = bytes.toVector();
  return true;
}
