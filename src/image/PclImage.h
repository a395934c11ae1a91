#pragma once
// The page raster that the PCL interpreter draws into: one 32-bit colour a
// pixel in palette order (red in bits 0-7), no palette, rows kept
// bottom-up; and the state the interpreter works on.
#include <cstdint>
#include <vector>

#include "core/DataStream.h"
#include "image/Image.h"

// Rows of colour values, element k holding image row height - 1 - k.
class PclRaster : public Image {
 public:
  // A raster larger than this is refused.
  static constexpr int64_t kMaxBytes = int64_t{1} << 30;

  // Width and height; a given palette is emptied.
  bool getSizePal(ImageSize& size, Palette* palette) override;
  // Rebuilds a white raster of the size; false with "pal not empty" for a
  // palette (the size is taken all the same), and false without a change
  // for a negative size or one above kMaxBytes.
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

  std::vector<std::vector<uint32_t>> rows;
  uint32_t width = 0;
  uint32_t height = 0;

 protected:
  // The trace scope names of setSizePal and writeLine.
  virtual const char* className() const { return "PclRaster"; }
};

class PclImage;

// The builder of compact document pages that receives finished pages.
class PclPageSinkIfc {
 public:
  virtual ~PclPageSinkIfc() = default;
  virtual bool pclPageDone(PclImage& image, void* context) = 0;
};

// The PCL interpreter: one step consumes one character or one escape
// sequence and answers a code (0: input exhausted or a sequence it cannot
// handle; 1004: form feed, the page is complete).
class PclInterpreterIfc {
 public:
  static constexpr int32_t kEnd = 0;
  static constexpr int32_t kFormFeed = 1004;
  virtual ~PclInterpreterIfc() = default;
  virtual int32_t pclStep(PclImage& image, void* context) = 0;
};

// The interpreter's state words with their initial values.
struct PclState {
  int32_t pageSize = 504;  // A4 (500 to 511)
  int32_t orientation = 600;  // portrait (600 to 604)
  int32_t resolution = 300;
  int32_t unitOfMeasure = 600;
  int32_t positionDivisor = 1;
  int32_t frameWidth = 2330;
  int32_t frameHeight = 3417;
  int32_t frameLeft = 75;
  int32_t frameTop = 45;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int32_t rectangleWidth = 0;
  int32_t rectangleHeight = 0;
  int32_t rasterCompression = 0;
  int32_t simpleColourMode = 0;
  int32_t bitsPerIndex = 1;
  int32_t rasterBitsPerPixel = 1;
  int32_t colourSpace = 1;
  int32_t fixedSpacing = 1;  // 1 fixed pitch, 0 proportional
  int32_t pagesFinished = 0;
};

class PclImage : public PclRaster {
 public:
  static constexpr int32_t kA4Width = 2480;
  static constexpr int32_t kA4Height = 3507;

  // Both are the caller's and outlive the image.
  PclImage(DataReadStreamIfc* input, PclPageSinkIfc* sink);

  void init();
  // Entries 0 to 7 of the colour table: white, cyan, magenta, blue,
  // yellow, green, red, black in palette order.
  void initPalette();
  // Runs interpreter steps up to a finished page (true) or the end of the
  // input or a sequence the interpreter cannot handle (false).
  bool renderPage(void* context);
  // The interpreter that renderPage runs; without one there is no page.
  void setInterpreter(PclInterpreterIfc* interpreter) noexcept { interpreter_ = interpreter; }

  const void* currentFont = nullptr;  // none at first; the interpreter's
  ByteVec rasterRow;
  ByteVec seedRow;
  std::vector<uint32_t> colourTable;
  PclPageSinkIfc* sink;
  DataReadStreamIfc* input;
  bool hasSink;
  PclState state;

 protected:
  const char* className() const override { return "PclImage"; }

 private:
  PclInterpreterIfc* interpreter_ = nullptr;
};
