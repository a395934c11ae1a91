/*
 * Keeps images in rows of 1 bit, 1 byte or 3 bytes a pixel behind one line-based interface, which
 * RefImage forwards to one of them. setSizePal has to come first: before it the images have no
 * rows and RefImage has no delegate, so lines are ignored. Readers and writers then pass lines of
 * 32-bit values, which clipRun limits to the row and the line buffer before a pixel is touched. A
 * refused shape leaves size, palette and pixels as they were.
 */
#include "image/RefImage.h"

#include <algorithm>

#include "core/Trace.h"

namespace {
// Total bytes a delegate may hold, as for BitmapImage.
bool sizeAllowed(const ImageSize& size, int64_t bytesPerPixel) {
  // Negative sides go first, as the unsigned casts would turn them into huge values. With 3 bytes
  // a pixel the product can come close to 3 * 2^62, above the signed range but below 2^64.
  if (size.width < 0 || size.height < 0) return false;
  // Both factors below 2^31, so the product fits in 64 bits.
  return static_cast<uint64_t>(size.width) * static_cast<uint64_t>(bytesPerPixel) * static_cast<uint64_t>(size.height) <=
         static_cast<uint64_t>(BitmapImage::kMaxBytes);
}

void traceRow(const ImageLine& line, int32_t x, int32_t n, int32_t y) {
  TRACE_SCOPE("RefImage::traceRow");
  if (y > 4 || !traceIsOn()) return;
  TRACE("y=%d, len=%d", y, n);
  // Callers pass n as it was requested, not clipped, so the dump is held to what the line
  // contains; a negative n counts as 0.
  size_t count = std::min(static_cast<size_t>(n > 0 ? n : 0), line.size());
  TRACE("x=%d", x);
  TRACE_HEX(line.data(), static_cast<int32_t>(count * sizeof(int32_t)));
}

// Bytes that fit both shapes keep their place, so the common top left area survives; added bytes
// are 0. Height 0 drops the rows and with them the width, so 5x0 reads back as 0x0.
void resizeRows(std::vector<ByteVec>& rows, const ImageSize& size, size_t bytesPerPixel) {
  rows.resize(static_cast<size_t>(size.height));
  for (ByteVec& row : rows) row.resize(static_cast<size_t>(size.width) * bytesPerPixel, 0);
}
}  // namespace

// ---- BitMatrix ----------------------------------------------------------------------

bool BitMatrix::resize(int32_t width, int32_t height, bool fill) {
  TRACE_SCOPE("BitMatrix::resize");
  // The upper limit protects the cast to uint16_t below: 65536 would be stored as width 0.
  if (width < 0 || width > kMaxWidth || height < 0) return false;
  if (int64_t{height} * static_cast<int64_t>(bytesForWidth(width)) > BitmapImage::kMaxBytes) return false;
  uchar value = fill ? 0xFF : 0x00;
  size_t bytes = bytesForWidth(width);
  rows_.resize(static_cast<size_t>(height));
  for (Row& row : rows_) {
    // The fill value reaches added bytes only. Widening a row from 3 to 10 pixels adds byte 1 with
    // it, while pixels 3 to 7 take the bits already in byte 0.
    row.bytes.resize(bytes, value);
    row.width = static_cast<uint16_t>(width);
  }
  return true;
}

// Pixels outside the matrix read as false. For x = 10 the byte is 10 >> 3 = 1 and the bit 10 & 7 =
// 2, counted from the lowest.
bool BitMatrix::get(int32_t x, int32_t y) const noexcept {
  if (y < 0 || y >= height()) return false;
  const Row& r = rows_[static_cast<size_t>(y)];
  if (x < 0 || x >= r.width) return false;
  return (r.bytes[static_cast<size_t>(x >> 3)] >> (x & 7)) & 1;
}

// Writes outside the matrix are dropped without notice.
void BitMatrix::set(int32_t x, int32_t y, bool on) noexcept {
  if (y < 0 || y >= height()) return;
  Row& r = rows_[static_cast<size_t>(y)];
  if (x < 0 || x >= r.width) return;
  uchar mask = static_cast<uchar>(1u << (x & 7));
  if (on)
    r.bytes[static_cast<size_t>(x >> 3)] |= mask;
  else
    r.bytes[static_cast<size_t>(x >> 3)] &= static_cast<uchar>(~mask);
}

// ---- BilevelImage -------------------------------------------------------------------

