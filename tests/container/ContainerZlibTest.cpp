// The container's zlib step on large input, handed to the compressor in
// pieces whose pages go as soon as they are taken, gives the octets of one
// whole Put of the same compressor, and inflates back.
#include <cryptopp/zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "cms/Compress.h"
#include "core/ByteVectorSink.h"

namespace {

ByteVec onePut(const ByteVec& input) {
  auto* sink = new ByteVectorSink;
  CryptoPP::ZlibCompressor compressor(sink, CryptoPP::Deflator::DEFAULT_DEFLATE_LEVEL,
                                      CryptoPP::Deflator::DEFAULT_LOG2_WINDOW_SIZE, true);
  compressor.Put(input.data(), input.size());
  compressor.Flush(true, -1, true);
  compressor.MessageEnd();
  return sink->data();
}

TEST(ContainerZlib, PiecesGiveTheOctetsOfOneWholeInput) {
  const size_t piece = size_t{1} << 20;
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<uchar>(state >> 23);
  };
  for (size_t size : {piece - 1, piece, piece + 1, 3 * piece + 4097}) {
    for (int kind = 0; kind < 3; ++kind) {
      // Incompressible, text-like and runs with noise.
      ByteVec input(size);
      for (size_t i = 0; i < size; ++i)
        input[i] = kind == 0 ? next() : kind == 1 ? static_cast<uchar>("signed container "[i % 17]) :
                   static_cast<uchar>((i / 300) % 7 == 0 ? next() : i / 1000);
      std::string what = std::to_string(size) + " kind " + std::to_string(kind);
      ByteVec expected = onePut(input);
      ByteVec bytes = input;
      Compress::encodeZlib(bytes);
      EXPECT_EQ(bytes, expected) << what;
      ASSERT_TRUE(Compress::decodeZlib(bytes)) << what;
      EXPECT_EQ(bytes, input) << what;
    }
  }
}

}  // namespace
