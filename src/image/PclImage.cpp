/*
 * Holds a page raster of 32-bit colours and drives an interpreter that draws on it. Callers count
 * lines from the bottom, while rows are stored from the top, so reading and writing both flip y.
 * Setting the size makes a new white raster, and the page buffers take their length from its
 * width.
 */
#include "image/PclImage.h"

#include <string>

#include "core/Trace.h"

bool PclRaster::getSizePal(ImageSize& size, Palette* palette) {
  size.width = static_cast<int32_t>(width);
  size.height = static_cast<int32_t>(height);
  if (palette != nullptr) palette->clear();
  return true;
}

// A refused size leaves the old raster untouched. A palette that is not empty also returns false,
// but the new white raster is set up all the same.
bool PclRaster::setSizePal(const ImageSize& size, const Palette& palette) {
  const std::string scope = std::string(className()) + "::setSizePal";
  TRACE_SCOPE(scope.c_str());
  if (size.width < 0 || size.height < 0 ||
      int64_t{size.width} * size.height * static_cast<int64_t>(sizeof(uint32_t)) > kMaxBytes) {
    TRACE_ERROR("raster of %dx%d refused", size.width, size.height);
    return false;
  }
  bool ok = true;
  if (!palette.empty()) {
    TRACE_ERROR("pal not empty");
    ok = false;
  }
  rows.clear();
  rows.assign(static_cast<size_t>(size.height), std::vector<uint32_t>(static_cast<size_t>(size.width), 0xFFFFFFu));
  width = static_cast<uint32_t>(size.width);
  height = static_cast<uint32_t>(size.height);
  return ok;
}

void PclRaster::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  if (y < 0 || static_cast<uint32_t>(y) >= height) return;
  const ClippedRun run = clipRun(x, n, static_cast<int32_t>(width), line.size());
  const std::vector<uint32_t>& row = rows[height - 1 - static_cast<uint32_t>(y)];
  for (int32_t i = 0; i < run.n; ++i)
    line[static_cast<size_t>(run.offset + i)] = static_cast<int32_t>(row[static_cast<size_t>(run.x + i)]);
}

void PclRaster::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  const std::string scope = std::string(className()) + "::writeLine";
  TRACE_SCOPE(scope.c_str());
  if (y < 0 || static_cast<uint32_t>(y) >= height) return;
  const ClippedRun run = clipRun(x, n, static_cast<int32_t>(width), line.size());
  std::vector<uint32_t>& row = rows[height - 1 - static_cast<uint32_t>(y)];
  for (int32_t i = 0; i < run.n; ++i)
    row[static_cast<size_t>(run.x + i)] = static_cast<uint32_t>(line[static_cast<size_t>(run.offset + i)]);
  if (traceScope_.enabled()) {
    for (int32_t i = 1; i < run.n; ++i) {
      const int32_t before = line[static_cast<size_t>(run.offset + i - 1)];
      const int32_t value = line[static_cast<size_t>(run.offset + i)];
      if (value != before) {
        TRACE("first change in line %d at %d from %d to %d", y, run.x + i, before, value);
        break;
      }
    }
  }
}

PclImage::PclImage(DataReadStreamIfc* inputStream, PclPageSinkIfc* pageSink)
    : sink(pageSink), input(inputStream), hasSink(pageSink != nullptr) {
  init();
}

void PclImage::init() {
  TRACE_SCOPE("PclImage::init");
  state = PclState();
  currentFont = nullptr;
  colourTable.assign(256, 0);
  setSizePal(ImageSize{kA4Width, kA4Height}, Palette());
  // Must follow setSizePal, which sets width. One bit per pixel is rounded up to whole bytes, so
  // 10 pixels take 2.
  rasterRow.assign((width + 7) / 8, 0);
  seedRow.assign((width + 7) / 8, 0);
}

// Each index bit removes one colour byte from white: index 5 clears the lowest and the highest
// byte and leaves 0x00FF00, index 7 gives black. Entries from 8 up are untouched.
void PclImage::initPalette() {
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t c = 0xFFFFFF;
    if (i & 1) c &= ~0x0000FFu;
    if (i & 2) c &= ~0x00FF00u;
    if (i & 4) c &= ~0xFF0000u;
    colourTable[i] = c;
  }
}

// Steps the interpreter until a form feed completes a page (true) or the input ends (false). Other
// codes just continue the loop. Without an interpreter the result is false.
bool PclImage::renderPage(void* context) {
  TRACE_SCOPE("PclImage::renderPage");
  if (interpreter_ == nullptr) return false;
  for (;;) {
    const int32_t code = interpreter_->pclStep(*this, context);
    if (code == PclInterpreterIfc::kEnd) return false;
    if (code == PclInterpreterIfc::kFormFeed) return true;
  }
}
