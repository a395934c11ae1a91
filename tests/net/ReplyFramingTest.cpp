#include "net/ReplyFraming.h"

#include <gtest/gtest.h>

#include "net/SocksReply.h"

namespace {

using State = ReplyFraming::State;

std::string chunkedReply() {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;x=y\r\n, world\r\n0\r\nT: v\r\n\r\n";
}

constexpr size_t kAtEnd = ~size_t{0};

struct FramingCase {
  const char* name;
  std::string reply;
  size_t completeAt;  // 0: never complete before the close; kAtEnd: at its last byte
  bool wholeAtClose;
  State last;
};

// Fed one byte at a time, the reply completes exactly at its end.
TEST(ReplyFramingTest, FindsTheEndOfEachKindOfReply) {
  std::string der = std::string("\x30\x82\x01\x00", 4) + std::string(256, 'x');
  const FramingCase cases[] = {
      {"length", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", kAtEnd, true, State::Complete},
      {"length case", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  3 \r\n\r\nabc", kAtEnd, true, State::Complete},
      {"no body 204", "HTTP/1.1 204 No Content\r\n\r\n", kAtEnd, true, State::Complete},
      {"interim 100", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nZ", kAtEnd, true,
       State::Complete},
      {"chunked", chunkedReply(), kAtEnd, true, State::Complete},
      {"until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nanything", 0, true, State::NeedMore},
      {"der", der, kAtEnd, true, State::Complete},
      {"der short form", std::string("\x30\x03\x02\x01\x05", 5), kAtEnd, true, State::Complete},
      {"raw", "-----BEGIN X-----", 0, true, State::NeedMore},
      {"bad length", "HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\n", 0, false, State::Invalid},
      {"two lengths", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 0, false,
       State::Invalid},
      {"no status", "HTTP/1.0\r\n\r\n", 0, false, State::Invalid},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0, false, State::Invalid},
      {"der too long length", std::string("\x30\x85\x01\x02\x03\x04\x05", 7), 0, false, State::Invalid},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyFraming framing;
    size_t completeAt = 0;
    for (size_t n = 1; n <= c.reply.size(); ++n) {
      State state = framing.update(reinterpret_cast<const unsigned char*>(c.reply.data()), n);
      if (state == State::Complete && completeAt == 0) completeAt = n;
      if (state == State::Invalid) break;
    }
    EXPECT_EQ(completeAt, c.completeAt == kAtEnd ? c.reply.size() : c.completeAt);
    EXPECT_EQ(framing.state(), c.last);
    EXPECT_EQ(framing.fault(), c.last == State::Invalid ? ReplyFraming::Fault::Malformed : ReplyFraming::Fault::None);
    EXPECT_EQ(framing.wholeAtClose(c.reply.size()), c.wholeAtClose);
  }
}

TEST(ReplyFramingTest, TellsHowManyBytesAreMissingAndBoundsTheSize) {
  std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n";
  ReplyFraming framing;
  framing.update(reinterpret_cast<const unsigned char*>(head.data()), head.size());
  EXPECT_EQ(framing.remaining(head.size()), 5000);
  EXPECT_EQ(framing.httpStatus(), 200);
  EXPECT_EQ(framing.contentLength(), 5000);
  EXPECT_FALSE(framing.wholeAtClose(head.size() + 10));  // cut short
  ReplyFraming huge;
  std::string big = "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n";
  EXPECT_EQ(huge.update(reinterpret_cast<const unsigned char*>(big.data()), big.size()), State::Invalid);
  EXPECT_EQ(huge.fault(), ReplyFraming::Fault::TooLarge);
  ReplyFraming endless;
  std::string header = "HTTP/1.0 200 OK\r\n" + std::string(ReplyFraming::kMaxHeaderSize + 10, 'a');
  EXPECT_EQ(endless.update(reinterpret_cast<const unsigned char*>(header.data()), header.size()), State::Invalid);
  EXPECT_EQ(endless.fault(), ReplyFraming::Fault::TooLarge);
}

TEST(SocksReplyReaderTest, SizesRepliesByKindAndAddressType) {
  using Kind = SocksReplyReader::Kind;
  using Result = SocksReplyReader::Result;
  struct Case {
    const char* name;
    Kind kind;
    ByteVec reply;
    size_t wholeAt;  // 0: invalid
  };
  ByteVec name20{5, 0, 0, 3, 20};
  name20.insert(name20.end(), 20, 'a');
  name20.insert(name20.end(), {0, 80});
  ByteVec ipv6{5, 0, 0, 4};
  ipv6.insert(ipv6.end(), 16, 0);
  ipv6.insert(ipv6.end(), {0, 80});
  const Case cases[] = {
      {"socks4 granted", Kind::Socks4, {0, 90, 0, 80, 127, 0, 0, 1}, 8},
      {"socks4 rejected", Kind::Socks4, {0, 91, 0, 80, 127, 0, 0, 1}, 0},
      {"socks4 garbage", Kind::Socks4, {'X', 'Y', 'Z', ' ', 'g', 'a', 'r', 'b'}, 0},
      {"method", Kind::Socks5Method, {5, 0}, 2},
      {"method wrong version", Kind::Socks5Method, {4, 0}, 0},
      {"auth", Kind::Socks5Auth, {1, 0}, 2},
      {"connect ipv4", Kind::Socks5Connect, {5, 0, 0, 1, 127, 0, 0, 1, 0, 80}, 10},
      {"connect name of 20", Kind::Socks5Connect, name20, 27},
      {"connect ipv6", Kind::Socks5Connect, ipv6, 22},
      {"connect refused", Kind::Socks5Connect, {5, 5, 0, 1, 0}, 0},
      {"connect bad type", Kind::Socks5Connect, {5, 0, 0, 9, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocksReplyReader reader;
    reader.begin(c.kind);
    size_t wholeAt = 0;
    for (size_t i = 0; i < c.reply.size() && reader.missing() > 0; ++i) {
      Result result = reader.add(&c.reply[i], 1);
      if (result == Result::Complete) wholeAt = i + 1;
      if (result == Result::Invalid) break;
    }
    EXPECT_EQ(wholeAt, c.wholeAt);
    EXPECT_EQ(reader.result(), c.wholeAt ? Result::Complete : Result::Invalid);
    EXPECT_EQ(reader.missing(), 0u);
  }
}

}  // namespace

TEST(ReplyFramingTest, DecodesChunkedBodiesInPlace) {
  struct Case {
    const char* name;
    std::string body;
    std::string decoded;
  } cases[] = {
      {"two chunks and a trailer", "5\r\nhello\r\n7;x=y\r\n, world\r\n0\r\nT: v\r\n\r\n", "hello, world"},
      {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"binary data", std::string("3\r\n\x30\r\n\r\n0\r\n\r\n", 13), std::string("\x30\r\n", 3)},
      {"empty", "0\r\n\r\n", ""},
      {"cut in a chunk", "5\r\nhello\r\n9\r\nwor", "hello"},
      {"size past the end", "ffffffff\r\nabc", ""},
      {"no size", "\r\nabc", ""},
      {"too many digits", "0000000000000001\r\nx\r\n0\r\n\r\n", ""},
      {"chunk without its CR LF", "3\r\nabcX4\r\nwxyz\r\n0\r\n\r\n", "abc"},
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    size_t size = ReplyFraming::decodeChunks(reinterpret_cast<unsigned char*>(body.data()), body.size());
    EXPECT_EQ(body.substr(0, size), c.decoded) << c.name;
  }
}
