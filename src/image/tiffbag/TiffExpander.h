#pragma once
// Rebuilds a signed TIFF file byte for byte from its compact TIFF bag: the
// DER record of header, IFDs, strip layout, pad bits and filler, and the
// page images as DIC.
#include <cstdint>
#include <memory>
#include <vector>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "core/RandomAccessStore.h"
#include "image/TiffHandler.h"
#include "image/tiffbag/BitStringQR04.h"
#include "image/tiffbag/ChunkSet.h"
#include "image/tiffbag/TiffBagPagesIfc.h"

class TiffExpander {
 public:
  // The rebuilt file may not reach beyond this many bytes, nor beyond what
  // the bag's data can fill.
  static constexpr int64_t kMaxFileSize = int64_t{1} << 30;
  // Strips of one page and IFD records of one bag at most.
  static constexpr uint32_t kMaxStrips = 1u << 20;

  struct StripPadding {
    int32_t nrOfPadBits = 0;
    int32_t nrOfDroppedBits = 0;
    BitStringQR04 padBits;
    bool getNrOfPadBits(int32_t& n) const noexcept { return n = nrOfPadBits, true; }
    bool getNrOfDroppedBits(int32_t& n) const noexcept { return n = nrOfDroppedBits, true; }
    bool getPadBit(int32_t index, bool& bit);
  };

  struct IFDRecord {
    std::vector<std::unique_ptr<TiffHandler::IFDEntry>> entries;
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    bool implicitOffsets = false;
    bool blackIsZero = false;
    uint32_t ifdOffset = 0;
    TiffHandler::IFDEntry* stripOffsetsEntry = nullptr;
    TiffHandler::IFDEntry* stripByteCountsEntry = nullptr;
    TiffHandler::IFDEntry* compressionEntry = nullptr;
    TiffHandler::IFDEntry* rowsPerStripEntry = nullptr;
    TiffHandler::IFDEntry* imageLengthEntry = nullptr;
    TiffHandler::IFDEntry* imageWidthEntry = nullptr;
    std::vector<std::unique_ptr<StripPadding>> stripPaddings;
    // The number of strips the StripOffsets record announced.
    uint32_t recordedStrips = 0;
  };

  // Neither is owned; both outlive the expander.
  TiffExpander(RandomAccessStore* input, RandomAccessStore* output, TiffBagPagesIfc* pages);

  bool expand();
  bool readBag(ASN1Object& bag);
  bool extractFileVersion(const std::string& versionString);
  bool readHeader(const ASN1Object& headerBits);
  bool writeHeader();

  bool expandIFDs(const ASN1Object& ifdSequence);
  bool expandIFD(const ASN1Object& element, IFDRecord& record);
  bool readIFDEntries(const ContentOctets& content, std::vector<uint16_t>& optionalTags, BitStringQR04& bits);
  void getObligateTags(std::vector<uint16_t>& tags) const;

  bool expNewSubfileType(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expImageWidth(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expImageLength(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expCompression(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expPhotometricInterpretation(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expStripOffsets(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expRowsPerStrip(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expStripByteCounts(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expXOrYResolution(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expResolutionUnit(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);
  bool expIFDEntry(BitStringQR04& bits, TiffHandler::IFDEntry& entry, IFDRecord& record);

  bool completeIFD(IFDRecord& record, int32_t width, int32_t height);
  bool writeIFD(size_t index);
  bool writeIFDEntry(const TiffHandler::IFDEntry& entry);
  bool getCompression(const IFDRecord& record, uint32_t& value);
  bool getRowsPerStrip(const IFDRecord& record, uint32_t& value);
  bool getIntegerFromIfdEntry(const TiffHandler::IFDEntry& entry, uint32_t& value);
  bool putLongs2IfdEntry(const std::vector<uint32_t>& values, TiffHandler::IFDEntry& entry);

  bool expandPage(IFDRecord& record, int32_t page);
  bool padStrip(IFDRecord& record, size_t stripIndex, ByteBuffer& strip);
  bool getInfoGaps(ChunkSet& gaps);
  bool noteIFD(const IFDRecord& record, ChunkSet& chunks);
  bool insertTrash(const ASN1Object& trash);

  int32_t version() const noexcept { return version_; }
  bool littleEndian() const noexcept { return littleEndian_; }
  const std::vector<std::unique_ptr<IFDRecord>>& records() const noexcept { return records_; }

 private:
  // Output writes bounded by kMaxFileSize.
  bool writeAt(int64_t offset, const void* data, int64_t n);
  bool checkedOffset(int64_t offset, int64_t n);

  int64_t fileLimit_ = kMaxFileSize;
  int32_t padAlgorithm_ = 0;
  int32_t version_ = -1;
  RandomAccessStore* input_;
  RandomAccessStore* output_;
  TiffWriter writer_;
  std::vector<std::unique_ptr<IFDRecord>> records_;
  bool littleEndian_ = true;
  TiffBagPagesIfc* pages_;
};

// The signed TIFF file of a compact TIFF bag; the page images are read
// through pages. False with the reason in the thread's error buffer.
bool expandTiff(const ByteBuffer& input, ByteBuffer& output, TiffBagPagesIfc& pages);
// The same with the pages read as the DIC image of the bag.
bool expandTiff(const ByteBuffer& input, ByteBuffer& output);
