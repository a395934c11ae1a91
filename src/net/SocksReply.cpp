/*
 * Gathers one SOCKS reply at a time. begin() sets the kind and expected size and must come before
 * add(); the caller then reads missing() bytes and adds them until the result is no longer
 * NeedMore. Bytes beyond the reply are never taken, so they stay with the caller.
 */
#include "net/SocksReply.h"

void SocksReplyReader::begin(Kind kind) {
  kind_ = kind;
  reply_.clear();
  sized_ = false;
  result_ = Result::NeedMore;
  switch (kind) {
    case Kind::Socks4: expected_ = 8; break;
    case Kind::Socks5Method:
    case Kind::Socks5Auth: expected_ = 2; break;
    // Version, status, reserved byte, address type and the first address byte, which for a name is
    // its length: just enough to work out the full size.
    case Kind::Socks5Connect: expected_ = 5; break;
  }
}

void SocksReplyReader::clear() {
  reply_.clear();
  expected_ = 0;
  result_ = Result::NeedMore;
}

size_t SocksReplyReader::missing() const noexcept {
  if (result_ != Result::NeedMore || reply_.size() >= expected_) return 0;
  return expected_ - reply_.size();
}

SocksReplyReader::Result SocksReplyReader::add(const uchar* data, size_t count) {
  if (result_ != Result::NeedMore) return result_;
  size_t take = count < missing() ? count : missing();
  if (take > 0) reply_.insert(reply_.end(), data, data + take);
  if (reply_.size() < expected_) return result_;
  result_ = check();
  return result_;
}

SocksReplyReader::Result SocksReplyReader::check() {
  switch (kind_) {
    // 90 is the SOCKS 4 code for a granted request.
    case Kind::Socks4: return (reply_[0] == 0 && reply_[1] == 90) ? Result::Complete : Result::Invalid;
    // Only the version is checked; the chosen method is left in reply() for the caller.
    case Kind::Socks5Method: return reply_[0] == 5 ? Result::Complete : Result::Invalid;
    // Whole does not mean accepted: the caller has to read the status byte from reply().
    case Kind::Socks5Auth: return Result::Complete;
    case Kind::Socks5Connect:
      // Second pass: the size was worked out earlier and all the bytes are now there.
      if (sized_) return Result::Complete;
      if (reply_[0] != 5 || reply_[1] != 0) return Result::Invalid;
      switch (reply_[3]) {
        // Four bytes of head and two of port surround the address: 4 + 4 + 2 = 10 for IPv4 and 4 +
        // 16 + 2 = 22 for IPv6. A name adds its length byte, so one of 11 characters makes 7 + 11
        // = 18.
        case 1: expected_ = 10; break;
        case 3: expected_ = 7 + static_cast<size_t>(reply_[4]); break;
        case 4: expected_ = 22; break;
        default: return Result::Invalid;
      }
      sized_ = true;
      return reply_.size() >= expected_ ? Result::Complete : Result::NeedMore;
  }
  return Result::Invalid;
}
