/*
 * Delivers a strip's decoded data either as one buffer or row by row to a sink. Page properties
 * are fetched lazily into public fields, and each step first calls the getters whose fields it
 * uses. Both read paths then choose between libtiff's decoding and the separate fax decoder, which
 * works on the raw strip bytes. The choice depends on the compression field, so that must be
 * loaded before it is made. A sink that returns false stops the row loop and makes the read fail.
 */
#include "image/TiffStripReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Trace.h"
#include "image/FaxDecoder.h"
#include "image/ImageData.h"

int TiffStripReader::errorHandler(TIFF*, void*, const char* module, const char* format, va_list args) {
  TRACE_SCOPE("TiffStripReader::errorHandler");
  char text[4096];
  // Text beyond 4095 characters is cut off, and a null format is replaced by an empty one because
  // vsnprintf needs a string.
  std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  TRACE_ERROR("module=%s, msg=%s", module != nullptr ? module : "", text);
  // A nonzero result tells libtiff that the message is handled, so it does not go on to the global
  // handler.
  return 1;
}

bool TiffStripReader::getImageHeight() {
  TRACE_SCOPE("TiffStripReader::getImageHeight");
  // A negative field means not read yet. A getter that fails leaves it so, and the next call tries
  // again; the field may be used only after the getter returned true.
  if (imageHeight >= 0) return true;
  uint32_t v = 0;
  // A larger value would turn negative as int32_t and look like a field not yet read.
  if (!TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &v) || v > 0x7FFFFFFFu) {
    if (traceNoError()) TRACE_ERROR("Can't determine image height");
    return false;
  }
  imageHeight = static_cast<int32_t>(v);
  return true;
}

bool TiffStripReader::getImageWidth() {
  TRACE_SCOPE("TiffStripReader::getImageWidth");
  if (imageWidth >= 0) return true;
  uint32_t v = 0;
  if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &v) || v > 0x7FFFFFFFu) {
    if (traceNoError()) TRACE_ERROR("Can't determine image width");
    return false;
  }
  imageWidth = static_cast<int32_t>(v);
  return true;
}

bool TiffStripReader::getCompression() {
  TRACE_SCOPE("TiffStripReader::getCompression");
  if (compression >= 0) return true;
  uint16_t v = 0;
  if (!TIFFGetField(tif_, TIFFTAG_COMPRESSION, &v)) {
    if (traceNoError()) TRACE_ERROR("Can't determine compression");
    return false;
  }
  compression = v;
  return true;
}

bool TiffStripReader::getStripSize() {
  TRACE_SCOPE("TiffStripReader::getStripSize");
  if (stripSize >= 0) return true;
  const tmsize_t v = TIFFStripSize(tif_);
  // A strip beyond the largest pixel block is refused before it is allocated.
  if (v < 1 || v > ImageData::kMaxBytes) {
    if (traceNoError()) TRACE_ERROR("Can't determine strip size");
    return false;
  }
  stripSize = static_cast<int32_t>(v);
  return true;
}

bool TiffStripReader::getStripHeight() {
  TRACE_SCOPE("TiffStripReader::getStripHeight");
  if (stripHeight >= 0) return true;
  uint32_t v = 0;
  if (!TIFFGetField(tif_, TIFFTAG_ROWSPERSTRIP, &v)) {
    // Without the tag the whole image counts as one strip.
    if (!getImageHeight()) return false;
    stripHeight = imageHeight;
    TRACE("Can`t read RowsPerStrip, set to image-height=%d", stripHeight);
    return true;
  }
  // This value is TIFF's default for RowsPerStrip and means no limit, so the height has to come
  // from the strip's size.
  if (v == 0xFFFFFFFFu) {
    if (!getStripSize() || !getImageWidth()) return false;
    // A row is taken as one bit per pixel, rounded up to bytes: a width of 1728 gives 216 bytes,
    // and a strip of 64800 bytes then has 300 rows. A width of 0 would divide by zero, hence the
    // check in the next line.
    const int64_t bytesPerRow = (static_cast<int64_t>(imageWidth) + 7) / 8;
    stripHeight = bytesPerRow > 0 ? static_cast<int32_t>(stripSize / bytesPerRow) : 0;
    TRACE("Calculated stripHeight(%d)", stripHeight);
    return true;
  }
  stripHeight = v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(v);
  TRACE("Red stripHeight(%d) from tag", stripHeight);
  // One strip never holds more rows than the image.
  if (getImageHeight() && stripHeight > imageHeight) stripHeight = imageHeight;
  return true;
}

