/*
 * Parses the TIFF header from a store and converts 16- and 32-bit fields between numbers and
 * either byte order. The reader's init has to run first: it consumes the header and learns the
 * byte order that later reads decode with. The writer carries an order of its own, so code that
 * edits an existing file must hand it the reader's. Both rest on the static byte converters, which
 * take a bare pointer and leave its length to the caller; the buffer variants check or set the
 * size around them.
 */
#include "image/TiffHandler.h"

#include "core/Trace.h"

// Reads eight bytes in sequence: two for the order mark, two for the magic number, four for the
// first directory's offset. The offset is stored unchecked; whoever follows it compares it with
// the file size.
bool TiffReader::init() {
  TRACE_SCOPE("TiffReader::init");
  ByteBuffer order;
  TRACE_LINE();
  if (!store_->read(order, 2)) return false;
  const uchar first = order.data()[0];
  const uchar second = order.data()[1];
  if (first == 'I' || first == 'M') {
    // The mark is one letter twice, so "IM" is refused as well as a foreign first letter.
    if (second != first) return TRACE_ERROR("Invalid bytesex"), false;
  } else {
    return TRACE_ERROR("Invalid  header"), false;
  }
  // Has to be set before the magic number is read, since readShort decodes with it: the bytes 2A
  // 00 give 42 in little-endian order but 10752 in big-endian.
  littleEndian_ = first == 'I';
  TRACE("bytesex=%s", littleEndian_ ? "littleEndian" : "bigEndian");
  uint32_t magic = 0;
  if (!readShort(magic)) return false;
  // BigTIFF files carry 43 here and are refused, so offsets can stay 32 bits wide.
  if (magic != 42) return TRACE_ERROR("Bad magic number %u", magic), false;
  uint32_t offset = 0;
  if (!readLong(offset)) return false;
  firstIFDOffset_ = offset;
  TRACE("firstIFDOffs=%u/%#x", offset, offset);
  return true;
}

bool TiffReader::readShort(uint32_t& out) {
  TRACE_SCOPE("TiffReader::readShort");
  ByteBuffer bytes;
  TRACE_LINE();
  if (!store_->read(bytes, 2)) return false;
  return getShortFromBuffer(bytes, out);
}

bool TiffReader::readLong(uint32_t& out) {
  TRACE_SCOPE("TiffReader::readLong");
  ByteBuffer bytes;
  TRACE_LINE();
  if (!store_->read(bytes, 4)) return false;
  return getLongFromBuffer(bytes, out);
}

bool TiffReader::getShortFromBuffer(ByteBuffer& buffer, uint32_t& out) {
  TRACE_SCOPE("TiffReader::getShortFromBuffer");
  if (buffer.size() < 2) return TRACE_ERROR("bb.size()=%d", buffer.size()), false;
  uint32_t value = 0;
  TiffHandler::getShortFromBytes(littleEndian_, value, buffer.data());
  // Replaces just the low half of out: with out at 0x00050000 and a field of 0x0102 the result is
  // 0x00050102. Callers therefore start from 0 or mask the result with 0xFFFF.
  out = (out & 0xFFFF0000u) | value;
  return true;
}

bool TiffReader::getLongFromBuffer(ByteBuffer& buffer, uint32_t& out) {
  TRACE_SCOPE("TiffReader::getLongFromBuffer");
  if (buffer.size() < 4) return TRACE_ERROR("bb.size()=%d", buffer.size()), false;
  // Unlike the short form, this overwrites all 32 bits of out.
  return TiffHandler::getLongFromBytes(littleEndian_, out, buffer.data());
}

bool TiffWriter::writeShort(uint32_t value) {
  TRACE_SCOPE("TiffWriter::writeShort");
  ByteBuffer bytes;
  TiffHandler::putShortToBuffer(littleEndian_, value, bytes);
  TRACE_LINE();
  if (!store_->write(bytes)) return false;
  if (traceScope_.enabled()) {
    int32_t offset = 0;
    if (store_->getOffset(offset)) TRACE("wrote bytes before %d", offset);
    TRACE_HEX(bytes.data(), 2);
  }
  return true;
}

bool TiffWriter::writeLong(uint32_t value) {
  TRACE_SCOPE("TiffWriter::writeLong");
  ByteBuffer bytes;
  TiffHandler::putLongToBuffer(littleEndian_, value, bytes);
  TRACE_LINE();
  return store_->write(bytes);
}

// Gives the bytes of one value; a field's data takes this times its count. An unknown type leaves
// size untouched, so the result must be checked before size is used.
bool TiffHandler::getItemSize(uint32_t type, uint32_t& size) {
  TRACE_SCOPE("TiffHandler::getItemSize");
  switch (type) {
    case kAscii:
    case kUndefined:
      size = 1;
      return true;
    case kShort:
      size = 2;
      return true;
    case kLong:
      size = 4;
      return true;
    case kRational:
      // A rational is two 32-bit numbers, numerator and denominator.
      size = 8;
      return true;
    default:
      TRACE_ERROR("Found unknown type %u", type);
      return false;
  }
}

bool TiffHandler::putShortToBytes(bool littleEndian, uint32_t value, uchar* bytes) noexcept {
  TRACE_SCOPE("TiffHandler::putShortToBytes");
  // Bits above the low 16 are dropped without an error: 0x12345 is stored as 45 23 in
  // little-endian order and 23 45 in big-endian.
  const uchar lo = static_cast<uchar>(value & 0xFF), hi = static_cast<uchar>((value >> 8) & 0xFF);
  bytes[0] = littleEndian ? lo : hi;
  bytes[1] = littleEndian ? hi : lo;
  return true;
}

