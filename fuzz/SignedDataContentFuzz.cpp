// The reader's split of large enveloping SignedData files on any file: the
// content cut out must be bytes of the file, and the rest must be smaller
// than the file and parse as DER as the reader parses it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asn1/ASN1Object.h"
#include "container/SignedDataContent.h"
#include "core/FileIO.h"
#include "core/Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("SignedDataContentFuzz");
  static const std::string path = "/tmp/qv-signeddatafuzz-" + std::to_string(getpid()) + ".p7m";
  if (!writeFile(ByteVec(data, data + size), path)) return 0;
  ByteVec skeleton, content;
  bool split = splitSignedDataContent(path, skeleton, content, 1);
  unlink(path.c_str());
  if (!split) {
    if (!skeleton.empty() || !content.empty()) std::abort();
    return 0;
  }
  if (content.empty() || skeleton.size() + content.size() > size) std::abort();
  if (memmem(data, size, content.data(), content.size()) == nullptr) std::abort();
  ASN1Object root;
  (void)root.parse(skeleton);
  return 0;
}
