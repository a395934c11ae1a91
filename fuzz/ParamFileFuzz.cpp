// Cuts any text into words as the command line and the parameter file of
// the main application are cut, with and without quotation marks kept, and
// masks the PIN word of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/Spawn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  for (bool keep : {false, true}) {
    CommandLine2Argv words;
    words.parse(text, keep);
    for (const std::string& word : words.argv()) {
      // Every word is a piece of the text: never longer than it.
      if (word.size() > text.size()) std::abort();
      total += word.size();
    }
    if (!keep && total > text.size()) std::abort();
  }
  std::string masked = maskPinWords(text);
  if (masked.size() > text.size() + 4 * (text.size() / 5 + 1)) std::abort();
  return 0;
}
