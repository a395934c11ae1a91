/*
 * Converts passwords to bytes in self-wiping vectors, reserving the largest size first so that no
 * growth occurs midway, and wipes ordinary vectors.
 */
#include "cms/SecureBytes.h"

#include "core/Utf8.h"

SecureBytes passwordBytes(const SecureString& password) {
  SecureBytes out;
  out.reserve(static_cast<size_t>(password.length()));
  const char16_t* units = password.wc_str();
  for (int i = 0; i < password.length(); ++i) {
    int byte = unitToCp1252(units[i]);
    out.push_back(byte < 0 ? static_cast<uchar>('?') : static_cast<uchar>(byte));
  }
  return out;
}

SecureBytes passwordUtf8(const SecureString& password) {
  SecureBytes out;
  size_t n = static_cast<size_t>(password.length());
  // Room for the longest form: no growth, no copy left behind.
  out.reserve(n * 3);
  appendUtf8(out, password.wc_str(), n);
  return out;
}

SecureBytes cp1252ToUtf8(const SecureBytes& password) {
  SecureBytes out;
  // One Windows-1252 byte needs at most three in UTF-8: 0x80, the euro sign, becomes E2 82 AC.
  out.reserve(password.size() * 3);
  for (uchar b : password) {
    char16_t unit = cp1252ToUnit(b);
    appendUtf8(out, &unit, 1);
  }
  return out;
}

void wipeBytes(ByteVec& bytes) noexcept {
  // Zeroing must precede clear(), which sets the size to 0.
  if (!bytes.empty()) secureZero(bytes.data(), bytes.size());
  bytes.clear();
}
