#pragma once
// The PCL 5 interpreter: reads a print file byte by byte into the page
// raster of a PclImage, drawing downloaded bitmap fonts, raster graphics and
// filled rectangles, and hands each page ended by a form feed to the page
// sink. Sequences outside the supported subset end the interpretation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "image/PclImage.h"
#include "image/pcl/PclFont.h"

class PclInterpreter : public PclInterpreterIfc {
 public:
  // Result codes of interpretNext.
  enum Result : int32_t {
    kEnd = 0,
    kCharacter = 1,
    kTab = 1001,
    kLineFeed = 1002,
    kCarriageReturn = 1003,
    kFormFeed = 1004,
    kReset = 1101,
    kUnrecognised = 1107,
  };
  // Raster resolutions and page sides outside these are refused.
  static constexpr int32_t kMaxResolution = 1200;
  static constexpr int64_t kMaxPagePixels = int64_t{40} << 20;

  // Attaches itself to the image; both outlive the interpreter.
  explicit PclInterpreter(PclImage& image);
  ~PclInterpreter() override;

  int32_t pclStep(PclImage&, void* context) override { return interpretNext(context); }
  int32_t interpretNext(void* progress);
  int32_t interpretEscape();
  int32_t readParameter();
  int32_t skipPjlLine();

  // The state of the interpreter, with its initial values.
  struct State {
    PclFont* currentFont = nullptr;
    ByteVec rows[2];
    uint8_t rasterFill = 0;
    uint32_t currentColour = 0;
    uint32_t colourComponent = 0;
    int32_t colourSpace = 0;
    bool defaultPaletteWanted = true;
    int32_t planes = 1;
    int32_t pixelEncoding = 1;
    int32_t renderAlgorithm = 0;
    int32_t pageWidth = 2480;
    int32_t pageHeight = 3507;
    int32_t resolution = 300;
    int32_t unitDivisor = 1;
    int32_t unitsPerInch = 0;  // of the last ESC & u # D; 0: none given
    int32_t orientation = 600;
    int32_t presentation = 0;
    bool rotated = false;
    int32_t compression = 0;
    // The cursor's origin is the corner of the logical page, as on printers.
    int32_t leftOffset = 0;
    int32_t topOffset = 0;
    int32_t pageSizeCode = 26;  // the last ESC & l # A, for a later change of resolution
    bool drawn = false;         // something was drawn since the raster was made
    bool offsetsLocked = false;
    int32_t patternId = 0;
    uint8_t characterCode = 0;
    int32_t rectangleWidth = 0;
    int32_t rectangleHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool pjlSkipped = false;
    int32_t pages = 0;
    int32_t value = 0;
    int32_t sign = 3;
    std::string text;
    int32_t familyCode = 0;
    int32_t commandCode = 0;
    bool notPcl5 = false;  // the print file names another printer language
  };
  State& state() noexcept { return s_; }
  bool rendering() const noexcept { return rendering_; }

 private:
  int getc();
  void ungetc();
  int peekc();
  // v / div; false (nothing to do) with a divisor of 0.
  bool scaled(int64_t v, int32_t& out) const;
  bool isLower(int c) const { return c >= 'a' && c <= 'z'; }

  int32_t familyPercent();
  int32_t familyAmpersand();
  int32_t familyParenthesis(bool open);
  int32_t familyStar();
  // One command of a family; 1900 for an unknown letter, -1 for "ends the
  // sequence" in addition to the code.
  int32_t commandAmpersand(int group, int letter, bool& ends);
  int32_t commandStar(int group, int letter, bool& ends, bool directLetter);
  int32_t commandParenthesis(bool open, int group, int letter, bool& ends);

  void skipToEscape();
  void discard(int64_t n);
  bool makeRaster(int32_t width, int32_t height);
  void pageSize(int32_t v);
  // A new raster resolution: the page is made anew at it while nothing is drawn.
  void setResolution(int32_t v);
  void pictureFrame(bool width);
  void horizontalPosition();
  void verticalPosition();
  void fillRow(int index);
  void setRow(int index, size_t n, uint8_t value);

  // Raster graphics.
  int64_t decode(int index, int64_t n);
  int64_t decodeMode0(ByteVec& row, int64_t n);
  int64_t decodeMode1(ByteVec& row, int64_t n);
  int64_t decodeMode2(ByteVec& row, int64_t n);
  int64_t decodeMode3(ByteVec& row, int64_t n);
  void transferRow(int64_t n);
  void transferPlane(int64_t n);
  void drawRow(int64_t length);
  void fillRectangle(int32_t v);
  void simpleColour();
  void configureImageData(int64_t n);
  void foregroundColour(int32_t v);
  void currentPattern(int32_t v);
  void putPixel(int64_t x, int64_t y, uint32_t colour);
  void glyph(uint8_t code);

  PclImage& image_;
  bool rendering_;
  State s_;
};

// Pages of an interpreted print file into a DIC image (the page raster is
// segmented and left white).
class DicImage;
class DicImageModifier;
class PclDicPageSink : public PclPageSinkIfc {
 public:
  explicit PclDicPageSink(DicImage& image);
  ~PclDicPageSink() override;
  // context: the progress record (const ProgressInfo*), or null.
  bool pclPageDone(PclImage& image, void* context) override;

 private:
  std::unique_ptr<DicImageModifier> modifier_;
};
