/*
 * Rebuilds a TIFF file from a compact ASN.1 bag that holds version info, one DIC image with the
 * pages, and a layout of header bits, IFD records and optional filler. expand() first decodes the
 * layout into records_, then encodes each page as Group 4 strips, puts the resulting offsets and
 * sizes into its IFD and writes both at their recorded places. The header follows, and the filler
 * goes last into the bytes nothing else occupies. The byte order must be known before IFD records
 * are decoded, because entry values are kept in file order, and fileLimit_ must be set before
 * anything is written.
 */
#include "image/tiffbag/TiffExpander.h"

#include <algorithm>
#include <cstring>

#include "asn1/ASN1AVList.h"
#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1ObjectFactory.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "image/FaxImageRows.h"
#include "image/tiffbag/DicBagPages.h"

namespace {

// The IFD offset of a record: a DER INTEGER read in full, so that neither a
// negative number nor one beyond 32 bits can pass as some other offset.
bool ifdOffsetOf(const ASN1Object& node, uint32_t& offset) {
  TRACE_SCOPE("ifdOffsetOf");
  if (node.getTypeName() != ASN1_INTEGER) return TRACE_ERROR("no int"), false;
  const ByteVec& c = node.content;
  if (c.empty()) return TRACE_ERROR("can't decode int"), false;
  // DER integers are two's complement, so a set top bit in the first octet means a negative
  // number.
  if ((c[0] & 0x80) != 0) return TRACE_ERROR("negative IFD offset beyond the file limit"), false;
  // Skips leading zero octets but keeps the last one, so zero still has a digit. The octets 00 80
  // 00 00 00 lose the first and give 0x80000000, which fits in 32 bits.
  size_t first = 0;
  while (first + 1 < c.size() && c[first] == 0) ++first;
  if (c.size() - first > 4)
    return TRACE_ERROR("IFD offset of %d bytes beyond the file limit", static_cast<int32_t>(c.size() - first)), false;
  uint32_t value = 0;
  for (size_t i = first; i < c.size(); ++i) value = value << 8 | c[i];
  offset = value;
  return true;
}

// TIFF tag numbers with a decoding of their own in expandIFD(); other tags take the general path
// of expIFDEntry().
constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kResolutionUnit = 296;

// Widened before multiplying, since a 32-bit count times the item size can exceed 32 bits.
int64_t valueBytes(const TiffHandler::IFDEntry& entry, uint32_t itemSize) { return int64_t{entry.count} * itemSize; }

}  // namespace

bool TiffExpander::StripPadding::getPadBit(int32_t index, bool& bit) {
  if (!padBits.setBitPos(index)) return false;
  return padBits.getBit(bit);
}

// The writer shares the output store, so its values land wherever output_ was last positioned. The
// stores and the page source must outlive the expander's work.
TiffExpander::TiffExpander(RandomAccessStore* input, RandomAccessStore* output, TiffBagPagesIfc* pages)
    : input_(input), output_(output), writer_(output), pages_(pages) {}

// Offsets come from the bag, so they are held against fileLimit_ before the output is positioned
// or grown.
bool TiffExpander::checkedOffset(int64_t offset, int64_t n) {
  TRACE_SCOPE("TiffExpander::checkedOffset");
  if (offset < 0 || n < 0 || offset + n > fileLimit_)
    return TRACE_ERROR("offset %lld with %lld bytes beyond the file limit", static_cast<long long>(offset),
                       static_cast<long long>(n)),
           false;
  return true;
}

bool TiffExpander::writeAt(int64_t offset, const void* data, int64_t n) {
  if (!checkedOffset(offset, n)) return false;
  // The narrowing casts here need fileLimit_ to lie within int32_t.
  if (!output_->setOffset(static_cast<int32_t>(offset))) return false;
  // An empty write still moves the position to the offset.
  return n == 0 || output_->write(data, static_cast<int32_t>(n));
}

bool expandTiff(const ByteBuffer& input, ByteBuffer& output, TiffBagPagesIfc& pages) {
  TRACE_SCOPE("expandTiff");
  TRACE("input.size=%d", input.size());
  // The store takes a pointer to a modifiable buffer, which the const input cannot supply.
  ByteBuffer in(input);
  MEMRandomAccessStore inStore(&in);
  MEMRandomAccessStore outStore(&output);
  // Exceptions end here and become a false return, after which the output may hold part of a file.
  try {
    auto expander = std::make_unique<TiffExpander>(&inStore, &outStore, &pages);
    return expander->expand();
  } catch (const BaseException& e) {
    return TRACE_ERROR("%s", e.what()), false;
  } catch (const std::bad_alloc&) {
    return TRACE_ERROR("out of memory"), false;
  }
}

bool expandTiff(const ByteBuffer& input, ByteBuffer& output) {
  DicBagPages pages;
  return expandTiff(input, output, pages);
}

