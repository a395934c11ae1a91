#include "core/ShownText.h"

namespace {

const char kHex[] = "0123456789abcdef";

// Characters that reorder or hide the text around them: the bidi marks,
// embeddings, overrides and isolates, the zero-width ones and the BOM.
bool isFormatControl(char32_t code) {
  return code == 0x061C || (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         code == 0x2060 || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// The code point of the two- or three-byte UTF-8 sequence at text[i] and its
// length; 0 where none stands there.
size_t decodeShort(std::string_view text, size_t i, char32_t& code) {
  auto follow = [&text](size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c >= 0xC2 && c <= 0xDF && follow(i + 1)) {
    code = static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && follow(i + 1) && follow(i + 2)) {
    code = static_cast<char32_t>(((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                 (static_cast<unsigned char>(text[i + 2]) & 0x3F));
    return code >= 0x800 ? 3 : 0;
  }
  return 0;
}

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
  if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || isFormatControl(code)) {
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
    // Only the escaped characters of two or three bytes are decoded; any
    // other byte, broken sequences too, is kept as it stands.
    char32_t code = 0;
    size_t length = c >= 0x80 ? decodeShort(text, i, code) : 0;
    if (length != 0 && appendEscape(out, code)) {
      i += length;
      continue;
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
