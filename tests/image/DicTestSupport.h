#pragma once
// Rasters drawn from text for the DIC tests: line k of the picture is
// raster row k as the segmentation reads it; '.' is white, '#' black,
// other letters colours from a small table.
#include <string>
#include <vector>

#include "image/PclImage.h"

namespace dictest {

inline uint32_t colorOf(char c) {
  switch (c) {
    case '.': return 0xFFFFFF;
    case '#': return 0x000000;
    case 'r': return 0x0000FF;
    case 'g': return 0x00FF00;
    default: return 0x808080;
  }
}

inline PclRaster raster(const std::vector<std::string>& lines) {
  PclRaster r;
  r.height = static_cast<uint32_t>(lines.size());
  r.width = lines.empty() ? 0 : static_cast<uint32_t>(lines[0].size());
  for (const std::string& l : lines) {
    std::vector<uint32_t> row;
    for (char c : l) row.push_back(colorOf(c));
    r.rows.push_back(row);
  }
  return r;
}

inline PclRaster blank(uint32_t width, uint32_t height) {
  PclRaster r;
  r.width = width;
  r.height = height;
  r.rows.assign(height, std::vector<uint32_t>(width, 0xFFFFFF));
  return r;
}

inline bool allWhite(const PclRaster& r) {
  for (const auto& row : r.rows)
    for (uint32_t v : row)
      if (v != 0xFFFFFF) return false;
  return true;
}

}  // namespace dictest
