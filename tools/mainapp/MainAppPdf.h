#pragma once
// A PDF prepared for one signature as an incremental update: a signature
// field named in a new revision of the catalog and a signature dictionary
// whose /Contents is reserved as zero digits, with its /ByteRange set. The
// new file is the input, a line end where the input lacks its last one, and
// the update; only the update is held.
#include <cstdint>
#include <string>

struct PreparedPdf {
  std::string input;           // the PDF the update is appended to
  int64_t inputSize = 0;
  bool lineEnd = false;        // a line end put after the input
  std::string update;          // the new revision
  int64_t contentsOffset = 0;  // first hex digit of the reserved /Contents, in the new file
  int32_t reserved = 0;        // bytes the reserved digits hold
  int64_t byteRange[4] = {0, 0, 0, 0};  // what the signature covers, in the new file
};

// False with the reason for a file that is no PDF, that already has a form
// of its own, or whose catalog cannot be read.
bool preparePdfSignature(const std::string& input, const std::string& signTime, int32_t reserved, PreparedPdf& out,
                         std::string& error);
// The new file into path, the input copied in blocks; false when the input
// cannot be read whole (or has changed its size) or path cannot be written.
bool writePreparedPdf(const PreparedPdf& prepared, const std::string& path);
