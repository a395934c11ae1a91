#include "x509/PemBlocks.h"

#include <string>

#include "core/Base64.h"

std::vector<ByteVec> pemCertificateBlocks(const ByteVec& text) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  std::vector<ByteVec> blocks;
  std::string all(text.begin(), text.end());
  size_t at = 0;
  while ((at = all.find(kBegin, at)) != std::string::npos) {
    size_t from = at + kBegin.size();
    size_t to = all.find(kEnd, from);
    if (to == std::string::npos) break;
    ByteVec der(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    Base64::decodeBASE64(der);
    if (!der.empty()) blocks.push_back(std::move(der));
    at = to + kEnd.size();
  }
  return blocks;
}
