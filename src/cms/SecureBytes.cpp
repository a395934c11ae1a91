#include "cms/SecureBytes.h"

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

namespace {

void appendUtf8(SecureBytes& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<uchar>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<uchar>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<uchar>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<uchar>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<uchar>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<uchar>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<uchar>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<uchar>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<uchar>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<uchar>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

SecureBytes passwordUtf8(const SecureString& password) {
  SecureBytes out;
  size_t n = static_cast<size_t>(password.length());
  // Room for the longest form: no growth, no copy left behind.
  out.reserve(n * 3);
  const char16_t* units = password.wc_str();
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = '?';
    }
    appendUtf8(out, cp);
  }
  return out;
}

SecureBytes cp1252ToUtf8(const SecureBytes& password) {
  SecureBytes out;
  out.reserve(password.size() * 3);
  for (uchar b : password) appendUtf8(out, cp1252ToUnit(b));
  return out;
}

void wipeBytes(ByteVec& bytes) noexcept {
  if (!bytes.empty()) secureZero(bytes.data(), bytes.size());
  bytes.clear();
}