bool TiffExpander::expand() {
  TRACE_SCOPE("TiffExpander::expand");
  // Cleared so that the later traceNoError() tests tell whether a callee has already reported the
  // cause of a failure.
  traceClearError();
  ASN1Object bag;
  if (!readBag(bag)) return false;
  ASN1Object& images = *bag[1];
  if (images.children.count() != 1)
    return TRACE_ERROR("Invalid size of image object %d", images.children.count()), false;
  ASN1Object& layout = *bag[2];
  // Must come before the IFD records, which store their values in the byte order found here.
  if (!readHeader(*layout[0])) return false;
  if (!expandIFDs(*layout[1])) return false;

  const ASN1Object& dic = *images[0];
  const ByteVec dicBytes = dic.content.toVector();
  TRACE_HEX(dicBytes.data(), static_cast<int32_t>(dicBytes.size()));
  if (!pages_->readFile(dicBytes)) {
    if (traceNoError()) TRACE_ERROR("Failed to read dic-image");
    return false;
  }
  const int32_t nPages = pages_->pageCount();
  // Records and pages are matched by index, so the counts have to agree.
  if (static_cast<int64_t>(records_.size()) != nPages)
    return TRACE_ERROR("Document size mismatch, %d ifds, %d dic-pages", static_cast<int32_t>(records_.size()), nPages),
           false;
  // writeHeader() takes the offset of the first record.
  if (records_.empty()) return TRACE_ERROR("no IFD in the bag"), false;
  // The file holds the page codes, what the bag records and its filler.
  int64_t limit = (int64_t{1} << 20) + 16 * static_cast<int64_t>(dicBytes.size());
  int32_t bagSize = 0;
  if (input_->size(bagSize)) limit += 16 * int64_t{bagSize};
  for (int32_t i = 0; i < nPages; ++i) {
    int32_t width = 0, height = 0;
    if (!pages_->pageSize(i, width, height)) return false;
    // Allows two bytes of code for a byte of pixels, plus 4 per row. A page of 1728 x 100 pixels
    // adds 2 * (216 + 2) * 100 = 43600 bytes.
    limit += 2 * ((int64_t{width} + 7) / 8 + 2) * height;
  }
  fileLimit_ = std::min(limit, kMaxFileSize);

  for (size_t i = 0; i < records_.size(); ++i) {
    int32_t width = 0, height = 0;
    if (!pages_->pageSize(static_cast<int32_t>(i), width, height)) return false;
    // expandPage() produces the strip offsets and sizes, completeIFD() moves them into the entries
    // and writeIFD() stores those entries, so the three cannot change places.
    if (!expandPage(*records_[i], static_cast<int32_t>(i))) return false;
    if (!completeIFD(*records_[i], width, height)) return false;
    if (!writeIFD(i)) return false;
  }
  if (!writeHeader()) return false;
  // Filler needs the final strip sizes and the full output size, hence its place at the end. The
  // third layout element may be absent.
  if (layout.children.count() > 2 && !insertTrash(*layout[2])) return false;
  return true;
}

// Reads the whole input, parses it and checks the outer shape. The three children confirmed here
// are what lets expand() index the bag directly.
bool TiffExpander::readBag(ASN1Object& bag) {
  TRACE_SCOPE("TiffExpander::readBag");
  int32_t size = 0;
  if (!input_->size(size) || !input_->setOffset(0)) return false;
  ByteBuffer bytes;
  if (!input_->read(bytes, size)) return false;
  if (!bag.parse(bytes.toVector())) {
    TRACE_HEX(bytes.data(), bytes.size());
    // A general message is added only if the parser has left no error of its own.
    if (traceNoError()) TRACE_ERROR("Could not parse bag");
    return false;
  }
  if (!bag.isSequence()) return TRACE_ERROR("no sequence"), false;
  if (bag.children.count() != 3) return TRACE_ERROR("wrong sequence size(%d)", bag.children.count()), false;
  const ASN1Object& info = bag.children.at(0);
  if (!info.isSequence()) return TRACE_ERROR("no sequence"), false;
  if (info.children.count() != 3) return TRACE_ERROR("wrong sequence size(%d)", info.children.count()), false;
  std::string versionString;
  if (!ASN1ObjectSplitter::extractStringAt(info, &versionString, 2)) return false;
  return extractFileVersion(versionString);
}

// The part after the last dot selects the version: a string without a dot gives -1, one ending in
// ".ResOpt" gives 0, and other endings are refused. The version decides which tags
// getObligateTags() implies.
bool TiffExpander::extractFileVersion(const std::string& versionString) {
  TRACE_SCOPE("TiffExpander::extractFileVersion");
  const size_t dot = versionString.rfind('.');
  if (dot == std::string::npos) {
    version_ = -1;
    return true;
  }
  if (versionString.substr(dot + 1) == TiffCXCommon::getVersionName(0)) {
    version_ = 0;
    return true;
  }
  return TRACE_ERROR("Can't handle version %s of compressed file", versionString.c_str()), false;
}

bool TiffExpander::readHeader(const ASN1Object& headerBits) {
  TRACE_SCOPE("TiffExpander::readHeader");
  if (!headerBits.isBitString()) return TRACE_ERROR("no bit-string"), false;
  std::string bits;
  if (!ASN1DecoderInterface::derDecode(headerBits, bits)) return TRACE_ERROR("can't decode bit-string"), false;
  if (bits.empty()) return TRACE_ERROR("missing header-bits"), false;
  // The first bit alone selects the byte order, 1 for little-endian. Further bits are ignored.
  littleEndian_ = bits[0] == '1';
  writer_.setLittleEndian(littleEndian_);
  TRACE("bytesex=%s", littleEndian_ ? "II" : "MM");
  return true;
}

