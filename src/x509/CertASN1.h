#pragma once
// An ASN.1 tree as indented text: one line per primitive value, object
// identifiers by their display names. Shows extension values that no
// extension class decodes.
#include <sstream>
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"

using WideStream = std::basic_ostringstream<char16_t>;

class CertASN1 {
 public:
  // Levels below this depth are not written; their place says so.
  static constexpr int kMaxDepth = 64;
  // Always true. Values that cannot be read leave an empty line.
  static bool traverse(WideStream& out, const ASN1Object& node, std::vector<int> path);
};
