#include "x509/PemBlocks.h"

#include <string>

#include "core/Base64.h"

namespace {

// The decoded blocks whose BEGIN line the test accepts.
template <typename Accept>
std::vector<ByteVec> pemBlocksWhere(const ByteVec& text, Accept accept) {
  std::vector<ByteVec> blocks;
  ByteVec body;
  bool inside = false;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = from;
    while (end < text.size() && text[end] != '\n') ++end;
    std::string line(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(end));
    if (line.rfind(kPemBegin, 0) == 0) {
      inside = accept(line);
      body.clear();
    } else if (line.rfind("-----END ", 0) == 0) {
      if (inside && !body.empty()) {
        Base64::decodeBASE64(body);  // skips the line ends
        blocks.push_back(body);
      }
      inside = false;
    } else if (inside) {
      body.insert(body.end(), line.begin(), line.end());
    }
    from = end + 1;
  }
  return blocks;
}

}  // namespace

std::vector<ByteVec> pemCertificateBlocks(const ByteVec& text) {
  // CERTIFICATE, X509 CERTIFICATE, TRUSTED CERTIFICATE
  return pemBlocksWhere(text, [](const std::string& line) { return line.find("CERTIFICATE-----") != std::string::npos; });
}

std::vector<ByteVec> pemCrlBlocks(const ByteVec& text) {
  return pemBlocksWhere(text, [](const std::string& line) { return line.rfind(kPemCrlBegin, 0) == 0; });
}
