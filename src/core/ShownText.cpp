#include "core/ShownText.h"

#include <cstdint>

#include "core/Utf8.h"

namespace {

const char kHex[] = "0123456789abcdef";

// Characters that reorder or hide the text around them: the bidi marks,
// embeddings, overrides and isolates, the zero-width ones and the BOM.
bool isFormatControl(char32_t code) {
  return code == 0x061C || (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         code == 0x2060 || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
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
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = bytes[i];
    if (c < 0x80) {
      if (!appendEscape(out, c)) out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A byte that starts no well-formed sequence (0xFF, a cut or over-long
    // form, an encoded surrogate) is shown as its value, never as a
    // character another form would decode to.
    uint32_t code = 0;
    size_t length = utf8Sequence(bytes + i, text.size() - i, code);
    if (length == 0) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      ++i;
      continue;
    }
    if (!appendEscape(out, code)) out.append(text.substr(i, length));
    i += length;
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
