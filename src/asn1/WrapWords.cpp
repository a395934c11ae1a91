/*
 * Scans for blanks with memchr and copies the text between breaks in whole runs.
 */
#include "asn1/WrapWords.h"

#include <cstring>

#include "core/Trace.h"

std::string wrapWords(int n, const std::string& text, int k, const std::string& lineBreak) {
  TRACE_SCOPE("wrapWords");
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // The text between breaks is copied in runs: hex dumps are long.
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* from = begin;
  int blanks = 0;
  for (const char* at = begin; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, ' ', static_cast<size_t>(end - at)));
    if (at == nullptr) break;
    // A blank at the very end gets no break, so no empty line follows. With k = 2, "a b c d"
    // breaks once, after "a b ".
    if (++blanks < k || at + 1 == end) continue;
    blanks = 0;
    out.append(from, static_cast<size_t>(at + 1 - from));
    out += lineBreak;
    if (n > 0) out.append(static_cast<size_t>(n), ' ');
    from = at + 1;
  }
  out.append(from, static_cast<size_t>(end - from));
  return out;
}