bool TiffExpander::writeHeader() {
  TRACE_SCOPE("TiffExpander::writeHeader");
  if (!writeAt(0, littleEndian_ ? "II" : "MM", 2)) return false;
  // Continues at byte 2 after the byte-order mark: the TIFF number 42, then at byte 4 the offset
  // of the first IFD.
  return writer_.writeShort(42) && writer_.writeLong(records_.front()->ifdOffset);
}

// ---- IFD records ------------------------------------------------------------

bool TiffExpander::expandIFDs(const ASN1Object& ifdSequence) {
  TRACE_SCOPE("TiffExpander::expandIFDs");
  if (!ifdSequence.isSequence()) return TRACE_ERROR("no sequence"), false;
  const int32_t n = ifdSequence.children.count();
  // Bounds the number of records before memory is set aside for them.
  if (static_cast<uint32_t>(n) > kMaxStrips) return TRACE_ERROR("%d IFD records", n), false;
  records_.clear();
  for (int32_t i = 0; i < n; ++i) records_.push_back(std::make_unique<IFDRecord>());
  for (int32_t i = 0; i < n; ++i)
    if (!expandIFD(ifdSequence.children.at(i), *records_[static_cast<size_t>(i)])) return false;
  return true;
}

// Splits a record into a 2-byte tag count, that many 2-byte tags, and the packed fields. These
// numbers are big-endian whatever the byte order of the TIFF file: the octets 00 01 01 16 announce
// the single tag 278.
bool TiffExpander::readIFDEntries(const ContentOctets& content, std::vector<uint16_t>& optionalTags,
                                  BitStringQR04& bits) {
  TRACE_SCOPE("TiffExpander::readIFDEntries");
  const size_t size = content.size();
  if (size < 2) return TRACE_ERROR("IFD record of %d bytes", static_cast<int32_t>(size)), false;
  const size_t n = (size_t{content[0]} << 8) | content[1];
  // The tag list must lie wholly inside the content before it is indexed.
  if (size < 2 + 2 * n)
    return TRACE_ERROR("IFD record of %d bytes for %d tags", static_cast<int32_t>(size), static_cast<int32_t>(n)),
           false;
  optionalTags.clear();
  for (size_t i = 0; i < n; ++i)
    optionalTags.push_back(static_cast<uint16_t>((content[2 + 2 * i] << 8) | content[3 + 2 * i]));
  if (!bits.setBitPos(0)) return false;
  // Leaves the cursor behind the last bit, so the fields can be read only after a seek to 0.
  for (size_t i = 2 + 2 * n; i < size; ++i)
    if (!bits.putByte(content[i])) return false;
  return true;
}

// Lists the tags a record implies without naming them, in the ascending order that the merge in
// expandIFD() relies on. The resolution tags are implied for version -1; otherwise they have to
// appear among the optional tags.
void TiffExpander::getObligateTags(std::vector<uint16_t>& tags) const {
  tags = {kImageWidth, kImageLength, kCompression, kPhotometric, kStripOffsets, kStripByteCounts};
  if (version_ == -1) {
    tags.push_back(kXResolution);
    tags.push_back(kYResolution);
  }
}

// Works in two passes: it first settles the full list of tags, then reads the packed fields in
// that order. The bits carry no tag or length marks, so an error in the order would shift all
// fields after it.
bool TiffExpander::expandIFD(const ASN1Object& element, IFDRecord& record) {
  TRACE_SCOPE("TiffExpander::expandIFD");
  if (!element.isSequence()) return TRACE_ERROR("no sequence"), false;
  if (element.children.count() != 2) return TRACE_ERROR("Invalid object size %d", element.children.count()), false;
  if (!ifdOffsetOf(element.children.at(0), record.ifdOffset)) return false;
  std::vector<uint16_t> optional;
  BitStringQR04 bits;
  if (!readIFDEntries(element.children.at(1).content, optional, bits)) return false;
  TRACE_LINE();
  // The dump is built only for an enabled trace.
  if (traceScope_.enabled()) {
    ByteBuffer dump;
    bits.getBitString(dump);
    TRACE_HEX(dump.data(), dump.size());
  }

  std::vector<uint16_t> obligate;
  getObligateTags(obligate);
  std::vector<uint16_t> order;
  // Merges the two lists by tag number. Optional 254, 278, 296 with version 0 give 254, 256, 257,
  // 259, 262, 273, 278, 279, 296.
  size_t next = 0;
  for (uint16_t tag : obligate) {
    while (next < optional.size() && optional[next] < tag) order.push_back(optional[next++]);
    order.push_back(tag);
  }
  while (next < optional.size()) order.push_back(optional[next++]);

  record.entries.clear();
  for (uint16_t tag : order) {
    // Entries are allocated one by one, so the pointers the record keeps to some of them do not
    // depend on the vector's storage.
    auto entry = std::make_unique<TiffHandler::IFDEntry>();
    entry->tag = tag;
    record.entries.push_back(std::move(entry));
  }
  if (!bits.setBitPos(0)) return false;
  for (auto& entryPtr : record.entries) {
    TiffHandler::IFDEntry& entry = *entryPtr;
    bool ok = false;
    // Each handler must take exactly the bits of its own field, or the next one starts at the
    // wrong place.
    switch (entry.tag) {
      case kNewSubfileType: ok = expNewSubfileType(bits, entry, record); break;
      case kImageWidth: ok = expImageWidth(bits, entry, record); break;
      case kImageLength: ok = expImageLength(bits, entry, record); break;
      case kCompression: ok = expCompression(bits, entry, record); break;
      case kPhotometric: ok = expPhotometricInterpretation(bits, entry, record); break;
      case kStripOffsets: ok = expStripOffsets(bits, entry, record); break;
      case kRowsPerStrip: ok = expRowsPerStrip(bits, entry, record); break;
      case kStripByteCounts: ok = expStripByteCounts(bits, entry, record); break;
      case kXResolution:
      case kYResolution: ok = expXOrYResolution(bits, entry, record); break;
      case kResolutionUnit: ok = expResolutionUnit(bits, entry, record); break;
      default: ok = expIFDEntry(bits, entry, record); break;
    }
    if (!ok) return false;
    TRACE("tag=%d(%s), typ=%d, count=%u", entry.tag, TiffHandler::getTagName(entry.tag), entry.type, entry.count);
    TRACE_HEX(entry.value, 4);
  }
  return true;
}

