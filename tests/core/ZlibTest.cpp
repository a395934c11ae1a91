// zlib streams made by Perl's Compress::Zlib (an independent zlib) and by
// the Crypto++ compressor.
#include "core/Zlib.h"

#include <cryptopp/adler32.h>
#include <cryptopp/zlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/ByteVectorSink.h"
#include "core/FileTestSupport.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"

namespace {

// The compressor owns the attached sink and deletes it, so the bytes are copied into the return
// value while both still live.
ByteVec deflate(const ByteVec& data) {
  auto* sink = new ByteVectorSink;
  CryptoPP::ZlibCompressor compressor(sink);
  compressor.Put(data.data(), data.size());
  // Writes out the pending block and the check value; without it the stream would be incomplete.
  compressor.MessageEnd();
  return sink->data();
}

TEST(Zlib, DecodesAStream) {
  TraceCapture capture("Compress::decodeZlib nohdr");
  ByteVec data;
  // The values repeat every 251 bytes, so the stream comes out much shorter than the data.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uchar>(i * 7 % 251));
  ByteVec bytes = deflate(data);
  // Taken now, because a successful decodeStream replaces the packed bytes with the decoded ones.
  size_t packed = bytes.size();
  {
    TRACE_SCOPE("test");
    EXPECT_TRUE(zlib::decodeStream(bytes));
  }
  EXPECT_EQ(bytes, data);
  std::string text = capture.text();
  EXPECT_NE(text.find("gave " + std::to_string(packed) + " bytes to Decompressor"), std::string::npos) << text;
  EXPECT_NE(text.find("outBuffer.size=5000"), std::string::npos) << text;
}

// Compresses data with the system's zlib through Perl.
ByteVec perlCompress(const ByteVec& data, int level) {
  // Undefining $/ makes Perl read all of its input at once instead of up to the first newline, and
  // binmode keeps the bytes unchanged.
  std::string command = "perl -MCompress::Zlib -e 'binmode STDIN; binmode STDOUT; undef $/; print compress(<STDIN>, " +
                        std::to_string(level) + ")'";
  // Starts as a failure value, so a status that was never set cannot pass for success.
  int status = -1;
  std::string bytes = filterThroughCommand(command, std::string(data.begin(), data.end()), status);
  EXPECT_EQ(status, 0) << command;
  return ByteVec(bytes.begin(), bytes.end());
}

std::string perlCompressText(const ByteVec& data, int level) {
  ByteVec bytes = perlCompress(data, level);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Zlib, DecodesStreamsOfAnIndependentZlib) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  // The fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // 70000 is more than the 65535 bytes a stored block can hold, so level 0 has to split it.
  for (int size : {0, 1, 1000, 70000}) {
    for (int level : {0, 6, 9}) {
      ByteVec data(static_cast<size_t>(size));
      // Half random, half repetitive, so that the deflate blocks differ.
      for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 == 0 ? static_cast<uchar>(random()) : static_cast<uchar>(i % 13);
      ByteVec bytes = perlCompress(data, level);
      // Even no data gives a stream with a header and a check value, so empty output means that
      // the command failed.
      ASSERT_FALSE(bytes.empty());
      EXPECT_TRUE(zlib::decodeStream(bytes)) << size << "/" << level;
      EXPECT_EQ(bytes, data) << size << "/" << level;
    }
  }
}

