#include "x509/PemBlocks.h"

#include <cstring>
#include <string_view>

#include "core/Base64.h"

namespace {

// The decoded blocks whose BEGIN line the test accepts. A block's lines are
// decoded where they stand in the text (the decoder skips the line ends):
// no copy of its text is made.
template <typename Accept>
std::vector<ByteVec> pemBlocksWhere(const ByteVec& text, Accept accept) {
  std::vector<ByteVec> blocks;
  const char* chars = reinterpret_cast<const char*>(text.data());
  bool inside = false;
  bool filled = false;  // a line of the block holds a character
  size_t bodyAt = 0;    // where the block's lines begin
  size_t from = 0;
  while (from < text.size()) {
    const void* newline = std::memchr(chars + from, '\n', text.size() - from);
    size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - chars) : text.size();
    std::string_view line(chars + from, end - from);
    if (line.rfind(kPemBegin, 0) == 0) {
      inside = accept(line);
      filled = false;
      bodyAt = end + 1;
    } else if (line.rfind("-----END ", 0) == 0) {
      if (inside && filled) blocks.push_back(Base64::decodedBASE64(text.data() + bodyAt, from - bodyAt));
      inside = false;
    } else if (inside && !line.empty()) {
      filled = true;
    }
    from = end + 1;
  }
  return blocks;
}

}  // namespace

std::vector<ByteVec> pemCertificateBlocks(const ByteVec& text) {
  // CERTIFICATE, X509 CERTIFICATE, TRUSTED CERTIFICATE
  return pemBlocksWhere(text, [](std::string_view line) { return line.find("CERTIFICATE-----") != std::string_view::npos; });
}

std::vector<ByteVec> pemCrlBlocks(const ByteVec& text) {
  return pemBlocksWhere(text, [](std::string_view line) { return line.rfind(kPemCrlBegin, 0) == 0; });
}