bool TiffExpander::expNewSubfileType(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord&) {
  bool b0 = false, b1 = false, b2 = false;
  if (!bits.getBit(b0) || !bits.getBit(b1) || !bits.getBit(b2)) return false;
  entry.type = TiffHandler::kLong;
  entry.count = 1;
  // The flags come lowest first, so the bits 1, 0, 1 give the value 5.
  return entry.putLong((b0 ? 1u : 0u) + (b1 ? 2u : 0u) + (b2 ? 4u : 0u), littleEndian_);
}

// The record holds just the choice between LONG and SHORT. The width itself comes from the page,
// and completeIFD() fills it in through the pointer kept here.
bool TiffExpander::expImageWidth(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record) {
  bool isLong = false;
  if (!bits.getBit(isLong)) return false;
  entry.type = isLong ? TiffHandler::kLong : TiffHandler::kShort;
  entry.count = 1;
  record.imageWidthEntry = &entry;
  return true;
}

bool TiffExpander::expImageLength(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record) {
  bool isLong = false;
  if (!bits.getBit(isLong)) return false;
  entry.type = isLong ? TiffHandler::kLong : TiffHandler::kShort;
  entry.count = 1;
  // As with the width, the value waits for completeIFD().
  record.imageLengthEntry = &entry;
  return true;
}

bool TiffExpander::expCompression(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record) {
  uint32_t value = 0;
  if (!bits.getUnsignedShort(value)) return false;
  entry.type = TiffHandler::kShort;
  entry.count = 1;
  // Kept for expandPage(), which checks the method before it encodes.
  record.compressionEntry = &entry;
  return entry.putShort(value, littleEndian_);
}

bool TiffExpander::expPhotometricInterpretation(BitStringQR04& bits, TiffHandler::IFDEntry& entry,
                                                IFDRecord& record) {
  bool p = false;
  if (!bits.getBit(p)) return false;
  entry.type = TiffHandler::kShort;
  entry.count = 1;
  // Remembered beside the entry because the strip encoder needs the polarity too.
  record.blackIsZero = p;
  return entry.putShort(p ? 1 : 0, littleEndian_);
}

// Decodes where the strips lie and how they are padded. Implicit offsets record just the first
// strip, and expandPage() places the rest directly behind one another; explicit ones list an
// offset per strip. The array's own file position and the pad bits of the strips follow where they
// apply.
bool TiffExpander::expStripOffsets(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record) {
  TRACE_SCOPE("TiffExpander::expStripOffsets");
  bool isLong = false, implicit = false;
  if (!bits.getBit(isLong) || !bits.getBit(implicit)) return false;
  entry.type = isLong ? TiffHandler::kLong : TiffHandler::kShort;
  record.implicitOffsets = implicit;
  record.stripOffsetsEntry = &entry;
  uint32_t pad = 0;
  // Must be read here even when it is 0, since the first offset follows it. A group of 4 makes the
  // values 0 and 1 take four bits.
  if (!bits.getDynamicInteger(pad, 4)) return false;
  if (pad > 1) return TRACE_ERROR("unknown pad algorithm"), false;
  padAlgorithm_ = static_cast<int32_t>(pad);
  uint32_t first = 0;
  if (!bits.getLong(first)) return false;
  uint32_t n = 1;
  // Without a recorded count, n stays 1 and the real number of strips follows later from the page
  // height and RowsPerStrip.
  if (!implicit || padAlgorithm_ == 1) {
    if (!bits.getLong(n)) return false;
  }
  if (n == 0) return TRACE_ERROR("StripOffsets record with 0 strips"), false;
  // Every offset and pad record takes bits of the record.
  if (n > kMaxStrips || (!implicit && int64_t{n - 1} * 32 > bits.sizeInBits()))
    return TRACE_ERROR("StripOffsets record with %u strips", n), false;
  record.recordedStrips = n;
  record.stripOffsets.assign(1, first);
  bool fileReference = false;
  const uint32_t itemSize = isLong ? 4 : 2;
  if (implicit) {
    // Implicit records cannot tell the array size from n, so a flag says whether a position
    // follows.
    if (!bits.getBit(fileReference)) return false;
  } else {
    for (uint32_t i = 1; i < n; ++i) {
      uint32_t offset = 0;
      if (!bits.getLong(offset)) return false;
      record.stripOffsets.push_back(offset);
    }
    // Three SHORT offsets take 6 bytes and need a place outside the entry, while two take 4 and
    // fit inside.
    fileReference = int64_t{n} * itemSize > 4;
  }
  // Provisional, as putLongs2IfdEntry() sets the count from the final list of offsets.
  entry.count = implicit ? 0 : n;
  if (fileReference) {
    uint32_t arrayOffset = 0;
    if (!bits.getLong(arrayOffset)) return false;
    // The position is parked in the value field, where writeIFDEntry() looks for it.
    TiffHandler::putLongToBytes(littleEndian_, arrayOffset, entry.clearValue());
  }
  record.stripPaddings.clear();
  if (padAlgorithm_ == 1) {
    // A strip takes at least its 2-bit size, so a count the record could not hold is refused
    // before the loop allocates.
    if (int64_t{n} * 2 > bits.sizeInBits()) return TRACE_ERROR("StripOffsets record with %u strips", n), false;
    for (uint32_t i = 0; i < n; ++i) {
      auto padding = std::make_unique<StripPadding>();
      uint32_t k = 0;
      if (!bits.getNBitInteger(k, 2)) return false;
      // The size counts whole bytes from 0 to 3, so k = 2 means that 16 pad bits follow.
      padding->nrOfPadBits = static_cast<int32_t>(8 * k);
      for (uint32_t j = 0; j < 8 * k; ++j) {
        bool bit = false;
        if (!bits.getBit(bit) || !padding->padBits.putBit(bit)) return false;
      }
      record.stripPaddings.push_back(std::move(padding));
    }
  }
  return true;
}

