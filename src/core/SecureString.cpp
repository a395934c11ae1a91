#include "core/SecureString.h"

#include "core/Utf8.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

std::atomic<SecureReleaseObserver> gObserver{nullptr};

const char16_t kEmptyWide[1] = {0};

}  // namespace

void secureZero(void* p, size_t n) noexcept {
  auto* volatile bytes = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) bytes[i] = 0;
}

void setSecureReleaseObserver(SecureReleaseObserver observer) noexcept { gObserver.store(observer); }

void secureRelease(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  SecureReleaseObserver observer = gObserver.load();
  if (observer != nullptr) observer(block, bytes);
  secureZero(block, bytes);
}

SecureString::SecureString(const SecureString& other) { assign(other); }

SecureString::SecureString(const UniString& text) { assign(text.wstr()); }

SecureString::SecureString(const std::string& text) { assign(text); }

SecureString::~SecureString() { wipe(); }

void SecureString::wipe() noexcept {
  if (!wide_.empty()) secureZero(wide_.data(), wide_.size() * sizeof(char16_t));
  if (!narrow_.empty()) secureZero(narrow_.data(), narrow_.size());
}

void SecureString::setUnits(const char16_t* units, size_t count) {
  wipe();
  narrow_.clear();
  // Growing releases storage that holds only zeros now.
  wide_.resize(count + 1);
  for (size_t i = 0; i < count; ++i) wide_[i] = units[i];
  wide_[count] = 0;
  if (count == 0) wide_.clear();
}

SecureString& SecureString::assign(const char* text) {
  wipe();
  narrow_.clear();
  size_t n = text != nullptr ? std::strlen(text) : 0;
  wide_.resize(n + 1);
  for (size_t i = 0; i < n; ++i) wide_[i] = static_cast<unsigned char>(text[i]);
  wide_[n] = 0;
  if (n == 0) wide_.clear();
  return *this;
}

SecureString& SecureString::assign(const std::string& text) { return assign(text.c_str()); }

SecureString& SecureString::assignUtf8(const char* text) {
  wipe();
  narrow_.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  size_t n = std::strlen(reinterpret_cast<const char*>(p));
  bool utf8 = true;
  for (size_t i = 0; i < n && utf8;) {
    uint32_t cp = 0;
    size_t step = utf8Sequence(p + i, n - i, cp);
    utf8 = step > 0;
    i += step;
  }
  // At most one unit per byte: no growth, no copy left behind.
  wide_.assign(n + 1, 0);
  size_t units = 0;
  for (size_t i = 0; i < n;) {
    uint32_t cp = p[i];
    size_t step = utf8 ? utf8Sequence(p + i, n - i, cp) : 1;
    if (!utf8) {
      wide_[units++] = cp1252ToUnit(p[i]);
    } else if (cp >= 0x10000) {
      wide_[units++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      wide_[units++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      wide_[units++] = static_cast<char16_t>(cp);
    }
    i += step;
  }
  // The units after the last one are zeros already.
  wide_.resize(units + 1);
  if (units == 0) wide_.clear();
  return *this;
}

SecureString& SecureString::assign(const std::u16string& text) {
  setUnits(text.data(), text.size());
  return *this;
}

SecureString& SecureString::assign(const char16_t* text) {
  setUnits(text, text != nullptr ? std::char_traits<char16_t>::length(text) : 0);
  return *this;
}

SecureString& SecureString::assign(const SecureString& other) {
  if (this != &other) setUnits(other.wide_.data(), static_cast<size_t>(other.length()));
  return *this;
}

SecureString& SecureString::assign(const UniString& text) { return assign(text.wstr()); }

const char* SecureString::c_str() {
  if (!narrow_.empty()) secureZero(narrow_.data(), narrow_.size());
  size_t n = static_cast<size_t>(length());
  narrow_.resize(n + 1);
  for (size_t i = 0; i < n; ++i) narrow_[i] = wide_[i] <= 0xFF ? static_cast<char>(wide_[i]) : '.';
  narrow_[n] = '\0';
  return narrow_.data();
}

const char16_t* SecureString::wc_str() const noexcept { return wide_.empty() ? kEmptyWide : wide_.data(); }
