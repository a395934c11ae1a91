#include "image/ImagePNM.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "image/ImageBytes.h"
#include "image/ImagePalette.h"

namespace {
// Tokens: runs of non-space characters; "#" starts a comment to the end of
// the line, which counts as white space. The character that ends a token is
// consumed with it, so after the header's last token the raster begins. A
// token that can no longer be what is asked for (a magic longer than two
// characters, a number with another character) is read no further.
class PnmTokens {
 public:
  explicit PnmTokens(ImageBytes& in) : in_(in) {}

  bool next(std::string& token, size_t longest = std::string::npos, bool digits = false) {
    token.clear();
    int c;
    while ((c = get()) >= 0) {
      if (c == '#') {
        skipComment();
        continue;
      }
      if (!std::isspace(c)) break;
    }
    if (c < 0) return false;
    do {
      token.push_back(static_cast<char>(c));
      if (token.size() > longest || (digits && (c < '0' || c > '9'))) return true;
      c = get();
      if (c == '#') {
        skipComment();
        break;
      }
    } while (c >= 0 && !std::isspace(c));
    return true;
  }

  // A decimal token; false when there is none or it is not a number.
  bool number(int64_t& value) {
    std::string token;
    if (!next(token, std::string::npos, true) || token.empty()) return false;
    value = 0;
    for (char ch : token) {
      if (ch < '0' || ch > '9') return false;
      if (value < (int64_t{1} << 40)) value = value * 10 + (ch - '0');
    }
    return true;
  }

  // The bytes ran out somewhere: more of them could have read otherwise.
  bool reachedEnd() const noexcept { return reachedEnd_; }

 private:
  int get() {
    int c = in_.next();
    if (c < 0) reachedEnd_ = true;
    return c;
  }

  void skipComment() {
    int c;
    while ((c = get()) >= 0 && c != '\n' && c != '\r') {
    }
  }