TEST(Zlib, KnownStream) {
  TraceCapture capture;
  // "hello" as zlib writes it at the default level: header 78 9C.
  ByteVec bytes = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
  TRACE_SCOPE("test");
  ASSERT_TRUE(zlib::decodeStream(bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
}

TEST(Zlib, FailuresLeaveInputAndReport) {
  TraceCapture capture;
  ByteVec good = deflate(ByteVec(100, 'z'));
  ByteVec badHeader = good;
  // The low four bits name the method and must be 8 for deflate; 0x79 has 9 there.
  badHeader[0] = 0x79;
  ByteVec badCheck = good;
  // The last byte belongs to the Adler-32 value, so the data itself still decodes and only the
  // closing comparison can fail.
  badCheck.back() ^= 0xFF;
  ByteVec cut(good.begin(), good.begin() + 4);
  ByteVec badData = good;
  // Byte 2 is the first after the two-byte header. 0xFF sets its block type bits to 3, which
  // deflate reserves, so decoding stops at the first block.
  badData[2] = 0xFF;
  // The empty vector counts as a failure too, not as a stream without content.
  for (const ByteVec& input : {badHeader, badCheck, cut, badData, ByteVec{}}) {
    TRACE_SCOPE("test");
    ByteVec bytes = input;
    EXPECT_FALSE(zlib::decodeStream(bytes));
    EXPECT_EQ(bytes, input);
    EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed@", 0), 0u) << traceGetError();
  }
}

TEST(ByteVectorSink, CollectsInOrderAndTraces) {
  TraceCapture capture("ByteVectorSink::Put2 nohdr");
  ByteVectorSink sink;
  {
    TRACE_SCOPE("test");
    const CryptoPP::byte a[] = {1, 2}, b[] = {3};
    // Put2 returns the number of bytes it did not take, so 0 means that all were stored. The
    // second call also carries the end-of-message flag, and its byte must be kept all the same.
    EXPECT_EQ(sink.Put2(a, 2, 0, true), 0u);
    EXPECT_EQ(sink.Put2(b, 1, 1, true), 0u);
  }
  EXPECT_EQ(sink.data(), (ByteVec{1, 2, 3}));
  // The collected bytes are reached through data(); the library's own retrieval calls find nothing
  // in this sink.
  EXPECT_EQ(sink.MaxRetrievable(), 0u);
  EXPECT_NE(capture.text().find("bc=1, data.size()=3"), std::string::npos) << capture.text();
  ByteVec other = {9};
  sink.swap(other);
  EXPECT_EQ(other, (ByteVec{1, 2, 3}));
}

}  // namespace

namespace {

TEST(ByteVectorSink, OutputBeyondItsLimitFailsTheChain) {
  TraceCapture capture;
  ByteVectorSink sink(2);
  const CryptoPP::byte bytes[] = {1, 2, 3};
  sink.Put2(bytes, 2, 0, true);
  // The two bytes before filled the limit exactly and were accepted. One more throws, which
  // unwinds through the filters feeding the sink, and the kept bytes stay at 2.
  EXPECT_THROW(sink.Put2(bytes, 1, 0, true), CryptoPP::Exception);
  EXPECT_EQ(sink.data().size(), 2u);
}

}  // namespace

namespace {

// The digest comes most significant byte first and is joined by shifts, which works for either
// host byte order. The casts come before the shifts because a byte would be promoted to int, where
// a shift by 24 can reach the sign bit.
uint32_t cryptoppAdler(const uchar* data, size_t n) {
  CryptoPP::Adler32 adler;
  adler.Update(data, n);
  CryptoPP::byte digest[4];
  adler.Final(digest);
  return static_cast<uint32_t>(digest[0]) << 24 | static_cast<uint32_t>(digest[1]) << 16 |
         static_cast<uint32_t>(digest[2]) << 8 | digest[3];
}

// The checksum of the decoder agrees with Crypto++'s for every length
// around its block and run sizes, for bytes of every value, and in pieces.
TEST(Zlib, Adler32AgreesWithCryptopp) {
  std::mt19937 random(11);
  ByteVec data(200000);
  for (uchar& b : data) b = static_cast<uchar>(random());
  // Bytes of 255 push the running sums up as fast as possible, the hardest input for a checksum
  // that puts off its modulo steps.
  ByteVec ones(70000, 0xFF);
  for (const ByteVec* bytes : {&data, &ones}) {
    // No length may exceed 70000, the size of the shorter vector. Length 0 has to give back the
    // start value 1.
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{32}, size_t{100},
                     size_t{5551}, size_t{5552}, size_t{5553}, size_t{5568}, size_t{11104}, size_t{65536}, size_t{65537},
                     size_t{69999}})
      EXPECT_EQ(zlib::adler32(1, bytes->data(), n), cryptoppAdler(bytes->data(), n)) << n;
  }
  EXPECT_EQ(zlib::adler32(1, data.data(), data.size()), cryptoppAdler(data.data(), data.size()));
  for (size_t cut : {size_t{1}, size_t{7}, size_t{16}, size_t{5552}, size_t{100003}}) {
    // The checksum of the first piece is the start value for the second. Odd cuts such as 1 and 7
    // also make the second piece begin at an odd address.
    uint32_t pieces = zlib::adler32(zlib::adler32(1, data.data(), cut), data.data() + cut, data.size() - cut);
    EXPECT_EQ(pieces, cryptoppAdler(data.data(), data.size())) << cut;
  }
}