bool TiffStripReader::getFillOrder() {
  TRACE_SCOPE("TiffStripReader::getFillOrder");
  if (fillOrder != 0) return true;
  uint16_t v = 0;
  if (!TIFFGetField(tif_, TIFFTAG_FILLORDER, &v)) {
    // A file without the tag uses TIFF's default, most significant bit first. 0 is the not-read
    // mark here, as valid values are 1 and 2.
    fillOrder = 1;
    return true;
  }
  if (v != FILLORDER_MSB2LSB && v != FILLORDER_LSB2MSB) {
    if (traceNoError()) TRACE_ERROR("Unknown FillOrder %d", v);
    return false;
  }
  fillOrder = v;
  return true;
}

// Call after getCompression: while the field is still -1 neither test matches and libtiff would be
// chosen.
bool TiffStripReader::useOwnDecoder() const {
  return (compression == COMPRESSION_CCITTFAX4 && tolerateFax4InvalidLastLine_) ||
         (compression == COMPRESSION_CCITTFAX3 && traceIsOnFor("dbg-fax3-img"));
}

bool TiffStripReader::readStrip(int32_t stripNr, ByteBuffer& out) {
  TRACE_SCOPE("TiffStripReader::readStrip");
  TRACE("stripNr=%d", stripNr);
  if (!getStripSize() || !getCompression()) return false;
  out.resize(stripSize);
  TRACE("stripSize=%d", stripSize);
  if (useOwnDecoder()) return readWithFaxDecoder(stripNr, out);
  // Old errors are cleared so that the check after a failed read sees only what this read
  // reported, and the general message is used just when there is none.
  traceClearError();
  // The size of -1 asks for the whole strip, which is why out is sized to a full strip first. An
  // image's last strip can be shorter and then fills only the start of out.
  if (TIFFReadEncodedStrip(tif_, static_cast<uint32_t>(stripNr), out.data(), -1) < 0) {
    if (traceNoError())
      TRACE_ERROR("TIFFReadEncodedStrip() failed, compression=%d, tolerateFax4InvalidLastLine=%s", compression,
                  tolerateFax4InvalidLastLine_ ? "true" : "false");
    return false;
  }
  return true;
}

