// Packs the message catalogs into the library's resource format and writes
// them as a C++ source that registers them as resources of type "LANGUAGE".
//
//   catalogpack OUT.cpp ID BLOCK1 ... BLOCK7 [ID BLOCK1 ... BLOCK7]...
//
// A BLOCK is one UTF-8 text file or several joined with "+" (their lines
// follow each other). Each catalog becomes seven blocks, each a 32-bit
// little-endian count of UTF-16 code units followed by those units in
// UTF-16LE, lines ending in CR LF; the seven blocks together are stored as
// one zlib stream (of stored blocks, see packCatalog).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kBlocks = 7;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "catalogpack: %s\n", message.c_str());
  std::exit(1);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + path);
  return bytes;
}

// UTF-8 to UTF-16; every LF becomes CR LF (a CR already there is kept once).
void appendUtf16(const std::string& bytes, const std::string& path, std::u16string& out) {
  size_t i = 0;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    i = 3;  // byte-order mark
  int line = 1;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      fail(path + ":" + std::to_string(line) + ": invalid UTF-8");
    }
    if (i + n > bytes.size()) fail(path + ":" + std::to_string(line) + ": truncated UTF-8");
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) fail(path + ":" + std::to_string(line) + ": invalid UTF-8");
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      fail(path + ":" + std::to_string(line) + ": invalid UTF-8");
    i += n;
    if (cp == '\r') continue;
    if (cp == '\n') {
      out.push_back(u'\r');
      out.push_back(u'\n');
      ++line;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

std::u16string readBlock(const std::string& blockFiles) {
  std::u16string text;
  std::stringstream parts(blockFiles);
  std::string path;
  while (std::getline(parts, path, '+')) {
    if (path.empty()) continue;
    // The next file starts on a line of its own.
    if (!text.empty() && text.back() != u'\n') text.append(u"\r\n");
    appendUtf16(readFile(path), path, text);
  }
  return text;
}

void putUInt32(std::vector<unsigned char>& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
}

uint32_t adler32Of(const std::vector<unsigned char>& bytes) {
  uint32_t s1 = 1, s2 = 0;
  for (unsigned char b : bytes) {
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  return s2 << 16 | s1;
}

// One stored block (BTYPE 00 on a byte boundary: header byte, LEN, NLEN).
void putStored(std::vector<unsigned char>& out, const unsigned char* data, size_t n, bool last) {
  out.push_back(last ? 1 : 0);
  out.push_back(static_cast<unsigned char>(n & 0xFF));
  out.push_back(static_cast<unsigned char>(n >> 8));
  out.push_back(static_cast<unsigned char>(~n & 0xFF));
  out.push_back(static_cast<unsigned char>((~n >> 8) & 0xFF));
  if (n > 0) out.insert(out.end(), data, data + n);
}

// The catalog image as one zlib stream of stored blocks: the library
// unpacks its catalog in every process that verifies, and reads the texts
// of stored blocks where they stand in the stream. Each catalog block (its
// count and text) begins a stored block of its own, placed so that its text
// starts at an even offset of the (aligned) resource: an empty stored block
// in front where needed. A block longer than a stored block's 65,535 bytes
// goes on in the next ones.
std::vector<unsigned char> packCatalog(char** blockSpecs) {
  std::vector<unsigned char> image;
  std::vector<size_t> starts;
  for (int b = 0; b < kBlocks; ++b) {
    std::u16string text = readBlock(blockSpecs[b]);
    if (text.size() > 0xFFFFFFFFu) fail("block too large");
    starts.push_back(image.size());
    putUInt32(image, static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
      image.push_back(static_cast<unsigned char>(unit & 0xFF));
      image.push_back(static_cast<unsigned char>(unit >> 8));
    }
  }
  starts.push_back(image.size());
  std::vector<unsigned char> stream = {0x78, 0x01};  // deflate, 32 KB window, no dictionary, level 0
  for (int b = 0; b < kBlocks; ++b) {
    // Header at an odd offset: payload at +5, the count's 4 bytes, the text at +9.
    if (stream.size() % 2 == 0) putStored(stream, nullptr, 0, false);
    for (size_t at = starts[b]; at < starts[b + 1];) {
      size_t n = std::min<size_t>(starts[b + 1] - at, 65535);
      putStored(stream, image.data() + at, n, false);
      at += n;
    }
  }
  putStored(stream, nullptr, 0, true);
  uint32_t check = adler32Of(image);
  for (int k = 3; k >= 0; --k) stream.push_back(static_cast<unsigned char>(check >> (8 * k)));
  return stream;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 + 1 + kBlocks || (argc - 2) % (1 + kBlocks) != 0)
    fail("usage: catalogpack OUT.cpp ID BLOCK1 ... BLOCK7 [ID BLOCK1 ... BLOCK7]...");
  std::string source;
  source += "// Generated by catalogpack from the catalog sources; do not edit.\n";
  source += "#include \"messages/CatalogResources.h\"\n\n#include \"platform/Resources.h\"\n\nnamespace {\n";
  std::string registrations;
  std::string embedded;
  for (int a = 2; a < argc; a += 1 + kBlocks) {
    char* end = nullptr;
    long id = std::strtol(argv[a], &end, 10);
    if (end == argv[a] || *end != 0 || id <= 0 || id > 0xFFFF) fail(std::string("bad resource id ") + argv[a]);
    std::vector<unsigned char> packed = packCatalog(argv + a + 1);
    std::string name = "kLanguage" + std::to_string(id);
    source += "alignas(16) const unsigned char " + name + "[] = {";
    char hex[8];
    for (size_t i = 0; i < packed.size(); ++i) {
      if (i % 20 == 0) source += "\n";
      std::snprintf(hex, sizeof hex, "%u,", packed[i]);
      source += hex;
    }
    source += "\n};\n";
    registrations += "  platform::addResource(\"LANGUAGE\", " + std::to_string(id) + ", " + name + ", sizeof " + name + ");\n";
    embedded += "  if (data == " + name + " && size == sizeof " + name + ") return true;\n";
  }
  source += "}  // namespace\n\nvoid registerCatalogResources() {\n" + registrations + "}\n";
  source += "\nbool isEmbeddedCatalog(const uint8_t* data, size_t size) {\n" + embedded + "  return false;\n}\n";

  std::string outPath = argv[1];
  std::string tempPath = outPath + ".tmp";
  {
    std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot create " + tempPath);
    out << source;
    out.close();
    if (!out) fail("cannot write " + tempPath);
  }
  if (std::rename(tempPath.c_str(), outPath.c_str()) != 0) fail("cannot rename to " + outPath);
  return 0;
}
