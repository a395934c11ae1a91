#include "x509/PemBlocks.h"

#include <string>

#include "core/Base64.h"

std::vector<ByteVec> pemCertificateBlocks(const ByteVec& text) {
  std::vector<ByteVec> blocks;
  ByteVec body;
  bool inside = false;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = from;
    while (end < text.size() && text[end] != '\n') ++end;
    std::string line(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(end));
    if (line.rfind("-----BEGIN ", 0) == 0) {
      // CERTIFICATE, X509 CERTIFICATE, TRUSTED CERTIFICATE
      inside = line.find("CERTIFICATE-----") != std::string::npos;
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