// Straight from the caller's memory into a UnitImage: the same bytes and
// trace lines as the vector form, stored blocks without growing, and the
// same failures.
TEST(Zlib, DecodesFromMemoryIntoUnits) {
  std::mt19937 random(5);
  for (int level : {0, 6}) {
    // With at most 65535 bytes in a stored block, this size needs at least three of them at level
    // 0.
    ByteVec data(150001);
    for (size_t i = 0; i < data.size(); ++i) data[i] = i % 3 == 0 ? static_cast<uchar>(random()) : static_cast<uchar>(i);
    std::string packed;
    CryptoPP::ZlibCompressor compressor(new CryptoPP::StringSink(packed), static_cast<unsigned>(level));
    compressor.Put(data.data(), data.size());
    compressor.MessageEnd();
    // Points into packed, which must stay unchanged from here on; the damaged stream below is
    // therefore made in a copy.
    const auto* bytes = reinterpret_cast<const uchar*>(packed.data());
    zlib::UnitImage image;
    {
      TraceCapture capture("Compress::decodeZlib nohdr");
      TRACE_SCOPE("test");
      ASSERT_TRUE(zlib::decodeStream(bytes, packed.size(), image)) << level;
      std::string text = capture.text();
      EXPECT_NE(text.find("gave " + std::to_string(packed.size()) + " bytes to Decompressor"), std::string::npos);
      EXPECT_NE(text.find("outBuffer.size=150001"), std::string::npos) << text;
    }
    ASSERT_EQ(image.size(), data.size());
    EXPECT_EQ(std::memcmp(image.bytes(), data.data(), data.size()), 0);

    // The block above has closed the first capture by now. Two open at once would replace each
    // other's trace control and stream.
    TraceCapture quiet;
    TRACE_SCOPE("test");
    std::string badCheck = packed;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x10);
    EXPECT_FALSE(zlib::decodeStream(reinterpret_cast<const uchar*>(badCheck.data()), badCheck.size(), image));
    // The image still held the 150001 bytes of the good decode, so this shows that a failure
    // empties it.
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed@", 0), 0u) << traceGetError();
    EXPECT_FALSE(zlib::decodeStream(bytes, packed.size() - 2, image));  // check value cut
    // The size drops by the same two bytes as the pointer advances, so the range still ends where
    // the stream does.
    EXPECT_FALSE(zlib::decodeStream(bytes + 2, packed.size() - 2, image));  // no header
  }
}

}  // namespace

