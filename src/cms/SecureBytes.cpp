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

void wipeBytes(ByteVec& bytes) noexcept {
  if (!bytes.empty()) secureZero(bytes.data(), bytes.size());
  bytes.clear();
}
