#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) through the Crypto++ filters.
#include <cstdint>
#include <memory>

#include "core/ByteBuffer.h"

namespace CryptoPP {
class Base64Encoder;
}
class ByteVectorSink;

class Base64 {
 public:
  // Lines of 76 characters, each ended by CR LF (also the last). With out
  // null, in is replaced by its encoding; otherwise it is appended to out.
  static void encodeBASE64In(ByteVec& in, ByteVec* out);
  // Replaces the text by the decoded bytes; non-alphabet characters are skipped.
  static void decodeBASE64(ByteVec& inout);
  // The decoded bytes of the text [data, data + size), the same way.
  static ByteVec decodedBASE64(const uchar* data, size_t size);

  // Streaming encoder: with lineBreaks, a line feed after every 72
  // characters and after the last line; without, one line.
  explicit Base64(bool lineBreaks);
  ~Base64();
  Base64(const Base64&) = delete;
  Base64& operator=(const Base64&) = delete;

  // Encodes in; out receives the new text except the last 3 bytes so far.
  int32_t update(const ByteVec& in, ByteVec& out);
  // Ends the message and hands out the rest.
  void finish(ByteVec& out);

 private:
  bool lineBreaks_;
  int32_t handedOut_ = 0;
  bool ended_ = false;
  std::unique_ptr<CryptoPP::Base64Encoder> encoder_;
  ByteVectorSink* sink_ = nullptr;  // owned by the encoder
};