  ImageBytes& in_;
  bool reachedEnd_ = false;
};

struct PnmHeader {
  char kind = 0;  // '1' to '6'
  int32_t width = 0;
  int32_t height = 0;
  int32_t maxval = 1;
};

bool readHeader(PnmTokens& tokens, PnmHeader& header) {
  std::string magic;
  if (!tokens.next(magic, 2) || magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return false;
  header.kind = magic[1];
  int64_t w, h;
  if (!tokens.number(w) || !tokens.number(h) || w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return false;
  header.width = static_cast<int32_t>(w);
  header.height = static_cast<int32_t>(h);
  if (header.kind == '1' || header.kind == '4') return true;
  int64_t maxval;
  if (!tokens.number(maxval) || maxval < 1 || maxval > 65535) return false;
  header.maxval = static_cast<int32_t>(maxval);
  return true;
}

// Sample scaled to 0..255 by 255 / maxval, the product truncated (not
// rounded); samples above maxval count as maxval.
inline int32_t scale(int64_t sample, int32_t maxval) {
  if (maxval == 255) return static_cast<int32_t>(sample & 0xFF);
  if (sample > maxval) sample = maxval;
  return static_cast<int32_t>(sample * 255 / maxval);
}
}  // namespace

bool ImageReaderPNM::read(const char* path) {
  TRACE_SCOPE("ImageReaderPNM::read");
  ImageByteSource source;
  if (!source.open(path)) throw ImageRW::cantOpen();
  TRACE_LINE();
  return decodeSource(source);
}

bool ImageReaderPNM::decode(const uchar* data, size_t size) {
  ImageByteSource source(data, size);
  return decodeSource(source);
}

bool ImageReaderPNM::decodeSource(ImageByteSource& source) {
  TRACE_SCOPE("ImageReaderPNM::decode");
  // The header comes from the first bytes; raw rasters are then read row by
  // row, text rasters (and headers longer than the first bytes) whole.
  constexpr size_t kHeadBytes = 64 * 1024;
  const uchar* data = nullptr;
  size_t size = 0;
  if (!source.head(kHeadBytes, data, size)) throw ImageRW::cantOpen();
  PnmHeader h;
  size_t rasterStart = 0;
  for (;;) {
    ImageBytes head(data, size);
    PnmTokens tokens(head);
    const bool found = readHeader(tokens, h);
    const bool whole = size == source.size();
    if (found && (h.kind >= '4' || whole)) {
      rasterStart = head.position();
      break;
    }
    // Refused within the first bytes: the rest cannot change that.
    if (whole || (!found && !tokens.reachedEnd())) {
      TRACE_ERROR("No PNM found");
      return false;
    }
    if (!source.all(data, size)) throw ImageRW::cantOpen();
  }
  TRACE("P%c %dx%d maxval=%d", h.kind, h.width, h.height, h.maxval);
  const bool raw = h.kind >= '4';
  const int kind = (h.kind - '1') % 3;  // 0 bitmap, 1 greymap, 2 pixmap
  const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  const uint64_t sampleBytes = h.maxval > 255 ? 2 : 1;
  const uint64_t remaining = source.size() - rasterStart;
  // The raster must be there: raw forms by their exact size, text forms by
  // at least one character per bit and two per sample.
  uint64_t needed;
  if (pixels > (uint64_t{1} << 40))
    needed = UINT64_MAX;  // no file of ours is that large
  else if (kind == 0)
    needed = raw ? (static_cast<uint64_t>(h.width) + 7) / 8 * static_cast<uint64_t>(h.height) : pixels;
  else
    needed = pixels * (kind == 2 ? 3 : 1) * (raw ? sampleBytes : 2) - (raw ? 0 : 1);
  if (needed > remaining) {
    TRACE_ERROR("PNM raster of %dx%d cut off: %llu bytes needed, %llu there", h.width, h.height,
                static_cast<unsigned long long>(needed), static_cast<unsigned long long>(remaining));
    return false;
  }
  Palette palette;
  if (kind == 0)
    palette = standardPalette(2);
  else if (kind == 1)
    palette = standardPalette(3);
  TRACE_LINE();
  if (!initFunc(ImageSize{h.width, h.height}, palette)) return false;
  int32_t* out = line.data();
  const int32_t w = h.width;

  if (raw) {
    if (!source.seek(rasterStart)) throw ImageRW::cantOpen();
    // Every one-byte sample value scaled once.
    std::vector<uchar> scaled(kind == 0 ? 0 : 256);
    for (size_t v = 0; v < scaled.size(); ++v) scaled[v] = static_cast<uchar>(scale(static_cast<int64_t>(v), h.maxval));
    const size_t channels = kind == 2 ? 3 : 1;
    const size_t rowSize = kind == 0 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * channels * sampleBytes;
    auto at = [&](const uchar* p, size_t i) -> uint32_t {
      if (sampleBytes == 1) return scaled[p[i]];
      return static_cast<uint32_t>(scale(int64_t{p[2 * i]} << 8 | p[2 * i + 1], h.maxval));
    };
    for (int32_t y = 0; y < h.height; ++y) {
      const uchar* p = source.next(rowSize);
      if (p == nullptr) return TRACE_ERROR("PNM raster ends early in row %d", y), false;
      if (kind == 0) {
        for (int32_t x = 0; x < w; ++x) out[x] = (p[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (kind == 1) {
        for (int32_t x = 0; x < w; ++x) out[x] = static_cast<int32_t>(at(p, static_cast<size_t>(x)));
      } else if (h.maxval == 255) {
        for (int32_t x = 0; x < w; ++x, p += 3)
          out[x] = static_cast<int32_t>(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      } else if (sampleBytes == 1) {
        for (int32_t x = 0; x < w; ++x, p += 3)
          out[x] = static_cast<int32_t>(uint32_t{scaled[p[0]]} << 16 | uint32_t{scaled[p[1]]} << 8 | scaled[p[2]]);
      } else {
        for (size_t x = 0; x < static_cast<size_t>(w); ++x)
          out[x] = static_cast<int32_t>(at(p, 3 * x) << 16 | at(p, 3 * x + 1) << 8 | at(p, 3 * x + 2));
      }
      image->writeLine(0, w, line, y);
    }
    return true;
  }

  ImageBytes in(data, size);
  in.seek(rasterStart);
  PnmTokens tokens(in);
  std::string token;
  size_t tokenPos = 0;
  for (int32_t y = 0; y < h.height; ++y) {
    if (kind == 0) {
      // Each leading "0" or "1" of a token is a sample; the rest of the token is ignored.
      for (int32_t x = 0; x < w;) {
        if (tokenPos >= token.size() || (token[tokenPos] != '0' && token[tokenPos] != '1')) {
          if (!tokens.next(token)) return TRACE_ERROR("PNM raster ends early in row %d", y), false;
          tokenPos = 0;
          continue;
        }
        out[x++] = token[tokenPos++] == '1';
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        int32_t c[3] = {0, 0, 0};
        for (int i = 0; i < (kind == 2 ? 3 : 1); ++i) {
          int64_t v;
          if (!tokens.number(v)) return TRACE_ERROR("PNM raster ends early in row %d", y), false;
          c[i] = scale(v, h.maxval);
        }
        out[x] = kind == 2 ? (c[0] << 16) | (c[1] << 8) | c[2] : c[0];
      }
    }
    image->writeLine(0, w, line, y);
  }
  return true;
}

// ---- writing ----------------------------------------------------------------------------

namespace {
bool isGrey(uint32_t entry) {
  return (entry & 0xFF) == ((entry >> 8) & 0xFF) && (entry & 0xFF) == ((entry >> 16) & 0xFF);
}
}  // namespace

void ImageWriterPNM::encode(ByteVec& out) {
  TRACE_SCOPE("ImageWriterPNM::encode");
  // Pixels are written as the colours the palette gives: a bilevel page
  // whose two entries are black and white as a bitmap, grey palettes as a
  // greymap, any other palette as a pixmap.
  const bool twoValues = !palette.empty() && palette.size() <= 2;
  auto entry = [&](int32_t value) -> uint32_t {
    if (twoValues) value = value != 0 ? 1 : 0;
    return value >= 0 && static_cast<size_t>(value) < palette.size() ? palette[static_cast<size_t>(value)] & 0xFFFFFF
                                                                     : 0;
  };
  const uint32_t first = entry(0) , second = entry(1);
  const bool bitmap = twoValues && ((first == 0xFFFFFF && second == 0) || (first == 0 && second == 0xFFFFFF));
  bool greyPalette = !palette.empty();
  for (uint32_t e : palette) greyPalette = greyPalette && isGrey(e);
  const char* magic = palette.empty() ? "P6" : bitmap ? "P4" : greyPalette ? "P5" : "P6";
  char header[64];
  int n = std::snprintf(header, sizeof header, "%s\n %d %d\n%s", magic, width, height, magic[1] == '4' ? "" : "255\n");
  out.assign(header, header + n);
  if (width <= 0 || height <= 0) return;
  line.resize(static_cast<size_t>(width), 0);
  const int32_t* in = line.data();
  // The value of a bitmap pixel that is black.
  const int32_t blackValue = first == 0 ? 0 : 1;
  for (int32_t y = 0; y < height; ++y) {
    image->readLine(0, width, line, y);
    if (magic[1] == '4') {
      size_t start = out.size();
      out.resize(start + (static_cast<size_t>(width) + 7) / 8, 0);
      for (int32_t x = 0; x < width; ++x)
        if ((in[x] != 0 ? 1 : 0) == blackValue) out[start + static_cast<size_t>(x >> 3)] |= static_cast<uchar>(0x80 >> (x & 7));
    } else if (magic[1] == '5') {
      for (int32_t x = 0; x < width; ++x) out.push_back(static_cast<uchar>(entry(in[x])));
    } else {
      for (int32_t x = 0; x < width; ++x) {
        if (palette.empty()) {
          uint32_t v = static_cast<uint32_t>(in[x]);
          out.push_back(static_cast<uchar>(v >> 16));
          out.push_back(static_cast<uchar>(v >> 8));
          out.push_back(static_cast<uchar>(v));
        } else {
          uint32_t e = entry(in[x]);
          out.push_back(static_cast<uchar>(e));
          out.push_back(static_cast<uchar>(e >> 8));
          out.push_back(static_cast<uchar>(e >> 16));
        }
      }
    }
  }
}

bool ImageWriterPNM::write(const char* path) {
  TRACE_SCOPE("ImageWriterPNM::write");
  TRACE_LINE();
  return createAndWriteImageFile(path, [this](ByteVec& bytes) {
    encode(bytes);
    return true;
  });
}