namespace {

// The compressor owns the StringSink, which appends to packed by reference, so packed has to be
// declared first and outlive it.
std::string packAt(const ByteVec& data, unsigned level) {
  std::string packed;
  CryptoPP::ZlibCompressor compressor(new CryptoPP::StringSink(packed), level);
  compressor.Put(data.data(), data.size());
  compressor.MessageEnd();
  return packed;
}

// The payloads of a stream of stored blocks are its content; any other
// stream, or one whose blocks do not end at its check value, has none.
TEST(Zlib, StoredPiecesOfAStreamOfStoredBlocks) {
  ByteVec data(150000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uchar>(i * 31 % 253);
  std::string stored = perlCompressText(data, 0);
  const auto* bytes = reinterpret_cast<const uchar*>(stored.data());
  std::vector<zlib::StoredPiece> pieces;
  ASSERT_TRUE(zlib::storedPieces(bytes, stored.size(), pieces));
  ByteVec joined;
  for (const zlib::StoredPiece& piece : pieces) joined.insert(joined.end(), piece.data, piece.data + piece.size);
  EXPECT_EQ(joined, data);
  // 150000 bytes at no more than 65535 per block take three blocks or more.
  EXPECT_GT(pieces.size(), 2u);

  std::string packed = packAt(data, 6);
  EXPECT_FALSE(zlib::storedPieces(reinterpret_cast<const uchar*>(packed.data()), packed.size(), pieces));
  // The pieces of the successful call before must be gone, so a refusal leaves no stale list
  // behind.
  EXPECT_TRUE(pieces.empty());
  // The stream has to end exactly with its check value; a single byte after it is enough for a
  // refusal.
  std::string trailing = stored + "x";
  EXPECT_FALSE(zlib::storedPieces(reinterpret_cast<const uchar*>(trailing.data()), trailing.size(), pieces));
  EXPECT_FALSE(zlib::storedPieces(bytes, stored.size() - 1, pieces));  // check value cut
  EXPECT_FALSE(zlib::storedPieces(bytes, 100, pieces));
  std::string badLength = stored;
  // Bytes 0 and 1 are the zlib header, 2 is the block header, 3 and 4 hold LEN. NLEN must be the
  // complement of LEN, so one flipped bit breaks the pair.
  badLength[5] = static_cast<char>(badLength[5] ^ 1);  // NLEN of the first block
  EXPECT_FALSE(zlib::storedPieces(reinterpret_cast<const uchar*>(badLength.data()), badLength.size(), pieces));
  std::string empty = perlCompressText(ByteVec(), 0);
  // A stream without content is valid but gives no pieces, so only the return value tells it from
  // a failure.
  EXPECT_TRUE(zlib::storedPieces(reinterpret_cast<const uchar*>(empty.data()), empty.size(), pieces));
  EXPECT_TRUE(pieces.empty());
}

// The check without output: the size and trace lines of a decode, and its
// failures.
TEST(Zlib, CheckStreamMeasuresWithoutKeeping) {
  ByteVec data(70001, 'q');
  for (unsigned level : {0u, 9u}) {
    std::string packed = packAt(data, level);
    const auto* bytes = reinterpret_cast<const uchar*>(packed.data());
    size_t size = 1;
    {
      // Both trace names are switched on, because the check has to report the running totals of
      // ByteVectorSink::Put2 as well, although it keeps no output.
      TraceCapture capture("Compress::decodeZlib ByteVectorSink::Put2 nohdr");
      TRACE_SCOPE("test");
      ASSERT_TRUE(zlib::checkStream(bytes, packed.size(), size));
      std::string text = capture.text();
      EXPECT_NE(text.find("gave " + std::to_string(packed.size()) + " bytes to Decompressor"), std::string::npos);
      EXPECT_NE(text.find("outBuffer.size=70001"), std::string::npos) << text;
      EXPECT_NE(text.find(", data.size()=70001"), std::string::npos) << text;
    }
    EXPECT_EQ(size, data.size());
    TraceCapture quiet;
    TRACE_SCOPE("test");
    std::string bad = packed;
    bad.back() = static_cast<char>(bad.back() ^ 1);
    EXPECT_FALSE(zlib::checkStream(reinterpret_cast<const uchar*>(bad.data()), bad.size(), size));
    // size held 70001 from the good run, so the failing call must have reset it.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed@", 0), 0u) << traceGetError();
  }
}

}  // namespace
