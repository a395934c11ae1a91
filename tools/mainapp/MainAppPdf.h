#pragma once
// A PDF prepared for one signature as an incremental update: a signature
// field named in a new revision of the catalog and a signature dictionary
// whose /Contents is reserved as zero digits, with its /ByteRange set.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"

struct PreparedPdf {
  ByteVec bytes;               // the whole new file
  int64_t contentsOffset = 0;  // first hex digit of the reserved /Contents
  int32_t reserved = 0;        // bytes the reserved digits hold
  ByteVec signedBytes;         // the bytes the /ByteRange names
};

// False with the reason for a file that is no PDF, that already has a form
// of its own, or whose catalog cannot be read.
bool preparePdfSignature(const std::string& input, const std::string& signTime, int32_t reserved, PreparedPdf& out,
                         std::string& error);
