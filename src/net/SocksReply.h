#pragma once
// Collects a binary SOCKS reply and tells when it is whole: SOCKS 4 replies
// of 8 bytes, SOCKS 5 method and authentication replies of 2 bytes, and
// SOCKS 5 connect replies sized by their address type (IPv4, name, IPv6).
#include <cstddef>

#include "core/ByteBuffer.h"

class SocksReplyReader {
 public:
  enum class Kind { Socks4, Socks5Method, Socks5Auth, Socks5Connect };
  enum class Result { NeedMore, Complete, Invalid };

  void begin(Kind kind);
  // Bytes to read next; 0 once the reply is whole or invalid.
  size_t missing() const noexcept;
  // Takes at most missing() bytes.
  Result add(const uchar* data, size_t count);
  Result result() const noexcept { return result_; }
  const ByteVec& reply() const noexcept { return reply_; }
  void clear();

 private:
  Result check();

  Kind kind_ = Kind::Socks4;
  ByteVec reply_;
  size_t expected_ = 0;
  bool sized_ = false;
  Result result_ = Result::NeedMore;
};