bool TiffExpander::expRowsPerStrip(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record) {
  bool isLong = false;
  if (!bits.getBit(isLong)) return false;
  uint32_t value = 0;
  // The type bit also sets the width of the stored number, 32 bits for LONG and 16 for SHORT.
  if (!bits.getNBitInteger(value, isLong ? 32 : 16)) return false;
  entry.type = isLong ? TiffHandler::kLong : TiffHandler::kShort;
  entry.count = 1;
  record.rowsPerStripEntry = &entry;
  return isLong ? entry.putLong(value, littleEndian_) : entry.putShort(value, littleEndian_);
}

// The sizes are not recorded, since they result from encoding the strips. The record gives the
// item type and, if the flag is set, the file position of the array.
bool TiffExpander::expStripByteCounts(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record) {
  bool isLong = false, fileReference = false;
  if (!bits.getBit(isLong) || !bits.getBit(fileReference)) return false;
  entry.type = isLong ? TiffHandler::kLong : TiffHandler::kShort;
  record.stripByteCountsEntry = &entry;
  if (fileReference) {
    uint32_t offset = 0;
    if (!bits.getLong(offset)) return false;
    TiffHandler::putLongToBytes(littleEndian_, offset, entry.clearValue());
  }
  return true;
}

bool TiffExpander::expXOrYResolution(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord&) {
  uint32_t offset = 0;
  if (!bits.getLong(offset)) return false;
  entry.type = TiffHandler::kRational;
  entry.count = 1;
  TiffHandler::putLongToBytes(littleEndian_, offset, entry.clearValue());
  // The 8 bytes of the RATIONAL are copied as recorded and not converted to the file's byte order,
  // unlike the offset above.
  entry.values.resize(8);
  return bits.getBytes(entry.values);
}

bool TiffExpander::expResolutionUnit(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord&) {
  uint32_t value = 0;
  // Two bits are enough for values from 0 to 3.
  if (!bits.getNBitInteger(value, 2)) return false;
  entry.type = TiffHandler::kShort;
  entry.count = 1;
  return entry.putShort(value, littleEndian_);
}

// Handles a tag without special packing: 16 bits of type, 32 bits of count, then the value bytes.
// Up to 4 bytes go straight into the entry; longer values are preceded by their 32-bit file
// offset.
bool TiffExpander::expIFDEntry(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord&) {
  TRACE_SCOPE("TiffExpander::expIFDEntry");
  uint32_t type = 0, count = 0;
  if (!bits.getUnsignedShort(type) || !bits.getLong(count)) return false;
  entry.type = static_cast<uint16_t>(type);
  entry.count = count;
  uint32_t itemSize = 0;
  // The item size tells how many bits belong to the value, so a type without one cannot be passed
  // over and ends the decoding.
  if (!TiffHandler::getItemSize(type, itemSize)) return false;
  const int64_t size = valueBytes(entry, itemSize);
  if (size <= 4) {
    uchar* value = entry.clearValue();
    for (int64_t i = 0; i < size; ++i) {
      uint32_t byte = 0;
      if (!bits.getNBitInteger(byte, 8)) return false;
      value[i] = static_cast<uchar>(byte);
    }
    return true;
  }
  uint32_t offset = 0;
  if (!bits.getLong(offset)) return false;
  TiffHandler::putLongToBytes(littleEndian_, offset, entry.clearValue());
  // The value bytes come from the record itself.
  if (size * 8 > bits.sizeInBits() - bits.getBitPos())
    return TRACE_ERROR("Invalid bit position %d", static_cast<int32_t>(bits.sizeInBits())), false;
  entry.values.resize(static_cast<int32_t>(size));
  return bits.getBytes(entry.values);
}

