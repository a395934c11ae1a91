/*
 * Writes one bilevel fax page into a little-endian TIFF, either as a new file or behind the pages
 * already there. The opening step finds the pointer that must lead to the new directory; writeIFD
 * gathers the entries, puts long values into the store ahead of the directory and then patches
 * that pointer. Group 4 strips go first, so their offsets and sizes are known when the directory
 * is built. A Group 3 page has its directory first, with a computed strip offset, and its byte
 * count is patched in after the data. All steps share the store's cursor, so helpers that patch
 * elsewhere put it back.
 */
#include "image/ImageWriterBitNormal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/File.h"
#include "core/Trace.h"
#include "core/TracedFile.h"
#include "image/CcittCodes.h"
#include "image/Fax3Compressor.h"
#include "image/FaxEncoder.h"
#include "image/FaxImageRows.h"
#include "image/ImageTIF.h"
#include "image/PageOffsets.h"

namespace {
enum : uint16_t { kShort = 3, kLong = 4, kRational = 5, kAscii = 2 };
// Directory chains of files being appended to are followed this far.
constexpr int kMaxDirectories = 100000;
// The kept position of a file's last next-directory offset.
constexpr const char* kLastPointer = "bit-normal last pointer";

// Bytes per item; a type not named here counts as a two-byte short. Multiplied by the count it
// decides whether a value fits the entry's four bytes, and writeIFDEntryValue and writeIFDEntries
// must agree on that.
uint32_t itemSize(uint16_t type) { return type == kAscii ? 1 : type == kLong ? 4 : type == kRational ? 8 : 2; }

// Trace text with eight digits per byte, highest bit first: 0xA0 gives 10100000.
std::string bitText(const uchar* p, int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) text += (p[i] >> b) & 1 ? '1' : '0';
  return text;
}
}  // namespace

BitNormalTiff::BitNormalTiff(Image& image, RandomAccessStore& store)
    : singleStrip((image.options & Image::kOptionSingleStrip) != 0), image_(image), store_(store) {
  TRACE_SCOPE("BitNormalTiff::BitNormalTiff");
}

// The bytes are built by shifts, so the file is little-endian on a host of any byte order. Bits
// above the lower 16 are dropped; 300 is stored as 2C 01.
bool BitNormalTiff::writeShort(uint32_t value) {
  TRACE_SCOPE("BitNormalTiff::writeShort");
  const uchar b[2] = {static_cast<uchar>(value & 0xFF), static_cast<uchar>((value >> 8) & 0xFF)};
  return store_.write(b, 2);
}

bool BitNormalTiff::writeLong(uint32_t value) {
  TRACE_SCOPE("BitNormalTiff::writeLong");
  const uchar b[4] = {static_cast<uchar>(value & 0xFF), static_cast<uchar>((value >> 8) & 0xFF),
                      static_cast<uchar>((value >> 16) & 0xFF), static_cast<uchar>((value >> 24) & 0xFF)};
  return store_.write(b, 4);
}

bool BitNormalTiff::readShort(uint32_t& value) {
  TRACE_SCOPE("BitNormalTiff::readShort");
  uchar b[2];
  if (!store_.read(b, 2)) return false;
  value = b[0] | (b[1] << 8);
  return true;
}

