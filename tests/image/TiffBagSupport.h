/*
 * Builds a DER-encoded bag from a G4 TIFF and supplies a page reader that undoes the page part.
 * Compactor::compact walks the directories, packs the tags of each into a BitWriter stream,
 * decodes the pages through libtiff and gathers the bytes no structure covers. The results land in
 * a Bag, which a test may alter before Bag::encode turns it into nested DER. encodePages and
 * StandInPages::readFile are a matched pair, so a change to the page layout has to be made in
 * both.
 */
#pragma once
// The test side of the compact TIFF bag: a compactor that records a G4 TIFF
// file as a bag, written from the bag layout with its own DER, bit and TIFF
// code, and a stand-in for the DIC pages (raw ink rows).
#include <tiffio.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/RefImage.h"
#include "image/tiffbag/TiffBagPagesIfc.h"

namespace tiffbagtest {

// ---- DER ----------------------------------------------------------------------

inline ByteVec der(uint8_t tag, const ByteVec& content) {
  ByteVec out{tag};
  const size_t n = content.size();
  // Below 128 the length is one octet; from 128 on, an octet of 0x80 plus the number of length
  // octets comes before them. A content of 300 octets gets 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    ByteVec len;
    for (size_t v = n; v > 0; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// INTEGER in its shortest form: leading zero octets go while the next octet has its top bit clear,
// since a set top bit would read as a negative number. 128 becomes 02 02 00 80, 127 becomes 02 01
// 7F, and 0 keeps its one octet.
inline ByteVec derInt(uint32_t v) {
  ByteVec c;
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(v >> shift));
  while (c.size() > 1 && c[0] == 0 && (c[1] & 0x80) == 0) c.erase(c.begin());
  // Only values from 0x80000000 up arrive here with the top bit set; they end up five octets long.
  if (c[0] & 0x80) c.insert(c.begin(), 0);
  return der(0x02, c);
}

inline ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- bits, most significant first ---------------------------------------------

struct BitWriter {
  ByteVec bytes;
  int64_t n = 0;
  void bit(bool b) {
    if (n % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  void bits(uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) bit(((v >> i) & 1) != 0);
  }
  // Group-4 dynamic integer: value bits least significant first, a
  // continuation bit before every fourth.
  void dynamic(uint32_t v) {
    // Bits 0 to 2 come first, then a continuation bit ahead of bits 3, 7, 11 and so on; a zero
    // there ends the number. 1 is written 1000 and 9 is written 100110000.
    for (uint32_t i = 0;; ++i) {
      if ((i + 1) % 4 == 0) {
        const bool more = i < 32 && (v >> i) != 0;
        bit(more);
        if (!more) return;
      }
      bit(((v >> (i % 32)) & 1) != 0);
    }
  }
};

// ---- the stand-in pages -----------------------------------------------------

struct Page {
  int32_t width = 0, height = 0;
  std::vector<ByteVec> ink;  // rows, MSB first, 1 for ink
};

// u32 count, then per page u32 width, u32 height and the rows (big-endian).
inline ByteVec encodePages(const std::vector<Page>& pages) {
  ByteVec out;
  auto put = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  put(static_cast<uint32_t>(pages.size()));
  for (const Page& p : pages) {
    put(static_cast<uint32_t>(p.width));
    put(static_cast<uint32_t>(p.height));
    for (const ByteVec& r : p.ink) out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

class StandInPages : public TiffBagPagesIfc {
 public:
  bool readFile(const ByteVec& bytes) override {
    pages_.clear();
    size_t at = 0;
    auto get = [&](uint32_t& v) {
      // at never passes bytes.size(), as each advance is checked first, so the unsigned
      // subtraction cannot wrap.
      if (bytes.size() - at < 4) return false;
      v = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
      at += 4;
      return true;
    };
    uint32_t count = 0;
    if (!get(count) || count > bytes.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
      Page p;
      uint32_t w = 0, h = 0;
      // The 65535 limits keep stride * h within size_t: at most 8192 * 65535. A height of zero
      // passes and yields a page without rows.
      if (!get(w) || !get(h) || w == 0 || w > 65535 || h > 65535) return false;
      const size_t stride = (w + 7) / 8;
      if (stride * h > bytes.size() - at) return false;
      p.width = static_cast<int32_t>(w);
      p.height = static_cast<int32_t>(h);
      for (uint32_t y = 0; y < h; ++y, at += stride) p.ink.emplace_back(bytes.begin() + at, bytes.begin() + at + stride);
      pages_.push_back(std::move(p));
    }
    return true;
  }
  int32_t pageCount() const override { return static_cast<int32_t>(pages_.size()); }
  bool pageSize(int32_t page, int32_t& width, int32_t& height) override {
    if (page < 0 || page >= pageCount()) return false;
    width = pages_[page].width;
    height = pages_[page].height;
    return true;
  }
  // Sets ink pixels and leaves the others alone; the matrix is neither sized nor cleared here, so
  // that is up to the caller.
  bool renderPage(int32_t page, BitMatrix& matrix) override {
    if (page < 0 || page >= pageCount()) return false;
    const Page& p = pages_[page];
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x)
        if (p.ink[y][x / 8] & (0x80 >> (x % 8))) matrix.set(x, y, true);
    return true;
  }

 private:
  std::vector<Page> pages_;
};

// ---- the compactor ---------------------------------------------------------------

struct Entry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  // Raw bytes in file order, because they hold either the value itself, packed from the left, or
  // the offset of a value longer than four bytes.
  uint8_t field[4] = {0, 0, 0, 0};
};

struct Options {
  bool resOpt = true;       // version string ending in ".ResOpt"; else no full stop
  bool implicit = true;     // strips back to back are recorded as implicit
  bool fillMode = false;    // a single filler byte where every gap byte is the same
  bool withTrash = true;
};

// The parts of a bag, kept apart so that a test can change one.
struct Bag {
  std::string version;
  ByteVec pages;                                    // content of element 2.1
  bool littleEndian = true;
  std::vector<std::pair<uint32_t, ByteVec>> ifds;   // offset, content octets
  // Keyed by index into ifds. The octets go in unaltered, so a test can record an offset derInt
  // would not produce, such as one wider than 32 bits.
  std::map<size_t, ByteVec> offsetInteger;          // INTEGER content in place of an IFD's offset
  bool hasTrash = false;
  uint8_t trashTag = 0x04;
  ByteVec trash;

  // Nests three parts in one SEQUENCE: the version info, the pages under [0] and the layout under
  // [1]. It changes no field, so a test can alter one and encode again.
  ByteVec encode() const {
    ByteVec records;
    for (size_t i = 0; i < ifds.size(); ++i) {
      const auto raw = offsetInteger.find(i);
      const ByteVec offset = raw != offsetInteger.end() ? der(0x02, raw->second) : derInt(ifds[i].first);
      records = cat({records, der(0x30, cat({offset, der(0x04, ifds[i].second)}))});
    }
    // The first octet of the BIT STRING, 0x07, counts its unused bits, which leaves one meaningful
    // bit: set for little-endian.
    ByteVec layout = cat({der(0x03, {0x07, static_cast<uint8_t>(littleEndian ? 0x80 : 0x00)}), der(0x30, records)});
    if (hasTrash) layout = cat({layout, der(trashTag, trash)});
    const ByteVec info = der(0x30, cat({derInt(1), der(0x05, {}), der(0x13, ByteVec(version.begin(), version.end()))}));
    return der(0x30, cat({info, der(0xA0, der(0x04, pages)), der(0xA1, layout)}));
  }
};

class Compactor {
 public:
  // f_ refers to the caller's vector, which must outlive this object. path must name a file with
  // the same bytes, since the pages come from libtiff and the structure from f_.
  Compactor(const ByteVec& file, const std::string& path) : f_(file), path_(path) {}

  // False with a reason when the file has something the bag cannot record.
  bool compact(const Options& o, Bag& bag, std::string& why);

 private:
  // Reads go through at(), so an offset past the end throws std::out_of_range; it does not become
  // a false return.
  uint32_t u16(size_t at) const {
    return le_ ? f_.at(at) | (f_.at(at + 1) << 8) : (f_.at(at) << 8) | f_.at(at + 1);
  }
  uint32_t u32(size_t at) const {
    return le_ ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  }
  uint32_t fieldLong(const Entry& e) const {
    return le_ ? e.field[0] | (e.field[1] << 8) | (e.field[2] << 16) | (uint32_t{e.field[3]} << 24)
               : (uint32_t{e.field[0]} << 24) | (e.field[1] << 16) | (e.field[2] << 8) | e.field[3];
  }
  // 0 marks a type of unknown size; compact turns the file down on it, as the length of the value
  // cannot be told.
  static uint32_t itemSize(uint16_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;
      case 3: case 8: return 2;
      case 4: case 9: case 11: return 4;
      case 5: case 10: case 12: return 8;
      default: return 0;
    }
  }
  // Values of a SHORT or LONG entry, in line or out of line.
  std::vector<uint32_t> values(const Entry& e) const {
    std::vector<uint32_t> v;
    const uint32_t size = itemSize(e.type);
    // The test is on total bytes, not on count: two SHORTs fit the field, three need six bytes and
    // live elsewhere. The 64-bit product keeps a huge count from wrapping to a small one.
    const bool inLine = uint64_t{e.count} * size <= 4;
    size_t at = 0;
    for (uint32_t i = 0; i < e.count; ++i) {
      if (inLine) {
        uint32_t x = 0;
        if (size == 2)
          x = le_ ? e.field[2 * i] | (e.field[2 * i + 1] << 8) : (e.field[2 * i] << 8) | e.field[2 * i + 1];
        else
          x = fieldLong(e);
        v.push_back(x);
      } else {
        at = fieldLong(e) + size_t{i} * size;
        v.push_back(size == 2 ? u16(at) : u32(at));
      }
    }
    return v;
  }

  const ByteVec& f_;
  std::string path_;
  bool le_ = true;
};

// The bytes of a libtiff G4 strip without its end-of-block code: the code
// bits before 0x001001 and the fill after it.
inline size_t codeBytes(const ByteVec& strip) {
  // Trailing zero bits are fill, so the search runs back to the last set bit, the final 1 of the
  // end code when there is one. An empty or all-zero strip leaves last at -1 and is kept whole.
  int64_t last = static_cast<int64_t>(strip.size()) * 8 - 1;
  while (last >= 0 && !(strip[last / 8] & (0x80 >> (last % 8)))) --last;
  if (last < 23) return strip.size();
  uint32_t tail = 0;
  for (int64_t b = last - 23; b <= last; ++b) tail = (tail << 1) | ((strip[b / 8] >> (7 - b % 8)) & 1);
  if (tail != 0x001001) return strip.size();
  // last - 23 is the first bit of the end code and so the number of bits before it; rounding up
  // keeps a byte shared with the data. With 10 data bits last is 33, and (33 - 23 + 7) / 8 keeps 2
  // of 5 bytes, a pad of 3.
  return static_cast<size_t>((last - 23 + 7) / 8);
}

// Takes two passes over the directories: the first finds covered ranges and pads, the second
// writes the tag bits, which depend on whether any strip in the file has a pad. A false return may
// leave bag partly filled.
inline bool Compactor::compact(const Options& o, Bag& bag, std::string& why) {
  if (f_.size() < 8) return why = "short", false;
  le_ = f_[0] == 'I';
  bag = Bag();
  bag.littleEndian = le_;
  std::vector<std::vector<Entry>> dirs;
  std::vector<uint32_t> dirOffsets;
  // A directory is a 2-byte entry count, 12 bytes an entry and a 4-byte link to the next; a link
  // of zero ends the chain.
  for (uint32_t off = u32(4); off != 0; off = u32(off + 2 + 12 * u16(off))) {
    dirOffsets.push_back(off);
    std::vector<Entry> entries;
    for (uint32_t i = 0, n = u16(off); i < n; ++i) {
      const size_t at = off + 2 + 12 * i;
      Entry e;
      e.tag = static_cast<uint16_t>(u16(at));
      e.type = static_cast<uint16_t>(u16(at + 2));
      e.count = u32(at + 4);
      std::memcpy(e.field, &f_.at(at + 8), 4);
      entries.push_back(e);
    }
    dirs.push_back(entries);
  }
  bool allRes = true;
  for (const auto& d : dirs) {
    int res = 0;
    // Without the ResOpt version both resolution tags are left out of the optional list, so their
    // absence could not be recorded; hence each page must have the two as single RATIONALs.
    for (const Entry& e : d) res += (e.tag == 282 || e.tag == 283) && e.type == 5 && e.count == 1;
    allRes = allRes && res == 2;
  }
  if (!o.resOpt && !allRes) return why = "no resolutions", false;
  bag.version = o.resOpt ? "qv-bag.ResOpt" : "qv-bag";
  std::vector<uint16_t> obligate{256, 257, 259, 262, 273, 279};
  if (!o.resOpt) obligate.insert(obligate.end(), {282, 283});

  // Covered ranges for the gaps, and the strips of every page.
  std::vector<std::pair<uint64_t, uint64_t>> covered{{0, 8}};
  std::vector<std::vector<ByteVec>> strips(dirs.size());
  std::vector<std::vector<ByteVec>> pads(dirs.size());
  bool anyPad = false;
  for (size_t d = 0; d < dirs.size(); ++d) {
    covered.emplace_back(dirOffsets[d], 12 * dirs[d].size() + 6);
    const Entry *offs = nullptr, *counts = nullptr;
    for (const Entry& e : dirs[d]) {
      const uint64_t size = uint64_t{e.count} * itemSize(e.type);
      if (size > 4) covered.emplace_back(fieldLong(e), size);
      if (e.tag == 273) offs = &e;
      if (e.tag == 279) counts = &e;
    }
    if (offs == nullptr || counts == nullptr) return why = "no strips", false;
    const auto so = values(*offs), sc = values(*counts);
    for (size_t s = 0; s < so.size(); ++s) {
      covered.emplace_back(so[s], sc[s]);
      ByteVec strip(f_.begin() + so[s], f_.begin() + so[s] + sc[s]);
      const size_t code = codeBytes(strip);
      pads[d].emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(code), strip.end());
      // The length of a pad is stored in two bits, so 3 is the most it can record. That is just
      // what the 24-bit end code takes; further zero fill goes beyond it.
      if (pads[d].back().size() > 3) return why = "pad of more than 3 bytes", false;
      anyPad = anyPad || code != strip.size();
      strips[d].push_back(std::move(strip));
    }
  }
  const uint32_t padAlgorithm = anyPad ? 1 : 0;

  for (size_t d = 0; d < dirs.size(); ++d) {
    // Fields follow the order of the directory's entries without separators or alignment, so a
    // width can only be known from the tag and the bits before it.
    BitWriter bits;
    std::vector<uint16_t> optional;
    for (const Entry& e : dirs[d]) {
      bool isObligate = false;
      for (uint16_t t : obligate) isObligate = isObligate || t == e.tag;
      if (!isObligate) optional.push_back(e.tag);
      const uint32_t size = itemSize(e.type);
      if (size == 0) return why = "unknown type", false;
      const bool isLong = e.type == 4;
      switch (e.tag) {
        case 254: bits.bit(values(e)[0] & 1); bits.bit(values(e)[0] & 2); bits.bit(values(e)[0] & 4); break;
        // Only the choice of SHORT or LONG is recorded; the values go into the bag with the pages.
        case 256: case 257: bits.bit(isLong); break;
        case 259: if (values(e)[0] != 4) return why = "not G4", false; bits.bits(4, 16); break;
        case 262: if (values(e)[0] > 1) return why = "photometric", false; bits.bit(values(e)[0] == 1); break;
        case 278: bits.bit(isLong); bits.bits(values(e)[0], isLong ? 32 : 16); break;
        case 296: bits.bits(values(e)[0], 2); break;
        case 282: case 283: {
          bits.bits(fieldLong(e), 32);
          for (int i = 0; i < 8; ++i) bits.bits(f_.at(fieldLong(e) + i), 8);
          break;
        }
        case 273: {
          const auto so = values(e);
          std::vector<uint32_t> sc;
          for (const Entry& c : dirs[d]) if (c.tag == 279) sc = values(c);
          // Holds when each strip starts where the one before ends, as with offsets 8 and 108 and
          // a first count of 100. For a lone strip the option alone decides.
          bool contiguous = o.implicit;
          for (size_t s = 0; s + 1 < so.size(); ++s) contiguous = contiguous && so[s + 1] == so[s] + sc[s];
          bits.bit(isLong);
          bits.bit(contiguous);
          bits.dynamic(padAlgorithm);
          bits.bits(so[0], 32);
          const uint32_t n = static_cast<uint32_t>(so.size());
          // Back-to-back strips without pads need no count here; explicit offsets and pads are
          // lists, so their length must come first.
          if (!contiguous || padAlgorithm == 1) bits.bits(n, 32);
          // Tells whether the offset array lies outside the entry. The explicit form needs no bit
          // for it, as the type and strip count already written settle it.
          const bool fileRef = uint64_t{n} * size > 4;
          if (contiguous)
            bits.bit(fileRef);
          else
            for (size_t s = 1; s < so.size(); ++s) bits.bits(so[s], 32);
          if (fileRef) bits.bits(fieldLong(e), 32);
          if (padAlgorithm == 1)
            for (const ByteVec& pad : pads[d]) {
              bits.bits(static_cast<uint32_t>(pad.size()), 2);
              for (uint8_t b : pad) bits.bits(b, 8);
            }
          break;
        }
        case 279: {
          // The counts themselves are not recorded, only their type and, when out of line, where
          // the array lies.
          const bool fileRef = uint64_t{e.count} * size > 4;
          bits.bit(isLong);
          bits.bit(fileRef);
          if (fileRef) bits.bits(fieldLong(e), 32);
          break;
        }
        default: {
          bits.bits(e.type, 16);
          bits.bits(e.count, 32);
          const uint64_t bytes = uint64_t{e.count} * size;
          if (bytes > 4) {
            bits.bits(fieldLong(e), 32);
            for (uint64_t i = 0; i < bytes; ++i) bits.bits(f_.at(fieldLong(e) + i), 8);
          } else {
            // Only the bytes in use are kept: a single SHORT records two, and the rest of the
            // field is dropped.
            for (uint64_t i = 0; i < bytes; ++i) bits.bits(e.field[i], 8);
          }
        }
      }
    }
    // The optional tags take whole bytes ahead of the bit stream but are known only after the
    // loop, so the two are collected apart and joined here.
    ByteVec content{static_cast<uint8_t>(optional.size() >> 8), static_cast<uint8_t>(optional.size())};
    for (uint16_t t : optional) content.insert(content.end(), {static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
    content.insert(content.end(), bits.bytes.begin(), bits.bytes.end());
    bag.ifds.emplace_back(dirOffsets[d], content);
  }

  // The pages as libtiff decodes them; ink is the black pixel.
  TIFF* tif = TIFFOpen(path_.c_str(), "r");
  if (tif == nullptr) return why = "libtiff", false;
  std::vector<Page> pages;
  do {
    uint32_t w = 0, h = 0;
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    Page p;
    p.width = static_cast<int32_t>(w);
    p.height = static_cast<int32_t>(h);
    ByteVec row(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
      TIFFReadScanline(tif, row.data(), y);
      ByteVec ink(row.begin(), row.begin() + (w + 7) / 8);
      if (photometric == 1)
        for (auto& b : ink) b = static_cast<uint8_t>(~b);
      // Clears the bits past the width, and does so after the inversion, which can set them. For a
      // width of 33 the last byte keeps only 0x80.
      if (w % 8) ink.back() &= static_cast<uint8_t>(0xFF << (8 - w % 8));
      p.ink.push_back(ink);
    }
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  bag.pages = encodePages(pages);

  // Gaps between the covered ranges, in order.
  std::sort(covered.begin(), covered.end());
  ByteVec trash;
  uint64_t at = 0;
  for (const auto& c : covered) {
    if (c.first > at) trash.insert(trash.end(), f_.begin() + static_cast<std::ptrdiff_t>(at), f_.begin() + static_cast<std::ptrdiff_t>(c.first));
    at = std::max<uint64_t>(at, c.first + c.second);
  }
  // Trailing bytes have no range after them and would be missing from the trash, so the file is
  // turned down; a range reaching past the end fails here too.
  if (at != f_.size()) return why = "bytes after the last structure", false;
  bag.hasTrash = o.withTrash;
  bag.trash = trash;
  // The empty test must come before trash[0] is read; an empty trash keeps tag 0x04.
  if (o.fillMode && !trash.empty() && std::count(trash.begin(), trash.end(), trash[0]) == static_cast<std::ptrdiff_t>(trash.size())) {
    bag.trashTag = 0x81;
    bag.trash = {trash[0]};
  }
  return true;
}

}  // namespace tiffbagtest