// Accepts a single SHORT or LONG and undoes the file byte order in which the value was stored.
bool TiffExpander::getIntegerFromIfdEntry(const TiffHandler::IFDEntry& entry, uint32_t& value) {
  TRACE_SCOPE("TiffExpander::getIntegerFromIfdEntry");
  if (entry.count != 1) return TRACE_ERROR("bad count %u", entry.count), false;
  if (entry.type == TiffHandler::kLong) return TiffHandler::getLongFromBytes(littleEndian_, value, entry.value);
  if (entry.type == TiffHandler::kShort) return TiffHandler::getShortFromBytes(littleEndian_, value, entry.value);
  return TRACE_ERROR("bad type %d", entry.type), false;
}

bool TiffExpander::getCompression(const IFDRecord& record, uint32_t& value) {
  TRACE_SCOPE("TiffExpander::getCompression");
  if (record.compressionEntry == nullptr) return TRACE_ERROR("Compression entry not available"), false;
  return getIntegerFromIfdEntry(*record.compressionEntry, value);
}

bool TiffExpander::getRowsPerStrip(const IFDRecord& record, uint32_t& value) {
  // A missing entry yields 0, which expandPage() takes as one strip for the whole page.
  value = 0;
  if (record.rowsPerStripEntry == nullptr) return true;
  return getIntegerFromIfdEntry(*record.rowsPerStripEntry, value);
}

// Stores a list as the entry's value and sets its count. The entry's type must already be SHORT or
// LONG, as it fixes the item size.
bool TiffExpander::putLongs2IfdEntry(const std::vector<uint32_t>& values, TiffHandler::IFDEntry& entry) {
  TRACE_SCOPE("TiffExpander::putLongs2IfdEntry");
  if (entry.type != TiffHandler::kShort && entry.type != TiffHandler::kLong)
    return TRACE_ERROR("expected LONG or SHORT, found %d", entry.type), false;
  const uint32_t itemSize = entry.type == TiffHandler::kLong ? 4 : 2;
  entry.count = static_cast<uint32_t>(values.size());
  const int64_t size = int64_t{entry.count} * itemSize;
  uchar* target = nullptr;
  if (size <= 4) {
    // Two SHORT values or one LONG fit here and replace the field's content.
    target = entry.clearValue();
  } else {
    // The value field is left alone in this case, because it holds the file position for the
    // array.
    entry.values.resize(static_cast<int32_t>(size));
    target = entry.values.data();
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (itemSize == 4)
      TiffHandler::putLongToBytes(littleEndian_, values[i], target + 4 * i);
    else
      TiffHandler::putShortToBytes(littleEndian_, values[i] & 0xFFFF, target + 2 * i);
  }
  return true;
}

// Fills in what the record could not say before the page was encoded: strip offsets, strip sizes,
// width and height. It must run after expandPage() and before writeIFD().
bool TiffExpander::completeIFD(IFDRecord& record, int32_t width, int32_t height) {
  TRACE_SCOPE("TiffExpander::completeIFD");
  if (record.stripOffsetsEntry == nullptr) return TRACE_ERROR("StripOffsets not available"), false;
  if (!putLongs2IfdEntry(record.stripOffsets, *record.stripOffsetsEntry)) return false;
  if (record.stripByteCountsEntry == nullptr) return TRACE_ERROR("StripByteCounts not available"), false;
  if (!putLongs2IfdEntry(record.stripByteCounts, *record.stripByteCountsEntry)) return false;
  if (record.imageWidthEntry == nullptr) return TRACE_ERROR("ImageWidth not available"), false;
  if (!TiffHandler::putIntToIFDEntry(*record.imageWidthEntry, static_cast<uint32_t>(width), littleEndian_))
    return false;
  if (record.imageLengthEntry == nullptr) return TRACE_ERROR("ImageLength not available"), false;
  return TiffHandler::putIntToIFDEntry(*record.imageLengthEntry, static_cast<uint32_t>(height), littleEndian_);
}

bool TiffExpander::writeIFD(size_t index) {
  TRACE_SCOPE("TiffExpander::writeIFD");
  if (index >= records_.size()) return TRACE_ERROR("out-of-range, ifdNr=%d", static_cast<int32_t>(index)), false;
  const IFDRecord& record = *records_[index];
  const int64_t size = 12 * static_cast<int64_t>(record.entries.size()) + 6;
  // The count field of an IFD has 16 bits.
  if (record.entries.size() > 0xFFFF) return TRACE_ERROR("%d entries", static_cast<int32_t>(record.entries.size())), false;
  // The whole IFD is checked at once, as the writer calls below do not go through writeAt().
  if (!checkedOffset(record.ifdOffset, size) || !output_->setOffset(static_cast<int32_t>(record.ifdOffset)))
    return false;
  if (!writer_.writeShort(static_cast<uint32_t>(record.entries.size()))) return false;
  for (const auto& entry : record.entries)
    if (!writeIFDEntry(*entry)) return false;
  // Links to the IFD of the next page; 0 ends the chain.
  const uint32_t next = index + 1 < records_.size() ? records_[index + 1]->ifdOffset : 0;
  return writer_.writeLong(next);
}

