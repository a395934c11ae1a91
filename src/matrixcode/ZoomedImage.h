#pragma once
// The zoomed debug picture of a decoding stage: an 8-bit grey clip of the
// page enlarged by a whole factor, on which single pixels are marked green
// (127), red (128) or blue (126) at page positions.
#include <cstdint>
#include <string>

#include "image/ImagePalette.h"
#include "matrixcode/DiagnosticImage.h"
#include "matrixcode/Geometry.h"
#include "matrixcode/MatrixImage.h"

class ZoomedImage : public MatrixImage {
 public:
  static constexpr uint32_t kGreen = 127;
  static constexpr uint32_t kRed = 128;
  static constexpr uint32_t kBlue = 126;

  // 0, or -1 with "uggh" when the picture cannot be sized.
  int zoom(MatrixImage& source, const PixRect& clip, int32_t factor);
  PixelPoint fpoint2pixel(const FPoint& point) const;
  int setGreenPoint(const FPoint& point) { return mark(point, kGreen, true); }
  int setRedPoint(const FPoint& point) { return mark(point, kRed, false); }
  int setBluePoint(const FPoint& point) { return mark(point, kBlue, false); }
  int setBlueCenter(PixelPoint pixel) { return mark(FPoint{pixel.x + 0.5, pixel.y + 0.5}, kBlue, false); }
  // Under the trace keyword only; see saveDiagnosticImage.
  bool saveAs(const char* keyword, const std::string& directory, const std::string& name, std::string* written = nullptr);

  int32_t topLeftX = 0;
  int32_t topLeftY = 0;
  int32_t factor = 1;
  int32_t sourceHeight = 0;
  bool rcblInput = false;

 private:
  int mark(const FPoint& point, uint32_t value, bool traced);
};
