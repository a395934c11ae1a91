// The SOCKS reply reader on arbitrary replies of each kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/SocksReply.h"

// Feeds a reply to SocksReplyReader in steps of 1 to 7 bytes, as a slow connection might, and
// aborts when a reply reported complete has the wrong length for its kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  using Kind = SocksReplyReader::Kind;
  const Kind kinds[] = {Kind::Socks4, Kind::Socks5Method, Kind::Socks5Auth, Kind::Socks5Connect};
  Kind kind = kinds[data[0] % 4];
  size_t step = (data[1] % 7) + 1;
  SocksReplyReader reader;
  reader.begin(kind);
  size_t at = 2;
  while (at < size && reader.missing() > 0) {
    size_t n = size - at < step ? size - at : step;
    reader.add(data + at, n);
    at += n;
  }
  if (reader.result() == SocksReplyReader::Result::Complete) {
    const ByteVec& reply = reader.reply();
    size_t expected = 2;
    if (kind == Kind::Socks4) expected = 8;
    if (kind == Kind::Socks5Connect) {
      // By address type: 4 + 4 + 2 = 10 for IPv4, 4 + 1 + n + 2 = 7 + n for a name of n bytes, 4 +
      // 16 + 2 = 22 for IPv6.
      if (reply[3] == 1) expected = 10;
      else if (reply[3] == 3) expected = 7 + reply[4];
      else if (reply[3] == 4) expected = 22;
      else std::abort();
    }
    if (reply.size() != expected) std::abort();
  }
  return 0;
}
