#pragma once
// Secrets (PINs, passwords): every character the string holds is overwritten
// with zeros before it takes new content and before its storage goes back.
//
// The 8-bit form is one byte per unit (Latin-1), not the system code page:
// a byte b is the unit b; a unit above 0xFF becomes ".".
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/UniString.h"

// Overwrites n bytes at p with zeros; the stores are not optimised away.
void secureZero(void* p, size_t n) noexcept;

// Allocator of SecureString's storage. A process-wide observer, when set,
// sees every block just before it is freed (tests check that it holds only
// zeros); the block is then zeroed once more and freed.
using SecureReleaseObserver = void (*)(const void* block, size_t bytes);
void setSecureReleaseObserver(SecureReleaseObserver observer) noexcept;
void secureRelease(void* block, size_t bytes) noexcept;

template <class T>
struct SecureAllocator {
  using value_type = T;
  SecureAllocator() noexcept = default;
  template <class U>
  SecureAllocator(const SecureAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    secureRelease(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const SecureAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const SecureAllocator<U>&) const noexcept { return false; }
};

class SecureString {
 public:
  SecureString() = default;
  SecureString(const SecureString& other);
  explicit SecureString(const UniString& text);
  explicit SecureString(const std::string& text);
  ~SecureString();

  int length() const noexcept { return wide_.empty() ? 0 : static_cast<int>(wide_.size() - 1); }
  bool empty() const noexcept { return length() == 0; }

  SecureString& assign(const char* text);
  SecureString& assign(const std::string& text);
  SecureString& assign(const std::u16string& text);
  SecureString& assign(const char16_t* text);
  SecureString& assign(const SecureString& other);
  SecureString& assign(const UniString& text);
  // A UTF-8 text (the system's 8-bit texts: arguments, environment);
  // bytes that are no UTF-8 are taken as Windows-1252.
  SecureString& assignUtf8(const char* text);
  SecureString& operator=(const std::string& text) { return assign(text); }
  SecureString& operator=(const SecureString& other) { return assign(other); }

  // The 8-bit form, rebuilt (the old one wiped) at each call; valid until
  // the next change.
  const char* c_str();
  // The UTF-16 content, zero-terminated.
  const char16_t* wc_str() const noexcept;
  // Zeros over both forms; the lengths stay.
  void wipe() noexcept;

 private:
  void setUnits(const char16_t* units, size_t count);

  // No small-string buffer: every character lives in storage of the
  // allocator above. Both hold their terminating zero (or nothing at all).
  std::vector<char, SecureAllocator<char>> narrow_;
  std::vector<char16_t, SecureAllocator<char16_t>> wide_;
};