// Writes the 12 bytes of an entry at the current position. A value longer than 4 bytes is then
// written at its own offset, and the position returns so that the next entry follows directly.
bool TiffExpander::writeIFDEntry(const TiffHandler::IFDEntry& entry) {
  TRACE_SCOPE("TiffExpander::writeIFDEntry");
  if (!writer_.writeShort(entry.tag) || !writer_.writeShort(entry.type) || !writer_.writeLong(entry.count))
    return false;
  // These bytes are already in file order, so they bypass the converting writer.
  if (!output_->write(entry.value, 4)) return false;
  TRACE("tag=%d(%s), typ=%d, count=%u, valOffs=", entry.tag, TiffHandler::getTagName(entry.tag), entry.type,
        entry.count);
  TRACE_HEX(entry.value, 4);
  uint32_t itemSize = 0;
  if (!TiffHandler::getItemSize(entry.type, itemSize)) return false;
  const int64_t size = valueBytes(entry, itemSize);
  if (size <= 4) return true;
  // Guards the copy below, which takes its length from type and count instead of from the buffer.
  if (entry.values.size() != size)
    return TRACE_ERROR("tag %d: %d value bytes for %lld", entry.tag, entry.values.size(), static_cast<long long>(size)),
           false;
  int32_t back = 0;
  if (!output_->getOffset(back)) return false;
  uint32_t offset = 0;
  TiffHandler::getLongFromBytes(littleEndian_, offset, entry.value);
  if (!writeAt(offset, entry.values.data(), size)) return false;
  TRACE("Wrote %d bytes at %#x/%d", static_cast<int32_t>(size), offset, offset);
  // Without this the next entry would land behind the value just written.
  return output_->setOffset(back);
}

// ---- pages, padding and gaps ------------------------------------------------

bool TiffExpander::expandPage(IFDRecord& record, int32_t page) {
  TRACE_SCOPE("TiffExpander::expandPage");
  uint32_t compression = 0;
  if (!getCompression(record, compression)) return false;
  // Compression 4 is CCITT Group 4, the coding the encoder below produces.
  if (compression != 4) return TRACE_ERROR("compression %d not supported", static_cast<int32_t>(compression)), false;
  int32_t width = 0, height = 0;
  if (!pages_->pageSize(page, width, height)) return false;
  if (height <= 0 || width <= 0) return TRACE_ERROR("page %d of %d x %d pixels", page, width, height), false;
  uint32_t rowsPerStrip = 0;
  if (!getRowsPerStrip(record, rowsPerStrip)) return false;
  // Zero or a value above the height means a single strip, which also keeps the division below
  // valid.
  const int64_t s = rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(height) ? height : rowsPerStrip;
  // Rounds up: 1000 rows at 300 per strip give (1000 + 299) / 300 = 4 strips, the last with 100
  // rows.
  const int64_t m = (height + s - 1) / s;
  TRACE("imageLength=%d, rowsPerStrip=%d", height, static_cast<int32_t>(s));
  if (m > kMaxStrips) return TRACE_ERROR("%lld strips", static_cast<long long>(m)), false;
  // Checked before the loop, which indexes the offsets by strip number.
  if (!record.implicitOffsets && record.stripOffsets.size() < static_cast<size_t>(m))
    return TRACE_ERROR("%d strip offsets for %d strips", static_cast<int32_t>(record.stripOffsets.size()),
                       static_cast<int32_t>(m)),
           false;
  if (padAlgorithm_ == 1 && record.stripPaddings.size() < static_cast<size_t>(m))
    return TRACE_ERROR("%d strip paddings for %d strips", static_cast<int32_t>(record.stripPaddings.size()),
                       static_cast<int32_t>(m)),
           false;

  BitMatrix matrix;
  if (!matrix.resize(width, height, false)) return TRACE_ERROR("page %d of %d x %d pixels", page, width, height), false;
  if (!pages_->renderPage(page, matrix)) return false;
  // Keeps the recorded first offset and makes room for the computed ones.
  if (record.implicitOffsets) record.stripOffsets.resize(static_cast<size_t>(m), 0);
  record.stripByteCounts.assign(static_cast<size_t>(m), 0);
  int64_t c = record.stripOffsets[0];
  // The matrix has 1 for ink in either case, so the polarity of the file is passed to the encoder
  // separately.
  Fax4EncoderQR04 encoder(matrix, !record.blackIsZero);
  for (int64_t i = 0; i < m; ++i) {
    const int64_t y = i * s;
    const int64_t rows = i + 1 < m ? s : height - y;
    if (record.implicitOffsets)
      record.stripOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(c);
    else
      c = record.stripOffsets[static_cast<size_t>(i)];
    ByteBuffer strip;
    if (!encoder.encode(static_cast<int32_t>(y), static_cast<int32_t>(rows), strip)) return false;
    TRACE("encoded %d rows at %d, bb.size=%d, bb=", static_cast<int32_t>(rows), static_cast<int32_t>(y), strip.size());
    TRACE_HEX(strip.data(), std::min(strip.size(), 65536));
    // Padding belongs to the strip, so it is added before the strip is written and its size
    // counted.
    if (!padStrip(record, static_cast<size_t>(i), strip)) return false;
    if (!writeAt(c, strip.data(), strip.size())) return false;
    TRACE("strip %d, offset=%d, size=%d", static_cast<int32_t>(i), static_cast<int32_t>(c), strip.size());
    record.stripByteCounts[static_cast<size_t>(i)] = static_cast<uint32_t>(strip.size());
    if (record.implicitOffsets) {
      // Implicit strips lie back to back: a first strip at 8 with 500 bytes puts the second at
      // 508.
      c += strip.size();
      // Strip offsets are stored in 32 bits.
      if (c > UINT32_MAX) return TRACE_ERROR("strip offset %lld", static_cast<long long>(c)), false;
    }
  }
  return true;
}

