#pragma once
// Where a reply ends. A reply that begins like an HTTP status line ends
// after the length its header announces (Content-Length, chunked coding, or
// no body for 1xx, 204 and 304), one that begins with a DER SEQUENCE after
// the length of that SEQUENCE, anything else when the peer closes.
//
// update() is given the whole reply received so far each time and looks
// only at the bytes it has not seen yet.
#include <cstddef>
#include <cstdint>
#include <string>

class ReplyFraming {
 public:
  static constexpr int64_t kMaxReplySize = 256 * 1024 * 1024;
  static constexpr size_t kMaxHeaderSize = 64 * 1024;

  enum class Kind { Undecided, Http, Der, UntilClose };
  enum class State { NeedMore, Complete, Invalid };
  // Why a reply is invalid: past a size bound, or not framed as it should be.
  enum class Fault { None, TooLarge, Malformed };

  void reset() {
    int64_t limit = limit_;
    *this = ReplyFraming();
    limit_ = limit;
  }
  // The largest whole reply accepted (header included), at most kMaxReplySize.
  void setLimit(int64_t bytes) noexcept { limit_ = bytes > 0 && bytes < kMaxReplySize ? bytes : kMaxReplySize; }
  int64_t limit() const noexcept { return limit_; }
  State update(const unsigned char* reply, size_t size);

  State state() const noexcept { return state_; }
  Kind kind() const noexcept { return kind_; }
  // Bytes still missing when the end is known, -1 otherwise.
  int64_t remaining(size_t size) const noexcept;
  // True when a close of the peer now leaves the reply whole.
  bool wholeAtClose(size_t size) const noexcept;
  const std::string& invalidReason() const noexcept { return reason_; }
  Fault fault() const noexcept { return fault_; }

  // Decodes a body in chunked transfer coding in place (the chunks' data
  // moved together, sizes, extensions and trailer dropped) and gives its
  // decoded size; a body cut short gives what its whole chunks held.
  static size_t decodeChunks(unsigned char* body, size_t size) noexcept;

  int httpStatus() const noexcept { return status_; }
  int64_t contentLength() const noexcept { return contentLength_; }
  bool chunked() const noexcept { return chunked_; }
  size_t headerSize() const noexcept { return headerEnd_; }

 private:
  State fail(const char* reason, Fault fault = Fault::Malformed);
  State decideKind(const unsigned char* reply, size_t size);
  State scanHttpHeader(const unsigned char* reply, size_t size);
  State parseHttpHeader(const unsigned char* reply, size_t begin, size_t end);
  State scanChunks(const unsigned char* reply, size_t size);
  State scanDerHeader(const unsigned char* reply, size_t size);

  enum class Chunk { Size, Extension, SizeLf, Data, DataCr, DataLf, TrailerStart, TrailerLine, TrailerLf, FinalLf };

  int64_t limit_ = kMaxReplySize;
  Kind kind_ = Kind::Undecided;
  State state_ = State::NeedMore;
  std::string reason_;
  Fault fault_ = Fault::None;
  size_t scanned_ = 0;      // bytes looked at
  size_t headerStart_ = 0;  // start of the header being read (after 1xx headers)
  size_t headerEnd_ = 0;
  int status_ = 0;
  int64_t contentLength_ = -1;
  bool chunked_ = false;
  int64_t total_ = -1;  // whole reply size when known
  Chunk chunk_ = Chunk::Size;
  int64_t chunkLeft_ = 0;
  int chunkDigits_ = 0;
};