bool BilevelImage::getSizePal(ImageSize& size, Palette* palette) {
  TRACE_SCOPE("BilevelImage::getSizePal");
  size.width = bits_.width();
  size.height = bits_.height();
  if (palette != nullptr) *palette = palette_;
  return true;
}

bool BilevelImage::setSizePal(const ImageSize& size, const Palette& palette) {
  TRACE_SCOPE("BilevelImage::setSizePal");
  // An empty palette means colour values; refusing it makes RefImage::setSizePal move on to an
  // RgbImage.
  if (palette.empty()) return false;
  if (size.width != bits_.width() || size.height != bits_.height()) {
    if (!bits_.resize(size.width, size.height, false)) {
      TRACE_ERROR("Invalid bilevel image size %dx%d", size.width, size.height);
      return false;
    }
  }
  // Taken last, so that a refused size keeps the old palette with the old bits. With an unchanged
  // size this is the only effect of the call.
  palette_ = palette;
  return true;
}

void BilevelImage::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  TRACE_SCOPE("BilevelImage::readLine");
  if (y < 0 || y >= bits_.height()) return;
  // run.x counts pixels in the row, run.offset elements in line. Elements outside the run keep
  // their values, and line is not resized, so the caller gives it its length beforehand.
  ClippedRun run = clipRun(x, n, bits_.row(y).width, line.size());
  const uchar* bytes = bits_.row(y).bytes.data();
  for (int32_t i = 0; i < run.n; ++i) {
    int32_t px = run.x + i;
    line[static_cast<size_t>(run.offset + i)] = (bytes[px >> 3] >> (px & 7)) & 1;
  }
  traceRow(line, x, n, y);
}

void BilevelImage::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  TRACE_SCOPE("BilevelImage::writeLine");
  if (y < 0 || y >= bits_.height()) return;
  ClippedRun run = clipRun(x, n, bits_.row(y).width, line.size());
  uchar* bytes = bits_.row(y).bytes.data();
  for (int32_t i = 0; i < run.n; ++i) {
    int32_t px = run.x + i;
    uchar mask = static_cast<uchar>(1u << (px & 7));
    // A value other than 0 sets the bit, so index 2 reads back as 1.
    if (line[static_cast<size_t>(run.offset + i)] != 0)
      bytes[px >> 3] |= mask;
    else
      bytes[px >> 3] &= static_cast<uchar>(~mask);
  }
}

// ---- PaletteImage -------------------------------------------------------------------

bool PaletteImage::getSizePal(ImageSize& size, Palette* palette) {
  TRACE_SCOPE("PaletteImage::getSizePal");
  // The width is not stored but taken from the first row; resizeRows gives all rows the same
  // length.
  size.width = rows_.empty() ? 0 : static_cast<int32_t>(rows_.front().size());
  size.height = static_cast<int32_t>(rows_.size());
  if (palette != nullptr) *palette = palette_;
  return true;
}

bool PaletteImage::setSizePal(const ImageSize& size, const Palette& palette) {
  TRACE_SCOPE("PaletteImage::setSizePal");
  if (palette.empty()) return false;
  ImageSize current;
  // The null palette spares a copy, as only the size is compared.
  getSizePal(current, nullptr);
  if (!(current == size)) {
    if (!sizeAllowed(size, 1)) {
      TRACE_ERROR("Invalid palette image size %dx%d", size.width, size.height);
      return false;
    }
    resizeRows(rows_, size, 1);
  }
  palette_ = palette;
  return true;
}

void PaletteImage::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  TRACE_SCOPE("PaletteImage::readLine");
  if (y < 0 || y >= static_cast<int32_t>(rows_.size())) return;
  const ByteVec& row = rows_[static_cast<size_t>(y)];
  ClippedRun run = clipRun(x, n, static_cast<int32_t>(row.size()), line.size());
  for (int32_t i = 0; i < run.n; ++i) line[static_cast<size_t>(run.offset + i)] = row[static_cast<size_t>(run.x + i)];
  traceRow(line, x, n, y);
}

void PaletteImage::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  TRACE_SCOPE("PaletteImage::writeLine");
  if (y < 0 || y >= static_cast<int32_t>(rows_.size())) return;
  ByteVec& row = rows_[static_cast<size_t>(y)];
  ClippedRun run = clipRun(x, n, static_cast<int32_t>(row.size()), line.size());
  // Only the low 8 bits of a value are stored, so 256 becomes 0. Indices are not compared with the
  // palette's length.
  for (int32_t i = 0; i < run.n; ++i)
    row[static_cast<size_t>(run.x + i)] = static_cast<uchar>(line[static_cast<size_t>(run.offset + i)]);
}

