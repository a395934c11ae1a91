#pragma once
// Helpers of the image tests: fixture directories made by the scripts in
// tests/fixtures, the peers' pixels, rows, temporary directories.
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/Image.h"

namespace imagetest {

// Runs tests/fixtures/<name>.sh once per build directory into
// fixtures/<name> (the lock keeps parallel test processes from making the
// fixtures twice); the script's output goes to fixtures/<name>.log.
inline std::string scriptFixtures(const std::string& name) {
  const std::string dir = std::string(QV_BINARY_DIR) + "/fixtures/" + name;
  // The marker names the script's size, so a changed script runs again.
  struct stat script {};
  stat((std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + name + ".sh").c_str(), &script);
  const std::string marker = dir + "/.done-" + std::to_string(static_cast<long long>(script.st_size));
  if (access(marker.c_str(), F_OK) != 0) {
    const std::string command = "mkdir -p '" + dir + "' && flock '" + dir + ".lock' sh -c \"[ -f '" + marker +
                                "' ] || (bash '" + QV_SOURCE_DIR + "/tests/fixtures/" + name + ".sh' '" + dir +
                                "' > '" + dir + ".log' 2>&1 && touch '" + marker + "')\"";
    const int status = std::system(command.c_str());
    if (access(marker.c_str(), F_OK) != 0) {
      // The tests that need the folder fail with the reason: the shell's
      // status (a spawn refused on a loaded machine) and the script's output.
      std::ifstream log(dir + ".log");
      std::stringstream text;
      text << log.rdbuf();
      ADD_FAILURE() << "fixture script " << name << ".sh did not finish (status " << status << "):\n" << text.str();
    }
  }
  return dir;
}

inline std::string fixtureDir() { return scriptFixtures("images"); }

inline std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

inline ByteVec readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A binary PNM (P4, P5, P6) with maxval 255 as a peer wrote it.
struct PeerImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // red << 16 | green << 8 | blue
};

// Reads a binary PNM; with onlyMagic, other kinds fail.
inline bool loadPnm(const std::string& path, PeerImage& out, const char* onlyMagic = nullptr) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char magic[3] = {0, 0, 0};
  int maxval = 1;
  bool ok = std::fscanf(f, "%2s", magic) == 1;
  auto number = [&](int& v) {
    int c;
    while ((c = std::fgetc(f)) != EOF) {
      if (c == '#') {
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
      } else if (c > ' ') {
        std::ungetc(c, f);
        break;
      }
    }
    return std::fscanf(f, "%d", &v) == 1;
  };
  const std::string m = magic;
  if (onlyMagic != nullptr && m != onlyMagic) ok = false;
  ok = ok && number(out.width) && number(out.height);
  if (ok && m != "P4") ok = number(maxval);
  std::fgetc(f);
  if (!ok || (maxval != 255 && m != "P4")) {
    std::fclose(f);
    return false;
  }
  out.rgb.assign(static_cast<size_t>(out.width) * out.height, 0);
  if (m == "P4") {
    const int32_t rowSize = (out.width + 7) / 8;
    std::vector<unsigned char> row(static_cast<size_t>(rowSize));
    for (int32_t y = 0; y < out.height && ok; ++y) {
      ok = std::fread(row.data(), 1, row.size(), f) == row.size();
      for (int32_t x = 0; x < out.width; ++x)
        out.rgb[static_cast<size_t>(y) * out.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 0xFFFFFF;
    }
  } else {
    const int bpp = m == "P5" ? 1 : 3;
    std::vector<unsigned char> all(out.rgb.size() * bpp);
    ok = std::fread(all.data(), 1, all.size(), f) == all.size();
    for (size_t i = 0; i < out.rgb.size(); ++i)
      out.rgb[i] = bpp == 1 ? all[i] * 0x010101u : (all[3 * i] << 16) | (all[3 * i + 1] << 8) | all[3 * i + 2];
  }
  std::fclose(f);
  return ok && (m == "P4" || m == "P5" || m == "P6");
}

// A raw PPM with maxval 255 as the peer wrote it.
inline bool readPeerPpm(const std::string& path, PeerImage& out) { return loadPnm(path, out, "P6"); }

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

// The row's values as the image gives them.
inline std::vector<int32_t> row(Image& image, int y) {
  ImageSize size;
  image.getSizePal(size, nullptr);
  ImageLine line(static_cast<size_t>(size.width));
  image.readLine(0, size.width, line, y);
  return line;
}

// Little-endian header fields.
inline void put16(ByteVec& v, size_t at, uint32_t x) {
  v[at] = static_cast<uchar>(x);
  v[at + 1] = static_cast<uchar>(x >> 8);
}
inline void put32(ByteVec& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uchar>(x >> (8 * i));
}

// A private directory for files a test writes, removed at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/qvimageXXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
    EXPECT_FALSE(path_.empty()) << "no temporary directory";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace imagetest
