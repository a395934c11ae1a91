/*
 * Works out from the bytes received so far where a reply ends. The first bytes decide the kind;
 * then a DER or HTTP header yields total_, or the chunk scanner walks the body up to its closing
 * empty line. scanned_ and the chunk fields carry the position from one update() to the next, so
 * the caller's buffer may move but must keep its earlier bytes unchanged. Once state_ has left
 * NeedMore it stays as it is until reset(). decodeChunks() stands apart and uses none of this
 * state.
 */
#include "net/ReplyFraming.h"

#include <cstring>

namespace {

// Folds ASCII letters only, independent of the locale. The length is compared first, so a needs no
// terminating NUL.
bool equalsNoCase(const unsigned char* a, size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = a[i], y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool containsNoCase(const unsigned char* text, size_t length, const char* word) {
  size_t n = std::strlen(word);
  // Written as i + n <= length because length - n would wrap around when the word is longer than
  // the text.
  for (size_t i = 0; i + n <= length; ++i)
    if (equalsNoCase(text + i, n, word)) return true;
  return false;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns the new state so that a scanner can end with "return fail(...)"; update() then repeats
// Invalid for later calls.
ReplyFraming::State ReplyFraming::fail(const char* reason, Fault fault) {
  reason_ = reason;
  fault_ = fault;
  state_ = State::Invalid;
  return state_;
}

// A chunked reply gives -1 until its last chunk has been scanned, since total_ is set only then.
int64_t ReplyFraming::remaining(size_t size) const noexcept {
  if (state_ == State::Complete) return 0;
  if (total_ < 0) return -1;
  return total_ > static_cast<int64_t>(size) ? total_ - static_cast<int64_t>(size) : 0;
}

bool ReplyFraming::wholeAtClose(size_t size) const noexcept {
  if (state_ == State::Complete) return true;
  if (state_ == State::Invalid) return false;
  // Without a header there is nothing to check the reply against, so one byte is enough.
  if (kind_ == Kind::UntilClose) return size > 0;
  // An HTTP reply with neither length nor chunks ends at the close.
  return kind_ == Kind::Http && headerEnd_ > 0 && total_ < 0 && !chunked_;
}

ReplyFraming::State ReplyFraming::update(const unsigned char* reply, size_t size) {
  if (state_ != State::NeedMore) return state_;
  // Tested before any scanning, so the bound also holds for kinds whose length is never announced.
  if (static_cast<int64_t>(size) > limit_) return fail("reply too large", Fault::TooLarge);
  if (kind_ == Kind::Undecided && decideKind(reply, size) != State::NeedMore) return state_;
  switch (kind_) {
    case Kind::Undecided:
    case Kind::UntilClose:
      scanned_ = size;
      return state_;
    case Kind::Der:
      // total_ below 0 means that the length octets have not been read yet; once they have, later
      // calls only compare sizes.
      if (total_ < 0 && scanDerHeader(reply, size) != State::NeedMore) return state_;
      break;
    case Kind::Http:
      if (headerEnd_ == 0 && scanHttpHeader(reply, size) != State::NeedMore) return state_;
      // Chunked bodies leave here because scanChunks() keeps scanned_ itself and sets Complete on
      // its own.
      if (headerEnd_ > 0 && chunked_) return scanChunks(reply, size);
      break;
  }
  scanned_ = size;
  // Bytes beyond the announced end do not make the reply invalid.
  if (total_ >= 0 && static_cast<int64_t>(size) >= total_) state_ = State::Complete;
  return state_;
}

ReplyFraming::State ReplyFraming::decideKind(const unsigned char* reply, size_t size) {
  if (size == 0) return state_;
  static const char kHttp[] = "HTTP/";
  if (reply[0] == 0x30) {
    kind_ = Kind::Der;
    return state_;
  }
  // With fewer than five bytes only the part present is compared: "HT" keeps the kind undecided,
  // while "HX" already means reading until the close.
  size_t n = size < 5 ? size : 5;
  if (std::memcmp(reply, kHttp, n) != 0) {
    kind_ = Kind::UntilClose;
    return state_;
  }
  if (n == 5) kind_ = Kind::Http;
  return state_;
}

ReplyFraming::State ReplyFraming::scanDerHeader(const unsigned char* reply, size_t size) {
  if (size < 2) return state_;
  // Below 0x80 this octet is the length itself: 30 0A gives 2 + 10 = 12 bytes in all. Otherwise
  // its low seven bits count the length octets that follow.
  unsigned first = reply[1];
  if (first < 0x80) {
    total_ = 2 + static_cast<int64_t>(first);
    return state_;
  }
  if (first == 0x80) {  // indefinite length: the peer's close ends it
    kind_ = Kind::UntilClose;
    return state_;
  }
  size_t octets = first & 0x7Fu;
  // Four octets reach 4 GB, far past any limit, and keep the sum below well inside int64_t.
  if (octets > 4) return fail("DER length too long");
  if (size < 2 + octets) return state_;
  int64_t length = 0;
  for (size_t i = 0; i < octets; ++i) length = (length << 8) | reply[2 + i];
  // For 30 82 01 0A there are two length octets holding 266, so the whole reply is 2 + 2 + 266 =
  // 270 bytes.
  total_ = 2 + static_cast<int64_t>(octets) + length;
  if (total_ > limit_) return fail("reply too large", Fault::TooLarge);
  return state_;
}

ReplyFraming::State ReplyFraming::scanHttpHeader(const unsigned char* reply, size_t size) {
  // Goes round once more for each interim header that is followed by another header in the same
  // buffer.
  for (;;) {
    // Steps back three bytes because the closing CR LF CR LF may be split between two calls: with
    // 100 bytes scanned, the search resumes at 97. It never goes back before the current header.
    size_t from = scanned_ > headerStart_ + 3 ? scanned_ - 3 : headerStart_;
    size_t end = 0;
    for (size_t i = from; i + 4 <= size; ++i) {
      if (reply[i] == '\r' && reply[i + 1] == '\n' && reply[i + 2] == '\r' && reply[i + 3] == '\n') {
        end = i + 4;
        break;
      }
    }
    if (end == 0) {
      scanned_ = size;
      // Stops a peer that sends header bytes without ever ending the header, long before the reply
      // limit would.
      if (size - headerStart_ > kMaxHeaderSize) return fail("HTTP header too long", Fault::TooLarge);
      return state_;
    }
    // Also a header that came whole in one burst.
    if (end - headerStart_ > kMaxHeaderSize) return fail("HTTP header too long", Fault::TooLarge);
    // Anything but NeedMore means that the parser has called fail().
    if (parseHttpHeader(reply, headerStart_, end) != State::NeedMore) return state_;
    // 101 is left out since it is a final answer: no second HTTP header follows it.
    if (status_ >= 100 && status_ < 200 && status_ != 101) {
      // An interim reply; the real one follows.
      headerStart_ = end;
      scanned_ = end;
      // The fields of the interim header must not reach the real one; a leftover Content-Length
      // would count as a conflict, and a leftover chunked flag would change how the body is read.
      status_ = 0;
      contentLength_ = -1;
      chunked_ = false;
      if (size < headerStart_ + 5) return state_;
      if (std::memcmp(reply + headerStart_, "HTTP/", 5) != 0) return fail("no HTTP status line");
      continue;
    }
    headerEnd_ = end;
    scanned_ = end;
    // The order matters: these statuses have no body whatever the header announces, so a 304 with
    // a 120-byte header and Content-Length 500 ends at 120. Next, chunked coding outranks a
    // Content-Length. With neither, total_ stays -1 and the close ends the reply.
    if (status_ == 204 || status_ == 304 || status_ == 101) total_ = static_cast<int64_t>(end);
    else if (chunked_) total_ = -1;
    else if (contentLength_ >= 0) total_ = static_cast<int64_t>(end) + contentLength_;
    // The length alone was held to the limit while parsing; here the header counts as well.
    if (total_ > limit_) return fail("reply too large", Fault::TooLarge);
    return state_;
  }
}

// Fills status_, contentLength_ and chunked_ from the header in [begin, end), where end lies just
// past the empty line. NeedMore as the result means that the header was accepted.
ReplyFraming::State ReplyFraming::parseHttpHeader(const unsigned char* reply, size_t begin, size_t end) {
  // Status line: HTTP/x.y SP three digits
  size_t lineEnd = begin;
  while (lineEnd + 1 < end && !(reply[lineEnd] == '\r' && reply[lineEnd + 1] == '\n')) ++lineEnd;
  size_t blank = begin;
  while (blank < lineEnd && reply[blank] != ' ') ++blank;
  // Room for the blank and three digits: in "HTTP/1.1 200" the blank is at 8 and the line ends at
  // 12, which just fits. A line without a blank fails here too.
  if (blank + 4 > lineEnd) return fail("no HTTP status code");
  int status = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return fail("no HTTP status code");
    status = status * 10 + (reply[i] - '0');
  }
  // Refuses a fourth digit, as in "HTTP/1.1 2000"; the reason text may be absent.
  if (blank + 4 < lineEnd && reply[blank + 4] != ' ') return fail("no HTTP status code");
  status_ = status;
  size_t line = lineEnd + 2;
  while (line + 2 <= end) {
    size_t next = line;
    while (next + 1 < end && !(reply[next] == '\r' && reply[next + 1] == '\n')) ++next;
    if (next == line) break;
    size_t colon = line;
    while (colon < next && reply[colon] != ':') ++colon;
    // A line without a colon is skipped, not refused.
    if (colon < next) {
      size_t v = colon + 1, vEnd = next;
      while (v < vEnd && (reply[v] == ' ' || reply[v] == '\t')) ++v;
      while (vEnd > v && (reply[vEnd - 1] == ' ' || reply[vEnd - 1] == '\t')) --vEnd;
      if (equalsNoCase(reply + line, colon - line, "content-length")) {
        if (v == vEnd) return fail("bad Content-Length");
        int64_t value = 0;
        for (size_t i = v; i < vEnd; ++i) {
          if (reply[i] < '0' || reply[i] > '9') return fail("bad Content-Length");
          value = value * 10 + (reply[i] - '0');
          // Checked after each digit, so value stays small enough that the next multiplication by
          // ten cannot overflow.
          if (value > limit_) return fail("reply too large", Fault::TooLarge);
        }
        // A repeated field is accepted when it gives the same number.
        if (contentLength_ >= 0 && contentLength_ != value) return fail("conflicting Content-Length");
        contentLength_ = value;
      } else if (equalsNoCase(reply + line, colon - line, "transfer-encoding")) {
        // Searches the whole value, so a list such as "gzip, chunked" counts as well.
        if (containsNoCase(reply + v, vEnd - v, "chunked")) chunked_ = true;
      }
    }
    line = next + 2;
  }
  return state_;
}

// A state machine over single bytes, except that chunk data is skipped in blocks. chunk_,
// chunkLeft_ and chunkDigits_ outlive the call, so a chunk may be cut at any byte. The first call
// starts at the end of the header, where scanHttpHeader() has left scanned_.
ReplyFraming::State ReplyFraming::scanChunks(const unsigned char* reply, size_t size) {
  size_t i = scanned_;
  while (i < size) {
    unsigned char c = reply[i];
    switch (chunk_) {
      case Chunk::Size: {
        int h = hexValue(c);
        if (h >= 0) {
          // Leading zeros keep the value small, so the limit below would not stop an endless run
          // of them; the digit count does.
          if (++chunkDigits_ > 15) return fail("chunk size too long", Fault::TooLarge);
          // "1A" gives 1 and then 1 * 16 + 10 = 26.
          chunkLeft_ = chunkLeft_ * 16 + h;
          if (chunkLeft_ > limit_) return fail("reply too large", Fault::TooLarge);
          ++i;
          break;
        }
        if (chunkDigits_ == 0) return fail("bad chunk size");
        chunk_ = (c == '\r') ? Chunk::SizeLf : Chunk::Extension;
        ++i;
        break;
      }
      case Chunk::Extension:
        if (c == '\r') chunk_ = Chunk::SizeLf;
        else if (c == '\n') return fail("bad chunk line");
        ++i;
        break;
      case Chunk::SizeLf:
        if (c != '\n') return fail("bad chunk line");
        ++i;
        // A chunk of size 0 is the last one and has no data; the trailer follows.
        chunk_ = chunkLeft_ == 0 ? Chunk::TrailerStart : Chunk::Data;
        break;
      case Chunk::Data: {
        // Data is entered only with chunkLeft_ above 0, so at least one byte is taken and the loop
        // advances.
        int64_t take = static_cast<int64_t>(size - i) < chunkLeft_ ? static_cast<int64_t>(size - i) : chunkLeft_;
        i += static_cast<size_t>(take);
        chunkLeft_ -= take;
        if (chunkLeft_ == 0) chunk_ = Chunk::DataCr;
        break;
      }
      case Chunk::DataCr:
        if (c != '\r') return fail("bad chunk end");
        chunk_ = Chunk::DataLf;
        ++i;
        break;
      case Chunk::DataLf:
        if (c != '\n') return fail("bad chunk end");
        chunk_ = Chunk::Size;
        // chunkLeft_ needs no reset, as the data state counts it down to 0 before this point.
        chunkDigits_ = 0;
        ++i;
        break;
      case Chunk::TrailerStart:
        // A CR at the start of a line means the empty line that ends the reply; any other byte
        // begins a trailer field, which is skipped.
        chunk_ = (c == '\r') ? Chunk::FinalLf : Chunk::TrailerLine;
        ++i;
        break;
      case Chunk::TrailerLine:
        if (c == '\r') chunk_ = Chunk::TrailerLf;
        ++i;
        break;
      case Chunk::TrailerLf:
        if (c != '\n') return fail("bad trailer");
        chunk_ = Chunk::TrailerStart;
        ++i;
        break;
      case Chunk::FinalLf:
        if (c != '\n') return fail("bad trailer");
        ++i;
        scanned_ = i;
        total_ = static_cast<int64_t>(i);
        state_ = State::Complete;
        return state_;
    }
    if (static_cast<int64_t>(i) > limit_) return fail("reply too large", Fault::TooLarge);
  }
  scanned_ = i;
  return state_;
}

// Output never overtakes input, because each chunk's size line is dropped before its data is
// moved. "4", CR LF, "Wiki", CR LF, "0", CR LF gives 4 and leaves "Wiki" at the start of body.
size_t ReplyFraming::decodeChunks(unsigned char* body, size_t size) noexcept {
  size_t in = 0, out = 0;
  for (;;) {
    uint64_t length = 0;
    int digits = 0;
    for (int h; in < size && (h = hexValue(body[in])) >= 0; ++in) {
      // Fifteen hex digits are 60 bits, so length cannot overflow.
      if (++digits > 15) return out;
      length = length * 16 + static_cast<uint64_t>(h);
    }
    if (digits == 0 || length == 0) return out;
    // The rest of the size line (extensions), then its LF.
    while (in < size && body[in] != '\n') ++in;
    // Compares with the bytes left after the LF instead of adding to in, which a huge length could
    // wrap around. A chunk that is not wholly there is left out.
    if (in >= size || length > size - in - 1) return out;
    ++in;
    // memmove, because source and target overlap when a chunk is longer than the gap before it.
    std::memmove(body + out, body + in, static_cast<size_t>(length));
    out += static_cast<size_t>(length);
    in += static_cast<size_t>(length);
    // The chunk just moved already counts, even if its closing CR LF is missing.
    if (in + 2 > size || body[in] != '\r' || body[in + 1] != '\n') return out;
    in += 2;
  }
}
