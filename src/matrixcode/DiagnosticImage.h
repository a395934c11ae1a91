#pragma once
// Diagnostic pictures of the reader: part of a page enlarged by a whole
// factor, 8-bit grey with three palette entries reserved for marks (126
// blue, 127 green, 128 red). They are written only while their trace
// keyword is named in the trace options, and never over an existing file.
#include <cstdint>
#include <string>

#include "core/RefCounted.h"
#include "image/Image.h"
#include "image/ImagePalette.h"
#include "matrixcode/Geometry.h"

// True when the trace options of the current scope select the keyword
// (named, or "all" without "-keyword").
bool diagnosticKeywordOn(const char* keyword) noexcept;

// Writes image as directory/name.format (the current directory when
// directory is empty) unless that file exists; then as name-1.format,
// name-2.format ... The name taken goes to written. False, with nothing
// written, when the keyword is off or the image cannot be written.
bool saveDiagnosticImage(Image& image, const char* keyword, const std::string& directory, const std::string& name,
                         const char* format, std::string* written = nullptr);

struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class DiagnosticImage {
 public:
  static constexpr int kBlue = 126;
  static constexpr int kGreen = 127;
  static constexpr int kRed = 128;

  // The class-wide directory for saved pictures; empty: the current directory.
  static std::string directory;

  bool zoom(Image& source, const PixRect& clip, int32_t factor);
  // Under the trace keyword only; see saveDiagnosticImage.
  bool save(const char* keyword, const std::string& name, const char* format, std::string* written = nullptr);
  bool setRedCenter(PixelPoint pixel) { return setCenter(pixel, kRed); }
  bool setGreenCenter(PixelPoint pixel) { return setCenter(pixel, kGreen); }
  bool setBlueCenter(PixelPoint pixel) { return setCenter(pixel, kBlue); }
  bool setCenter(PixelPoint pixel, int index);
  bool setPoint(const FPoint& point, int index);
  PixelPoint fpoint2pixel(const FPoint& point) const;

  RefPtr<BitmapImage> image;
  int32_t sourceHeight = 0;
  int32_t factor = 1;
  int32_t topLeftX = 0;
  int32_t topLeftY = 0;
};