bool TiffStripReader::readStripRows(int32_t stripNr, const RowSink& sink) {
  TRACE_SCOPE("TiffStripReader::readStrip");
  TRACE("stripNr=%d", stripNr);
  if (!getStripSize() || !getCompression() || !getImageHeight() || !getStripHeight()) return false;
  // A strip without rows succeeds without calling the sink, and the division below is kept from
  // dividing by zero.
  if (stripHeight < 1) return true;
  // For example, a strip of 27648 bytes with 128 rows has 216 bytes per line.
  const int32_t bytesPerLine = stripSize / stripHeight;
  if (useOwnDecoder()) {
    traceClearError();
    return decodeFaxRows(stripNr, bytesPerLine, [&](uchar* row) { return sink(row); });
  }
  const tmsize_t scanline = TIFFScanlineSize(tif_);
  if (scanline < 1 || scanline > stripSize) return TRACE_ERROR("scanline size %lld", (long long)scanline), false;
  // libtiff writes a scanline and the sink may read bytesPerLine, so the row has room for the
  // larger; bytes libtiff does not fill start as zero.
  ByteVec row(static_cast<size_t>(std::max<int64_t>(scanline, bytesPerLine)), 0);
  traceClearError();
  const int64_t first = static_cast<int64_t>(stripNr) * stripHeight;
  // The last strip may be cut short by the image: with 300 rows and 128 per strip, strip 2 starts
  // at row 256 and ends after 44 rows. The 64-bit counter keeps the product from overflowing.
  for (int64_t y = first; y < first + stripHeight && y < imageHeight; ++y) {
    if (TIFFReadScanline(tif_, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      if (traceNoError())
        TRACE_ERROR("TIFFReadEncodedStrip() failed, compression=%d, tolerateFax4InvalidLastLine=%s", compression,
                    tolerateFax4InvalidLastLine_ ? "true" : "false");
      return false;
    }
    if (!sink(row.data())) return false;
  }
  return true;
}

bool TiffStripReader::readWithFaxDecoder(int32_t stripNr, ByteBuffer& out) {
  TRACE_SCOPE("TiffStripReader::readStrip");
  traceClearError();
  if (!getImageHeight() || !getStripHeight()) return false;
  if (stripHeight < 1) return true;
  const int32_t bytesPerLine = stripSize / stripHeight;
  int32_t i = 0;
  return decodeFaxRows(stripNr, bytesPerLine, [&](uchar* row) {
    // Stays inside out, since at most stripHeight rows arrive and stripHeight times bytesPerLine
    // is no more than stripSize.
    std::memcpy(out.data() + static_cast<int64_t>(i++) * bytesPerLine, row, static_cast<size_t>(bytesPerLine));
    return true;
  });
}

bool TiffStripReader::decodeFaxRows(int32_t stripNr, int32_t bytesPerLine, const std::function<bool(uchar* row)>& sink) {
  TRACE_SCOPE("TiffStripReader::readStrip");
  const tmsize_t rawSize = TIFFRawStripSize(tif_, static_cast<uint32_t>(stripNr));
  // The stored byte count can claim more than the file holds.
  const uint64_t fileSize = TIFFGetSizeProc(tif_)(TIFFClientdata(tif_));
  // Checked before the allocation, so a damaged byte count cannot ask for more memory than the
  // file has bytes; the last test keeps the size within int32_t.
  if (rawSize <= 0 || static_cast<uint64_t>(rawSize) > fileSize || rawSize > 0x7FFFFFFF) {
    if (traceNoError()) TRACE_ERROR("rsiz=%lld", static_cast<long long>(rawSize));
    return false;
  }
  ByteBuffer raw;
  raw.resize(static_cast<int32_t>(rawSize));
  if (TIFFReadRawStrip(tif_, static_cast<uint32_t>(stripNr), raw.data(), rawSize) < 0) {
    if (traceNoError()) TRACE_ERROR("Can't read strip %d", stripNr);
    return false;
  }
  TRACE("got raw strip(%d)", stripNr);
  if (!getImageWidth()) return false;
  Fax4DecoderZ05 decoder(raw, imageWidth);
  if (!getFillOrder()) return false;
  if (!decoder.isOpen()) return TRACE_ERROR("fax decoder for width %d not opened", imageWidth), false;
  // The bit order must be set before the first row is decoded.
  if (fillOrder == FILLORDER_LSB2MSB) {
    TRACE("Don't reverse bits");
    decoder.setFillOrder(false);
  }
  TRACE("imageHeight=%d, stripHeight=%d", imageHeight, stripHeight);
  TRACE("bytesPerLine=%d", bytesPerLine);
  // The decoder writes whole rows; a line shorter than that would overrun.
  if (bytesPerLine < (imageWidth + 7) / 8) return TRACE_ERROR("bytesPerLine=%d too short", bytesPerLine), false;
  ByteVec target(static_cast<size_t>(bytesPerLine), 0);
  for (int32_t i = 0; i < stripHeight; ++i) {
    const int64_t row = static_cast<int64_t>(stripNr) * stripHeight + i;
    if (row >= imageHeight) return true;
    TRACE("decoding row %lld", static_cast<long long>(row));
    // The buffer is shared by all rows, so what the previous one left is cleared; a sink that
    // wants to keep a row must copy it.
    std::fill(target.begin(), target.end(), 0);
    const bool ok = compression == COMPRESSION_CCITTFAX3 ? decoder.decodeFax3Row(target.data())
                                                         : decoder.decodeFax4Row(target.data());
    if (!ok) {
      // Only the image's very last row is excused, not the last of each strip. Its partly decoded
      // pixels are dropped and a zero row is delivered, so the sink still gets the full number of
      // rows.
      if (compression == COMPRESSION_CCITTFAX4 && tolerateFax4InvalidLastLine_ && row == imageHeight - 1) {
        TRACE("setting row(%lld,%d) zero", static_cast<long long>(row), i);
        std::fill(target.begin(), target.end(), 0);
        return sink(target.data());
      }
      if (traceNoError()) TRACE_ERROR("row %lld does not decode", static_cast<long long>(row));
      return false;
    }
    if (!sink(target.data())) return false;
  }
  return true;
}