// ---- RgbImage -----------------------------------------------------------------------

bool RgbImage::getSizePal(ImageSize& size, Palette* palette) {
  TRACE_SCOPE("RgbImage::getSizePal");
  size.width = rows_.empty() ? 0 : static_cast<int32_t>(rows_.front().size() / 3);
  size.height = static_cast<int32_t>(rows_.size());
  // The emptied palette tells the caller that line values are colours, not indices.
  if (palette != nullptr) palette->clear();
  return true;
}

bool RgbImage::setSizePal(const ImageSize& size, const Palette& palette) {
  TRACE_SCOPE("RgbImage::setSizePal");
  // These rows hold colours, so a palette is refused and RefImage chooses another kind.
  if (!palette.empty()) return false;
  ImageSize current;
  getSizePal(current, nullptr);
  if (!(current == size)) {
    if (!sizeAllowed(size, 3)) {
      TRACE_ERROR("Invalid RGB image size %dx%d", size.width, size.height);
      return false;
    }
    resizeRows(rows_, size, 3);
  }
  return true;
}

void RgbImage::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  TRACE_SCOPE("RgbImage::readLine");
  if (y < 0 || y >= static_cast<int32_t>(rows_.size())) return;
  const ByteVec& row = rows_[static_cast<size_t>(y)];
  ClippedRun run = clipRun(x, n, static_cast<int32_t>(row.size() / 3), line.size());
  const uchar* p = row.data() + 3 * static_cast<size_t>(run.x);
  // Red is first in memory and lands in the low byte: bytes 1, 2, 3 read as 0x030201. Bits 24 to
  // 31 are 0.
  for (int32_t i = 0; i < run.n; ++i, p += 3) line[static_cast<size_t>(run.offset + i)] = p[0] | (p[1] << 8) | (p[2] << 16);
  traceRow(line, x, n, y);
}

void RgbImage::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  TRACE_SCOPE("RgbImage::writeLine");
  if (y < 0 || y >= static_cast<int32_t>(rows_.size())) return;
  ByteVec& row = rows_[static_cast<size_t>(y)];
  ClippedRun run = clipRun(x, n, static_cast<int32_t>(row.size() / 3), line.size());
  uchar* p = row.data() + 3 * static_cast<size_t>(run.x);
  for (int32_t i = 0; i < run.n; ++i, p += 3) {
    // Bits 24 to 31 of the value are not stored, so they read back as 0.
    uint32_t v = static_cast<uint32_t>(line[static_cast<size_t>(run.offset + i)]);
    p[0] = static_cast<uchar>(v);
    p[1] = static_cast<uchar>(v >> 8);
    p[2] = static_cast<uchar>(v >> 16);
  }
}

// ---- RefImage -----------------------------------------------------------------------

RefImage::RefImage() {
  TRACE_SCOPE("RefImage::RefImage");
  if (traceIsOn()) TRACE("default construction at %s", traceScopeChain());
}

bool RefImage::getSizePal(ImageSize& size, Palette* palette) {
  TRACE_SCOPE("RefImage::getSizePal");
  if (!delegate_) return false;
  return delegate_->getSizePal(size, palette);
}

bool RefImage::setSizePal(const ImageSize& size, const Palette& palette) {
  TRACE_SCOPE("RefImage::setSizePal");
  // A delegate that accepts the new shape stays in use with its pixels; a new one is built only
  // after a refusal.
  if (delegate_ && delegate_->setSizePal(size, palette)) return true;
  RefPtr<Image> fresh;
  // Indices of 1 or 2 entries fit in one bit, 3 or more get a byte, and no palette means colour
  // values.
  if (palette.size() >= 3)
    fresh = new PaletteImage();
  else if (!palette.empty())
    fresh = new BilevelImage();
  else
    fresh = new RgbImage();
  TRACE_LINE();
  // The new image is shaped before it takes over, so after a refusal the old delegate remains. On
  // success the old pixels are not carried over; the new image starts with zeros.
  if (!fresh->setSizePal(size, palette)) return false;
  delegate_ = fresh;
  return true;
}

void RefImage::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  TRACE_SCOPE("RefImage::readLine");
  // Without a delegate the line keeps its contents.
  if (delegate_) delegate_->readLine(x, n, line, y);
}

void RefImage::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  TRACE_SCOPE("RefImage::writeLine");
  if (delegate_) delegate_->writeLine(x, n, line, y);
}
