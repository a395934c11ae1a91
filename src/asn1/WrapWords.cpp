#include "asn1/WrapWords.h"

#include "core/Trace.h"

std::string wrapWords(int n, const std::string& text, int k, const std::string& lineBreak) {
  TRACE_SCOPE("wrapWords");
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  int blanks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] != ' ') continue;
    if (++blanks < k || i + 1 == text.size()) continue;
    blanks = 0;
    out += lineBreak;
    if (n > 0) out.append(static_cast<size_t>(n), ' ');
  }
  return out;
}
