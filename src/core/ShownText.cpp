#include "core/ShownText.h"

namespace {

const char kHex[] = "0123456789abcdef";

// The escape of a control character, empty for any other.
template <class Out>
bool appendEscape(Out& out, char32_t code) {
  auto put = [&out](const char* text) {
    for (; *text != '\0'; ++text) out.push_back(static_cast<typename Out::value_type>(*text));
  };
  switch (code) {
    case '\r': put("\\r"); return true;
    case '\n': put("\\n"); return true;
    case '\t': put("\\t"); return true;
    default: break;
  }
  if (code < 0x20 || code == 0x7F) {
    char text[] = {'\\', 'x', kHex[(code >> 4) & 0xF], kHex[code & 0xF], '\0'};
    put(text);
    return true;
  }
  if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
    char text[] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
                   kHex[code & 0xF], '\0'};
    put(text);
    return true;
  }
  return false;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only the sequences that can encode a control character are decoded:
    // C2 80..9F (C1) and E2 80 A8/A9 (the separators).
    if (c == 0xC2 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F && appendEscape(out, next)) {
        i += 2;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      unsigned char last = static_cast<unsigned char>(text[i + 2]);
      if ((last == 0xA8 || last == 0xA9) && appendEscape(out, static_cast<char32_t>(0x2000 + last - 0x80))) {
        i += 3;
        continue;
      }
    }
    if (c >= 0x80 || !appendEscape(out, c)) out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

std::u16string escapeControls(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t unit : text)
    if (!appendEscape(out, unit)) out.push_back(unit);
  return out;
}