bool TiffHandler::putShortToBuffer(bool littleEndian, uint32_t value, ByteBuffer& buffer) {
  TRACE_SCOPE("TiffHandler::putShortToBuffer");
  buffer.setSize(2);
  return putShortToBytes(littleEndian, value, buffer.data());
}

bool TiffHandler::putLongToBytes(bool littleEndian, uint32_t value, uchar* bytes) noexcept {
  TRACE_SCOPE("TiffHandler::putLongToBytes");
  for (int i = 0; i < 4; ++i) {
    const uchar b = static_cast<uchar>((value >> (8 * i)) & 0xFF);
    // i counts from the least significant byte. For 0x01020304 the first pass takes 04 and puts it
    // at index 0 in little-endian order, at index 3 in big-endian.
    bytes[littleEndian ? i : 3 - i] = b;
  }
  return true;
}

bool TiffHandler::putLongToBuffer(bool littleEndian, uint32_t value, ByteBuffer& buffer) {
  TRACE_SCOPE("TiffHandler::putLongToBuffer");
  buffer.setSize(4);
  return putLongToBytes(littleEndian, value, buffer.data());
}

bool TiffHandler::getShortFromBytes(bool littleEndian, uint32_t& out, const uchar* bytes) noexcept {
  TRACE_SCOPE("TiffHandler::getShortFromBytes");
  out = littleEndian ? bytes[0] | (bytes[1] << 8) : (bytes[0] << 8) | bytes[1];
  return true;
}

bool TiffHandler::getLongFromBytes(bool littleEndian, uint32_t& out, const uchar* bytes) noexcept {
  TRACE_SCOPE("TiffHandler::getLongFromBytes");
  out = 0;
  // The cast comes before the shift because a byte of 0x80 or more moved up by 24 would not fit a
  // signed int.
  for (int i = 0; i < 4; ++i) out |= static_cast<uint32_t>(bytes[littleEndian ? i : 3 - i]) << (8 * i);
  return true;
}

// An unlisted tag yields a text rather than null, so the result can go straight into a format
// string.
const char* TiffHandler::getTagName(uint32_t tag) noexcept {
  TRACE_SCOPE("TiffHandler::getTagName");
  switch (tag) {
    case 254: return "NewSubFileType";
    case 256: return "ImageWidth";
    case 257: return "ImageLength";
    case 259: return "Compression";
    case 262: return "PhotometricInterpretation";
    case 273: return "StripOffsets";
    case 278: return "RowsPerStrip";
    case 279: return "StripByteCounts";
    case 282: return "XResolution";
    case 283: return "YResolution";
    case 296: return "ResolutionUnit";
    default: return "unknown";
  }
}

bool TiffHandler::putIntToIFDEntry(IFDEntry& entry, uint32_t value, bool littleEndian) {
  TRACE_SCOPE("TiffHandler::putIntToIFDEntry");
  // The entry's type and count must be filled in beforehand; they decide how the value is stored
  // and are not changed here.
  if (entry.type != kShort && entry.type != kLong) return TRACE_ERROR("Bad type %d", entry.type), false;
  if (entry.count != 1) return TRACE_ERROR("Bad count %u", entry.count), false;
  if (entry.type == kLong)
    putLongToBytes(littleEndian, value, entry.value);
  else
    putShortToBytes(littleEndian, value, entry.value);
  return true;
}

uchar* TiffHandler::IFDEntry::clearValue() noexcept {
  TRACE_SCOPE("TiffHandler::IFDEntry::clearValue");
  for (uchar& b : value) b = 0;
  return value;
}

bool TiffHandler::IFDEntry::putShort(uint32_t v, bool littleEndian) {
  TRACE_SCOPE("TiffHandler::IFDEntry::putShort");
  if (type != kShort) return TRACE_ERROR("Wrong type %d", type), false;
  if (count != 1) return TRACE_ERROR("Wrong count %u", count), false;
  // A short sits at the start of the four-byte field whatever the byte order. Clearing first makes
  // the two spare bytes zero: 1 in big-endian order becomes 00 01 00 00.
  putShortToBytes(littleEndian, v, clearValue());
  return true;
}

bool TiffHandler::IFDEntry::putLong(uint32_t v, bool littleEndian) {
  TRACE_SCOPE("TiffHandler::IFDEntry::putLong");
  if (type != kLong) return TRACE_ERROR("Wrong type %d", type), false;
  if (count != 1) return TRACE_ERROR("Wrong count %u", count), false;
  putLongToBytes(littleEndian, v, value);
  return true;
}

uint16_t readLittleEndianShort(FILE* stream) {
  TRACE_SCOPE("readLittleEndianShort");
  const int lo = std::fgetc(stream);
  const int hi = std::fgetc(stream);
  // The mask turns fgetc's EOF of -1 into 0xFF, so an ended stream gives 0xFFFF, the same as two
  // real FF bytes; a caller that must tell them apart has to ask the stream.
  return static_cast<uint16_t>((lo & 0xFF) | ((hi & 0xFF) << 8));
}

void writeLittleEndianShort(uint16_t value, FILE* stream) {
  TRACE_SCOPE("writeLittleEndianShort");
  std::fputc(value & 0xFF, stream);
  std::fputc((value >> 8) & 0xFF, stream);
}