bool BitNormalTiff::readLong(uint32_t& value) {
  TRACE_SCOPE("BitNormalTiff::readLong");
  uchar b[4];
  if (!store_.read(b, 4)) return false;
  // The top byte is made unsigned before its shift, because 0x80 or more shifted by 24 does not
  // fit a signed int.
  value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// Overwrites four bytes at position and returns the cursor to where it was, so that the caller can
// go on appending. If a step fails, the cursor may stay elsewhere.
bool BitNormalTiff::patchLong(uint32_t value, int32_t position) {
  TRACE_SCOPE("BitNormalTiff::patchLong");
  int32_t here = 0;
  TRACE_LINE();
  if (!store_.getOffset(here) || !store_.setOffset(position) || !writeLong(value)) return false;
  return store_.setOffset(here);
}

bool BitNormalTiff::getImageSize() {
  TRACE_SCOPE("BitNormalTiff::getImageSize");
  ImageSize size;
  if (!image_.getSizePal(size, nullptr)) return TRACE_ERROR("no image size"), false;
  imageWidth_ = size.width;
  imageLength_ = size.height;
  return true;
}

// Needed before writeIFD when the directory precedes the data: the directory stores rowsPerStrip_,
// which writeFax3Data would set too late.
bool BitNormalTiff::setSingleStripRows() {
  TRACE_SCOPE("BitNormalTiff::setSingleStripRows");
  if (!getImageSize()) return false;
  rowsPerStrip_ = imageLength_;
  return true;
}

// writeStrip appends to the strip lists, so without this the next directory would also list the
// strips of the page before. lastPointer_ is kept on purpose: prepare2append continues from it.
void BitNormalTiff::clearPage() {
  TRACE_SCOPE("BitNormalTiff::clearPage");
  entries_.clear();
  stripOffsets_.clear();
  stripByteCounts_.clear();
  stripByteCountsPos_ = -1;
}

bool BitNormalTiff::writeHeader() {
  TRACE_SCOPE("BitNormalTiff::writeHeader");
  int32_t start = 0;
  TRACE_LINE();
  if (!store_.getOffset(start)) return false;
  const uchar header[4] = {'I', 'I', 42, 0};
  if (!store_.write(header, 4) || !writeLong(0)) return false;
  // The first directory's offset is not known yet. Zero holds its place, and its position, 4 when
  // the header starts the file, is kept for patchIfdOffs.
  pointerToPatch_ = start + 4;
  return true;
}

// Follows the chain from the header's pointer to the zero that ends it. The result is the position
// of that zero, where the next page's offset belongs, not the position of a directory. The cursor
// is left wherever the walk ended.
bool BitNormalTiff::getNxtOffsOffs(int32_t& pointerPosition) {
  TRACE_SCOPE("BitNormalTiff::getNxtOffsOffs");
  int32_t size = 0;
  if (!store_.size(size) || !store_.setOffset(0)) return false;
  uchar header[4];
  if (!store_.read(header, 4)) return false;
  if (header[0] != 'I' || header[1] != 'I' || header[2] != 42 || header[3] != 0)
    return TRACE_ERROR("no little-endian TIFF to append to"), false;
  pointerPosition = 4;
  std::set<uint32_t> seen;
  for (int i = 0; i < kMaxDirectories; ++i) {
    uint32_t next = 0;
    if (!store_.setOffset(pointerPosition) || !readLong(next)) return true;
    if (next == 0) return true;
    // An offset must leave room for the two-byte entry count, and an offset met before means that
    // the chain loops and has no end to append to.
    if (next > static_cast<uint32_t>(size) - 2 || !seen.insert(next).second)
      return TRACE_ERROR("directory chain broken at %#x", next), false;
    uint32_t count = 0;
    if (!store_.setOffset(static_cast<int32_t>(next)) || !readShort(count)) return true;
    // A directory is a two-byte count, 12 bytes per entry and then the next pointer: at offset 8
    // with 12 entries the pointer lies at 8 + 2 + 144 = 154. The sum is made in 64 bits so that a
    // large offset cannot overflow before it is compared with the size.
    const int64_t pointer = static_cast<int64_t>(next) + 2 + 12 * static_cast<int64_t>(count);
    if (pointer + 4 > size) return TRACE_ERROR("directory at %#x passes the end", next), false;
    pointerPosition = static_cast<int32_t>(pointer);
  }
  return TRACE_ERROR("too many directories"), false;
}

bool BitNormalTiff::prepare2append() {
  TRACE_SCOPE("BitNormalTiff::prepare2append");
  int32_t size = 0;
  TRACE_LINE();
  if (!store_.size(size)) return false;
  // The chain is walked in both variants, so a file that does not end with
  // its last next-IFD pointer is never patched in the wrong place; the page
  // this object wrote last, or the kept position for a file as a writer
  // left it, spares the walk.
  int32_t pointer = lastPointer_;
  // The lambda runs only when the cache has no entry matching the file as it is now. A failed walk
  // gives an empty list, and the code below then walks directly to get a result of its own.
  const PageOffsets kept = pointer >= 0 || path.empty() ? nullptr : cachedPageOffsets(kLastPointer, path, [this] {
    auto list = std::make_shared<PageOffsetList>();
    int32_t at = 0;
    if (getNxtOffsOffs(at)) list->offsets.push_back(static_cast<uint64_t>(at));
    return PageOffsets(list);
  });
  if (kept && !kept->offsets.empty())
    pointer = static_cast<int32_t>(kept->offsets.front());
  else if (pointer < 0 && !getNxtOffsOffs(pointer))
    return false;
  pointerToPatch_ = pointer;
  TRACE("actIfdOffsOffs=%#x/%d", pointer, pointer);
  // The page's bytes go to the end of the file, wherever the pointer to patch lies. multiPage
  // makes writeIFD mark both this page and the first one.
  if (!store_.setOffset(size)) return false;
  multiPage = true;
  return true;
}

// A page written alone carries subfile type 0; once another follows, the first page's value
// becomes 2, one page of several. The entry count takes two bytes, so the first tag lies at first
// + 2, and its value eight bytes further at first + 10. Later appends write the same 2 again.
bool BitNormalTiff::setFirstMultiPageBit() {
  TRACE_SCOPE("BitNormalTiff::setFirstMultiPageBit");
  int32_t here = 0;
  uint32_t first = 0;
  uint32_t tag = 0;
  if (!store_.getOffset(here) || !store_.setOffset(4) || !readLong(first)) return false;
  // Only a first entry that is NewSubfileType is patched.
  if (first != 0 && store_.setOffset(static_cast<int32_t>(first) + 2) && readShort(tag) && tag == 254) {
    TRACE("writing NewSubFileType=2 at %d/%#x", first + 10, first + 10);
    if (!store_.setOffset(static_cast<int32_t>(first) + 10) || !writeLong(2)) return false;
  }
  return store_.setOffset(here);
}

// Aims at 65536 pixels per strip, but at least one row. Width 1728 gives 37 rows; a length of 2200
// then needs (2200 + 36) / 37 = 60 strips, the last with 17 rows. The sum is 64-bit so that it
// cannot overflow for a long image.
void BitNormalTiff::stripLayout(int32_t& rows, int32_t& strips) const {
  TRACE_SCOPE("BitNormalTiff::stripLayout");
  rows = std::max(1, 65536 / std::max(1, imageWidth_));
  strips = static_cast<int32_t>((static_cast<int64_t>(imageLength_) + rows - 1) / rows);
}

// The offset is taken before the bytes move the cursor. Offsets and counts stay in step, index by
// index, as writeIFD stores them in two parallel arrays. An empty strip is still recorded, with
// count 0.
bool BitNormalTiff::writeStrip(const uchar* bytes, int32_t n) {
  TRACE_SCOPE("BitNormalTiff::writeStrip");
  int32_t offset = 0;
  if (!store_.getOffset(offset)) return false;
  stripOffsets_.push_back(static_cast<uint32_t>(offset));
  stripByteCounts_.push_back(static_cast<uint32_t>(n));
  if (traceScope_.enabled()) {
    const int32_t k = std::min(n, 32);
    TRACE("write strip %d, %d bytes", static_cast<int>(stripOffsets_.size()), n);
    TRACE("first %d bytes=\n%s", k, bitText(bytes, k).c_str());
    TRACE("last %d bytes=\n%s", k, bitText(bytes + n - k, k).c_str());
  }
  return n == 0 || store_.write(bytes, n);
}

bool BitNormalTiff::writeImageData() {
  TRACE_SCOPE("BitNormalTiff::writeImageData");
  if (!getImageSize()) return false;
  TRACE("imageWidth=%d, imageLength=%d", imageWidth_, imageLength_);
  if (imageWidth_ < 1 || imageLength_ < 1) return TRACE_ERROR("Invalid image size %dx%d", imageWidth_, imageLength_), false;
  // Fax rows wider than the decoder reads are refused.
  if (imageWidth_ > ccitt::kMaxRowWidth)
    return TRACE_ERROR("Invalid image width %d, fax rows hold at most %d pixels", imageWidth_, ccitt::kMaxRowWidth), false;
  if (codec == kGroup3) return writeFax3Data();
  if (codec == kGroup4) return writeFax4Data();
  return TRACE_ERROR("unsupported codec"), false;
}

bool BitNormalTiff::writeFax4Data() {
  TRACE_SCOPE("BitNormalTiff::writeFax4Data");
  int32_t strips = 0;
  // Sets the member rowsPerStrip_, which writeIFD stores afterwards, so the directory matches the
  // strips cut here.
  stripLayout(rowsPerStrip_, strips);
  TRACE("rowsPerStrip=%d, nStrips=%d", rowsPerStrip_, strips);
  BilevelConverter converter(image_);
  if (!converter.setup()) return false;
  ByteBuffer row;
  for (int32_t s = 0; s < strips; ++s) {
    // Group 4 codes a row against the one above it. A new encoder per strip keeps the strip's
    // first row from depending on the strip before.
    Fax4Encoder* encoder = createFax4Encoder(imageWidth_);
    if (encoder == nullptr) return false;
    const int32_t first = s * rowsPerStrip_;
    const int32_t last = std::min(imageLength_, first + rowsPerStrip_);
    for (int32_t y = first; y < last; ++y) {
      if (!converter.copyLine2Bitmap(y, row) || fax4EncodeLine(encoder, row.data()) != 0) {
        freeFax4Encoder(encoder);
        return false;
      }
    }
    int32_t n = 0, w = 0, rows = 0;
    uchar* bytes = nullptr;
    if (fax4ExtractData(encoder, &n, &bytes, &w, &rows) != 0) return false;
    const bool ok = writeStrip(bytes, n);
    // The extracted bytes belong to this method and are freed whether or not the strip could be
    // written.
    std::free(bytes);
    if (!ok) return false;
  }
  return true;
}

// Codes rows one-dimensionally into either one strip for the whole page or the strips of
// stripLayout. The end-of-line code in front and the return-to-control code at the end are written
// unless their trace switch is on.
bool BitNormalTiff::writeFax3Data() {
  TRACE_SCOPE("BitNormalTiff::writeFax3Data");
  TRACE("singleStrip=%s, imageLength=%d", singleStrip ? "true" : "false", imageLength_);
  int32_t strips = 1;
  if (singleStrip)
    rowsPerStrip_ = imageLength_;
  else
    stripLayout(rowsPerStrip_, strips);
  BilevelConverter converter(image_);
  if (!converter.setup()) return false;
  const bool leadingEol = !traceIsOnFor("fax3-without-leading-eol");
  const bool rtc = !traceIsOnFor("fax3-without-rtc");
  ByteBuffer row;
  for (int32_t s = 0; s < strips; ++s) {
    ByteBuffer out;
    BitAccu accu;
    accu.reset();
    if (leadingEol) Fax3Codes::addEOL(out, accu);
    const int32_t first = s * rowsPerStrip_;
    const int32_t last = std::min(imageLength_, first + rowsPerStrip_);
    for (int32_t y = first; y < last; ++y) {
      TRACE("row=%d", y);
      if (!converter.copyLine2Bitmap(y, row)) return false;
      if (!Fax3Compressor::compressStrip(row.data(), imageWidth_, out, accu)) return false;
    }
    if (rtc) Fax3Codes::addRTC(out, accu);
    // The accumulator still holds the bits that do not fill a byte. They must reach the buffer
    // after the last code and before writeStrip takes its size.
    accu.flush(out);
    if (!writeStrip(out.data(), out.size())) return false;
  }
  return true;
}

// TIFF wants directories and values stored outside their entry at even offsets. An odd position
// gets one zero byte: 1001 becomes 1002.
bool BitNormalTiff::align2word() {
  TRACE_SCOPE("BitNormalTiff::align2word");
  int32_t offset = 0;
  if (!store_.getOffset(offset)) return false;
  return (offset & 1) == 0 || store_.putByte(0);
}

// Up to four bytes live in the entry itself, padded with zeros: two shorts fit, three take six
// bytes and go to the store. In that case the entry keeps their offset, taken after the alignment,
// and the bytes land at the cursor, so this has to run before the directory is begun.
bool BitNormalTiff::writeIFDEntryValue(Entry& entry, const ByteBuffer& bytes) {
  TRACE_SCOPE("BitNormalTiff::writeIFDEntryValue");
  if (static_cast<uint64_t>(itemSize(entry.type)) * entry.count <= 4) {
    entry.bytes = bytes;
    entry.bytes.setSize(4);
    for (int32_t i = bytes.size(); i < 4; ++i) entry.bytes.data()[i] = 0;
    entry.hasBytes = true;
    return true;
  }
  if (!align2word()) return false;
  int32_t offset = 0;
  if (!store_.getOffset(offset)) return false;
  entry.value = static_cast<uint32_t>(offset);
  return store_.write(bytes);
}

// Uses shorts while the largest value is below 65536, otherwise longs for the whole array. One
// strip at offset 8 is thus a short kept inline, while offsets 8 and 70000 become two longs, eight
// bytes, written to the store.
bool BitNormalTiff::addArrayEntry(Entry& entry, uint16_t tag, const std::vector<uint32_t>& values) {
  TRACE_SCOPE("BitNormalTiff::addArrayEntry");
  const uint32_t largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  entry.tag = tag;
  entry.type = largest < 65536 ? kShort : kLong;
  entry.count = static_cast<uint32_t>(values.size());
  ByteBuffer bytes;
  for (uint32_t v : values) {
    bytes.append(static_cast<uchar>(v & 0xFF));
    bytes.append(static_cast<uchar>((v >> 8) & 0xFF));
    if (entry.type == kLong) {
      bytes.append(static_cast<uchar>((v >> 16) & 0xFF));
      bytes.append(static_cast<uchar>((v >> 24) & 0xFF));
    }
  }
  return writeIFDEntryValue(entry, bytes);
}

// Links the directory that starts at the cursor into the chain, so the entry count must be the
// next thing written. The pointer is then reset to -1, and a further directory needs writeHeader
// or prepare2append first.
bool BitNormalTiff::patchIfdOffs() {
  TRACE_SCOPE("BitNormalTiff::patchIfdOffs");
  int32_t here = 0;
  if (pointerToPatch_ < 0) return TRACE_ERROR("no directory pointer to patch"), false;
  if (!store_.getOffset(here)) return false;
  TRACE("ifdOffs=%#x/%d, stored at %#x/%d", here, here, pointerToPatch_, pointerToPatch_);
  if (!patchLong(static_cast<uint32_t>(here), pointerToPatch_)) return false;
  pointerToPatch_ = -1;
  return true;
}

// Puts out exactly 12 bytes per entry, which the positions computed in writeIFD and the walk in
// getNxtOffsOffs rely on. A short is followed by a zero short to fill the four-byte value field.
bool BitNormalTiff::writeIFDEntries() {
  TRACE_SCOPE("BitNormalTiff::writeIFDEntries");
  for (const Entry& e : entries_) {
    int32_t at = 0;
    if (traceScope_.enabled() && store_.getOffset(at))
      TRACE("writing tag %#x at %#x, count=%u, type=%d", e.tag, at, e.count, e.type);
    if (!writeShort(e.tag) || !writeShort(e.type) || !writeLong(e.count)) return false;
    const uint64_t bytes = static_cast<uint64_t>(itemSize(e.type)) * e.count;
    bool ok;
    if (bytes > 4)
      ok = writeLong(e.value);
    else if (e.hasBytes)
      ok = store_.write(e.bytes.data(), 4);
    else if (e.count == 1 && e.type == kShort)
      ok = writeShort(e.value) && writeShort(0);
    else if (e.count == 1 && e.type == kLong)
      ok = writeLong(e.value);
    else
      return TRACE_ERROR("invalid IFD-entry"), false;
    if (!ok) return false;
  }
  return true;
}

// Builds the entries in ascending tag order, as TIFF requires. Values too long for an entry are
// written while the list is built, so they lie before the directory. For a page with its data
// after the directory, the strip offset and byte count start as 0.
bool BitNormalTiff::writeIFD() {
  TRACE_SCOPE("BitNormalTiff::writeIFD");
  const bool skipSubfile = traceIsOnFor("skip-NewSubfileType");
  entries_.clear();
  // Twelve is the full set of entries, so the vector does not move while a reference returned by
  // add is in use.
  entries_.reserve(12);
  auto add = [this](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) -> Entry& {
    entries_.push_back(Entry{tag, type, count, value, ByteBuffer(), false});
    return entries_.back();
  };
  if (!skipSubfile) {
    if (multiPage && !setFirstMultiPageBit()) return false;
    add(254, kLong, 1, multiPage ? 2 : 0);
  }
  if (!getImageSize()) return false;
  add(256, kLong, 1, static_cast<uint32_t>(imageWidth_));
  add(257, kLong, 1, static_cast<uint32_t>(imageLength_));
  if (codec != kGroup3 && codec != kGroup4) return TRACE_ERROR("Codec not supported"), false;
  add(259, kShort, 1, codec == kGroup3 ? 3 : 4);
  add(262, kShort, 1, 0);
  if (dataAfterIFD) {
    if (!singleStrip) return TRACE_ERROR("dataAfterIFD&&!singleStrip not supported"), false;
    add(273, kLong, 1, 0);
  } else {
    // Type and count are placeholders that addArrayEntry replaces from the strips already written.
    Entry& offsets = add(273, kShort, 0, 0);
    if (!addArrayEntry(offsets, 273, stripOffsets_)) return false;
    if (offsets.type == kShort)
      for (size_t i = 0; i < stripOffsets_.size(); ++i)
        TRACE("stripOffsets[%d]=%u", static_cast<int>(i), stripOffsets_[i]);
  }
  add(278, kLong, 1, static_cast<uint32_t>(rowsPerStrip_));
  if (dataAfterIFD) {
    add(279, kLong, 1, 0);
  } else {
    Entry& counts = add(279, kShort, 0, 0);
    if (!addArrayEntry(counts, 279, stripByteCounts_)) return false;
  }
  const Image::PhysicalDimension& d = image_.physicalDimension;
  for (uint16_t tag : {uint16_t{282}, uint16_t{283}}) {
    ByteBuffer rational;
    ByteBuffer part;
    const uint32_t num = static_cast<uint32_t>(tag == 282 ? d.xNumerator : d.yNumerator);
    const uint32_t den = static_cast<uint32_t>(tag == 282 ? d.xDenominator : d.yDenominator);
    // Numerator, then denominator, each low byte first: 300/1 becomes 2C 01 00 00 01 00 00 00. At
    // eight bytes the value is stored outside the entry.
    for (uint32_t v : {num, den})
      for (int i = 0; i < 4; ++i) rational.append(static_cast<uchar>((v >> (8 * i)) & 0xFF));
    Entry& e = add(tag, kRational, 1, 0);
    if (!writeIFDEntryValue(e, rational)) return false;
  }
  uint32_t unit = 0;
  switch (d.unit) {
    case Image::PhysicalDimension::kInch: unit = 2; break;
    case Image::PhysicalDimension::kCentimetre: unit = 3; break;
    case Image::PhysicalDimension::kNone: unit = 1; break;
    default: return TRACE_ERROR("Invalid physical-dimension"), false;
  }
  add(296, kShort, 1, unit);
  {
    ByteBuffer text;
    for (const char* p = kSoftware; *p != 0; ++p) text.append(static_cast<uchar>(*p));
    text.append(0);
    Entry& e = add(305, kAscii, static_cast<uint32_t>(text.size()), 0);
    if (!writeIFDEntryValue(e, text)) return false;
  }
  // Runs after the last long value, since the pointer must receive the final, even offset of the
  // directory.
  if (!align2word() || !patchIfdOffs()) return false;
  if (traceScope_.enabled()) {
    TRACE("writing IFD-count %d", static_cast<int>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) TRACE("ifd[%d].tag=%#x", static_cast<int>(i), entries_[i].tag);
  }
  if (!writeShort(static_cast<uint32_t>(entries_.size()))) return false;
  if (dataAfterIFD) {
    int32_t p = 0;
    if (!store_.getOffset(p)) return false;
    const int32_t count = static_cast<int32_t>(entries_.size());
    for (int32_t k = 0; k < count; ++k) {
      // p is just past the entry count. The strip will follow the entries and the four-byte next
      // pointer: with 12 entries at p + 144 + 4 = p + 148. The byte count's value lies eight bytes
      // into its entry, for index 7 at p + 84 + 8 = p + 92.
      if (entries_[static_cast<size_t>(k)].tag == 273)
        entries_[static_cast<size_t>(k)].value = static_cast<uint32_t>(p + 12 * count + 4);
      if (entries_[static_cast<size_t>(k)].tag == 279) stripByteCountsPos_ = p + 12 * k + 8;
    }
  }
  // The position is noted before the closing zero is written, as this zero is what the next
  // appended page patches.
  return writeIFDEntries() && store_.getOffset(lastPointer_) && writeLong(0);
}

bool ImageWriterBitNormalOrTIF3::write(const char* path, bool groupThree) {
  TRACE_SCOPE("ImageWriterBitNormalOrTIF3::write");
  if (image == nullptr || path == nullptr) return TRACE_ERROR("no image"), false;
  TRACE("path=%s, pageNr=%d", path, image->pageNr);
  const bool exists = File::fileExist(path);
  int32_t before = 0;
  if (exists) {
    before = sizeOfFile(path);
    TRACE("Filesize before=%d", before);
  }
  FILERandomAccessStore store;
  TRACE_LINE();
  if (!store.open(path, exists)) return false;
  BitNormalTiff tiff(*image, store);
  tiff.path = path;
  if (groupThree) {
    tiff.codec = BitNormalTiff::kGroup3;
    tiff.singleStrip = true;
    tiff.dataAfterIFD = true;
  } else {
    tiff.codec = BitNormalTiff::kGroup4;
    tiff.dataAfterIFD = false;
  }
  bool ok;
  // An existing but empty file has no header to append to and is treated as new.
  if (exists && before > 0) {
    TRACE("append to file");
    ok = tiff.prepare2append();
  } else {
    TRACE("create new file");
    ok = tiff.writeHeader();
  }
  if (ok) {
    if (!tiff.dataAfterIFD) {
      ok = tiff.writeImageData() && tiff.writeIFD();
    } else if (!tiff.singleStrip) {
      ok = (TRACE_ERROR("dataAfterIfd&&!singleStrip not supported"), false);
    } else {
      // The order matters: the rows go into the directory, the directory fixes where the strip
      // lies, and the strip's size is known only after coding, when it is patched into the entry.
      ok = tiff.setSingleStripRows() && tiff.writeIFD() && tiff.writeImageData() &&
           !tiff.stripByteCounts().empty() &&
           tiff.patchLong(tiff.stripByteCounts().front(), tiff.stripByteCountsPosition());
    }
  }
  const bool closed = store.close();
  if (traceScope_.enabled()) TRACE("Filesize after=%d", sizeOfFile(path));
  // Kept only after the close, because the cache notes the file's size and modification time, and
  // further writing would make the entry useless for the next append.
  if (ok && closed) {
    auto last = std::make_shared<PageOffsetList>();
    last->offsets.push_back(static_cast<uint64_t>(tiff.lastPointerPosition()));
    keepPageOffsets(kLastPointer, path, last);
  }
  return ok && closed;
}

namespace {
class BitNormalRWFactory : public ImageRWFactory {
 public:
  explicit BitNormalRWFactory(bool groupThree) : groupThree_(groupThree) {}
  ImageReader* makeReader() override { return new ImageReaderTIF(); }
  ImageWriter* makeWriter() override { return new ImageWriterBitNormalOrTIF3(groupThree_); }

 private:
  bool groupThree_;
};
}  // namespace

ImageRWFactory* newBitNormalRWFactory(bool groupThree) { return new BitNormalRWFactory(groupThree); }