// Makes the recorded pad bits the end of an encoded strip. With algorithm 0 the strip stays as
// encoded.
bool TiffExpander::padStrip(IFDRecord& record, size_t stripIndex, ByteBuffer& strip) {
  TRACE_SCOPE("TiffExpander::padStrip");
  if (padAlgorithm_ == 0) return true;
  if (stripIndex >= record.stripPaddings.size())
    return TRACE_ERROR("no padding for strip %d", static_cast<int32_t>(stripIndex)), false;
  StripPadding& padding = *record.stripPaddings[stripIndex];
  const int64_t p = padding.nrOfPadBits, d = padding.nrOfDroppedBits;
  // For 100 bytes, 16 pad bits and none dropped this is 816 bits, or 102 bytes, and the padding
  // takes bits 800 to 815. Dropped bits move the padding forward over the end of the code.
  const int64_t length = 8 * int64_t{strip.size()} + p - d;
  if (p < 0 || d < 0 || length < p) return TRACE_ERROR("padding of %lld bits", static_cast<long long>(p)), false;
  const int32_t old = strip.size();
  strip.resize(static_cast<int32_t>(length / 8));
  if (strip.size() > old) std::memset(strip.data() + old, 0, static_cast<size_t>(strip.size() - old));
  for (int64_t j = 0; j < p; ++j) {
    bool bit = false;
    if (!padding.getPadBit(static_cast<int32_t>(j), bit)) return false;
    const int64_t b = length - p + j;
    // The strip keeps whole bytes, so pad bits beyond the last one are left out.
    if (b / 8 >= strip.size()) continue;
    const uchar mask = static_cast<uchar>(0x80 >> (b % 8));
    uchar& byte = strip.at(static_cast<int32_t>(b / 8));
    byte = bit ? (byte | mask) : (byte & static_cast<uchar>(~mask));
  }
  return true;
}

// Marks the bytes of an IFD, of its values outside the entries and of its strips as taken. It
// needs the strip sizes from expandPage(), and an overlap between two structures makes it fail.
bool TiffExpander::noteIFD(const IFDRecord& record, ChunkSet& chunks) {
  if (!TiffCXCommon::noteIFD(record.ifdOffset, static_cast<int64_t>(record.entries.size()), chunks)) return false;
  for (const auto& entry : record.entries)
    if (!TiffCXCommon::noteIFDEntry(littleEndian_, *entry, chunks)) return false;
  for (size_t j = 0; j < record.stripByteCounts.size() && j < record.stripOffsets.size(); ++j)
    if (!chunks.addChunk(record.stripOffsets[j], record.stripByteCounts[j], "TiffExpander::noteIFD")) return false;
  return true;
}

bool TiffExpander::getInfoGaps(ChunkSet& gaps) {
  // The size of the output as written so far bounds the search, so the IFDs, strips and header
  // must already be in place.
  int32_t total = 0;
  if (!output_->size(total)) return false;
  ChunkSet chunks(total);
  if (!TiffCXCommon::noteHeader(chunks)) return false;
  for (const auto& record : records_)
    if (!noteIFD(*record, chunks)) return false;
  return chunks.getGaps(gaps);
}

// Fills the bytes between the recorded structures. Tag number 1 means that a single octet is
// repeated through the gaps; otherwise the content is the bytes of the gaps one after another, in
// ascending file order.
bool TiffExpander::insertTrash(const ASN1Object& trash) {
  TRACE_SCOPE("TiffExpander::insertTrash");
  const bool fillMode = trash.identifier.getTagNumber() == 1;
  if (fillMode && trash.content.size() != 1)
    return TRACE_ERROR("Assertion, trash-string of unexpected length %d", static_cast<int32_t>(trash.content.size())),
           false;
  // The length given here is a placeholder, as getGaps() replaces both the list and the total.
  ChunkSet gaps(0);
  if (!getInfoGaps(gaps)) return false;
  int64_t bytePos = 0;
  const int64_t trashSize = static_cast<int64_t>(trash.content.size());
  int32_t index = 0;
  for (const auto& gap : gaps.chunks()) {
    // Empty gaps are part of the list and take no filler, though index still counts them for the
    // error message.
    if (gap.second > 0) {
      if (fillMode) {
        const ByteVec fill(static_cast<size_t>(gap.second), trash.content[0]);
        if (!writeAt(gap.first, fill.data(), gap.second)) return false;
      } else {
        // With gaps (8,12) and (30,70) the content must have 82 octets: the first 12 go to offset
        // 8, the next 70 to offset 30.
        if (bytePos + gap.second > trashSize)
          return TRACE_ERROR("Assertion, trash-string too short, bytePos=%lld, gap[%d]=(%lld,%lld), trash.size=%lld",
                             static_cast<long long>(bytePos), index, static_cast<long long>(gap.first),
                             static_cast<long long>(gap.second), static_cast<long long>(trashSize)),
                 false;
        if (!writeAt(gap.first, trash.content.data() + bytePos, gap.second)) return false;
        bytePos += gap.second;
      }
    }
    ++index;
  }
  return true;
}
