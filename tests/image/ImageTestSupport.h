#pragma once
// Helpers of the image codec tests: the fixture directory made by
// tests/fixtures/images.sh, the peer's pixels, temporary files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/Image.h"

namespace imagetest {

// Runs the fixture script once (also from parallel test processes: each
// makes its own directory and the first rename wins).
inline std::string fixtureDir() {
  static std::string dir = [] {
    std::string target = std::string(QV_BINARY_DIR) + "/fixtures/images";
    if (access((target + "/done").c_str(), F_OK) != 0) {
      std::string temp = target + ".tmp." + std::to_string(getpid());
      std::string cmd = "bash '" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/images.sh' '" + temp + "'";
      if (std::system(("mkdir -p '" + std::string(QV_BINARY_DIR) + "/fixtures'").c_str()) != 0) return target;
      if (std::system(cmd.c_str()) == 0 && std::rename(temp.c_str(), target.c_str()) != 0)
        std::system(("rm -rf '" + temp + "'").c_str());
    }
    return target;
  }();
  return dir;
}

inline std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

inline ByteVec readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A raw PPM with maxval 255 as the peer wrote it: RGB per pixel.
struct PeerImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // red << 16 | green << 8 | blue
};

inline bool readPeerPpm(const std::string& path, PeerImage& out) {
  ByteVec bytes = readBytes(path);
  // Header tokens with "#" comments; one white-space byte before the raster.
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(bytes[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t.push_back(static_cast<char>(bytes[pos++]));
    ++pos;
    return t;
  };
  if (token() != "P6") return false;
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  if (token() != "255") return false;
  size_t n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  if (bytes.size() < pos + 3 * n) return false;
  out.rgb.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uchar* p = bytes.data() + pos + 3 * i;
    out.rgb[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return true;
}

// The colour of a pixel as RGB (red << 16), whatever the image's kind.
inline uint32_t colourAt(Image& image, const Palette& palette, int x, int y) {
  ImageLine line(1, 0);
  image.readLine(x, 1, line, y);
  uint32_t v = static_cast<uint32_t>(line[0]);
  if (palette.empty()) return v & 0xFFFFFF;
  if (palette.size() <= 2) v = v != 0 ? 1 : 0;
  uint32_t e = v < palette.size() ? palette[v] : 0;
  return ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

// Compares every pixel with the peer's; channels may differ by `tolerance`.
inline ::testing::AssertionResult samePixels(Image& image, const PeerImage& peer, int tolerance = 0) {
  ImageSize size;
  Palette palette;
  image.getSizePal(size, &palette);
  if (size.width != peer.width || size.height != peer.height)
    return ::testing::AssertionFailure() << "size " << size.width << "x" << size.height << ", peer " << peer.width
                                         << "x" << peer.height;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      uint32_t ours = colourAt(image, palette, x, y);
      uint32_t theirs = peer.rgb[static_cast<size_t>(y) * static_cast<size_t>(peer.width) + static_cast<size_t>(x)];
      for (int shift = 0; shift <= 16; shift += 8) {
        int a = static_cast<int>((ours >> shift) & 0xFF);
        int b = static_cast<int>((theirs >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
          return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") " << std::hex << ours << " vs peer "
                                               << theirs;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A private directory for files a test writes, removed at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/qvimageXXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace imagetest
