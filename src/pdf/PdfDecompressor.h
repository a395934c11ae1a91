#pragma once
// Stream filters: FlateDecode with the PNG predictors and TIFF predictor 2.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "pdf/PdfValue.h"

struct FilterEntry {
  std::string name;
  RefPtr<PdfValue> parameters;  // a dictionary, or none
};

class PdfDecompressor {
 public:
  // Largest decoded stream; more output fails the filter.
  static constexpr size_t kDefaultMaxOutput = size_t{256} << 20;
  static size_t maxOutput;

  static bool getFilters(const PdfObject& stream, std::vector<FilterEntry>& filters);
  static bool executeFilters(const std::vector<FilterEntry>& filters, const ByteVec& in, ByteVec& out);
  static bool uncmpFlateDecode(const PdfValue* parameters, const ByteVec& in, ByteVec& out);
  // Replaces bytes (one zlib stream) by at most maxOutput decoded bytes.
  static bool inflate(ByteVec& bytes);
};

class PngPredictor {
 public:
  // PNG rows: a filter byte (None, Sub, Up, Average, Paeth) before each.
  static bool invertPrediction(const ByteVec& data, int32_t columns, int32_t colors, int32_t bitsPerComponent, ByteVec& out);
  // TIFF predictor 2: horizontal differences of the components.
  static bool invertTiffPrediction(const ByteVec& data, int32_t columns, int32_t colors, int32_t bitsPerComponent,
                                   ByteVec& out);
};
