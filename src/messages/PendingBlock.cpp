#include "messages/PendingBlock.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Str2StrStrMap.h"

void CatalogBlock::join() {
  if (pieces.empty()) return;
  size_t bytes = 0;
  for (const auto& piece : pieces) bytes += piece.second;
  auto joined = std::make_shared<std::u16string>(bytes / 2, u'\0');
  auto* out = reinterpret_cast<unsigned char*>(joined->data());
  size_t at = 0;
  for (const auto& piece : pieces) {
    size_t n = std::min(piece.second, bytes / 2 * 2 - at);
    std::memcpy(out + at, piece.first, n);
    at += n;
  }
  // The units stand least significant byte first.
  if constexpr (std::endian::native == std::endian::big)
    for (char16_t& unit : *joined) unit = static_cast<char16_t>(unit >> 8 | unit << 8);
  text = std::u16string_view(*joined);
  owner = std::move(joined);
  pieces.clear();
}

std::u16string catalogTextOf(const CatalogTextRef& ref, const std::vector<std::u16string>& owned) {
  switch (ref.kind) {
    case CatalogTextRef::kPlain: return std::u16string(ref.data, ref.length);
    case CatalogTextRef::kEscaped: {
      std::u16string text;
      appendUnescaped(text, std::u16string_view(ref.data, ref.length));
      return text;
    }
    case CatalogTextRef::kOwned: return ref.length < owned.size() ? owned[ref.length] : std::u16string();
    default: return std::u16string();
  }
}
