/*
 * Codes packed rows as two-dimensional CCITT data, each row against a copy of the one before it.
 * The codes pass through a bit accumulator and a small byte buffer into a memory file or a stdio
 * stream. Write errors are remembered in the stream and answered by the row and close calls. A
 * second layer owns a memory file and counts rows; extracting its data closes the stream, hands
 * out one block and ends the encoder.
 */
#include "image/FaxEncoder.h"

#include <cstdlib>
#include <cstring>

#include "core/MemoryFile.h"
#include "core/Trace.h"
#include "image/CcittCodes.h"

namespace {
constexpr int32_t kBufferSize = 512;
}  // namespace

struct Fax4EncodeStream {
  int32_t rowSize;
  int32_t width;
  uchar* refRow;
  uint32_t bits;  // pending bits in the low `nbits`, oldest highest
  int32_t nbits;
  uchar* buffer;
  int32_t bufferCount;
  int32_t targetSelector;
  void* target;
  int32_t resolution;
  // Stays set after the first failed write, so every later row and the close call report the
  // failure.
  bool failed;
};

struct Fax4Encoder {
  Fax4EncodeStream* stream;
  MemoryFile* file;
  int32_t width;
  int32_t rows;
};

namespace {

bool f4FlushData(Fax4EncodeStream* s) {
  TRACE_SCOPE("f4FlushData");
  if (s->bufferCount == 0) return true;
  int rc = -1;
  if (s->targetSelector == kFax4TargetMemory) {
    rc = memWriteBytes(s->buffer, s->bufferCount, static_cast<MemoryFile*>(s->target));
  } else {
    auto* stream = static_cast<FILE*>(s->target);
    const size_t n = static_cast<size_t>(s->bufferCount);
    rc = std::fwrite(s->buffer, 1, n, stream) == n ? 0 : -1;
    if (rc != 0) TRACE_ERROR("ferror");
  }
  // Emptied after a failed write too, because putByte stores its byte straight after the flush and
  // needs the room.
  s->bufferCount = 0;
  if (rc != 0) {
    if (traceNoError()) TRACE_ERROR("Can't write %d coded bytes", static_cast<int>(kBufferSize));
    s->failed = true;
    return false;
  }
  return true;
}

inline void putByte(Fax4EncodeStream* s, uint32_t byte) {
  if (s->bufferCount == kBufferSize) f4FlushData(s);
  s->buffer[s->bufferCount++] = static_cast<uchar>(byte);
}

// Fax3PutBits: codes enter most significant bit first.
inline void putBits(Fax4EncodeStream* s, uint32_t code, int length) {
  // Fewer than 8 bits are pending between calls. With 3 pending, a 7-bit code makes 10: one byte
  // goes out and 2 bits stay. Bits already sent linger above nbits until the cast in putByte cuts
  // them off.
  s->bits = (s->bits << length) | code;
  s->nbits += length;
  while (s->nbits >= 8) {
    s->nbits -= 8;
    putByte(s, s->bits >> s->nbits);
  }
}

inline void putCode(Fax4EncodeStream* s, const CcittCode& c) { putBits(s, c.code, c.length); }

inline void putspan(Fax4EncodeStream* s, int32_t span, const ccitt::RunCodeTable& table) {
  // From 2624 = 2560 + 64 on, one make-up code is not enough. A span of 2700 gives 2560, then
  // entry 63 + 2 for 128, then the terminating code for 12. The terminating code is written even
  // when 0 pixels remain.
  while (span >= 2624) {
    putCode(s, table[63 + 40]);
    span -= 2560;
  }
  if (span >= 64) {
    const CcittCode& c = table[63 + span / 64];
    putCode(s, c);
    span -= c.runLength;
  }
  putCode(s, table[span]);
}

inline int32_t findDiff(const uchar* row, int32_t bs, int32_t be, int color) {
  return bs + ccitt::findSpan(row, bs, be, color);
}

inline int32_t findDiff2(const uchar* row, int32_t bs, int32_t be, int color) {
  return bs < be ? findDiff(row, bs, be, color) : be;
}

void Fax3Encode2DRow(Fax4EncodeStream* s, const uchar* bp, const uchar* rp) {
  TRACE_SCOPE("Fax3Encode2DRow");
  const int32_t bits = s->width;
  int32_t a0 = 0;
  // A row is taken to begin after an imaginary white pixel, so a black first pixel puts the change
  // at 0.
  int32_t a1 = ccitt::pixelAt(bp, 0, bits) != 0 ? 0 : findDiff(bp, 0, bits, 0);
  int32_t b1 = ccitt::pixelAt(rp, 0, bits) != 0 ? 0 : findDiff(rp, 0, bits, 0);
  for (;;) {
    const int32_t b2 = findDiff2(rp, b1, bits, ccitt::pixelAt(rp, b1, bits));
    // If b2 lies left of a1, the reference run ends before this row changes colour, and the pass
    // code skips it.
    if (b2 >= a1) {
      const int32_t d = b1 - a1;
      if (d >= -3 && d <= 3) {
        // b1 = 10 and a1 = 8 give d = 2 and entry 5: the change lies two pixels left of b1.
        putCode(s, ccitt::kVerticalCodes[d + 3]);
        a0 = a1;
      } else {
        const int32_t a2 = findDiff2(bp, a1, bits, ccitt::pixelAt(bp, a1, bits));
        putCode(s, ccitt::kHorizontalCode);
        // The sum is 0 only when the row starts with black; the pair then opens with a white run
        // of length 0.
        if (a0 + a1 == 0 || ccitt::pixelAt(bp, a0, bits) == 0) {
          putspan(s, a1 - a0, ccitt::kWhiteCodes);
          putspan(s, a2 - a1, ccitt::kBlackCodes);
        } else {
          putspan(s, a1 - a0, ccitt::kBlackCodes);
          putspan(s, a2 - a1, ccitt::kWhiteCodes);
        }
        a0 = a2;
      }
    } else {
      putCode(s, ccitt::kPassCode);
      a0 = b2;
    }
    if (a0 >= bits) break;
    const int color = ccitt::pixelAt(bp, a0, bits);
    a1 = findDiff(bp, a0, bits, color);
    // Skips reference pixels of the opposite colour, then those of the current one, which leaves
    // b1 at the next change to the opposite colour.
    b1 = findDiff(rp, a0, bits, color ^ 1);
    b1 = findDiff(rp, b1, bits, color);
  }
}

void Fax3SetupState(Fax4EncodeStream* s, int32_t width) {
  TRACE_SCOPE("Fax3SetupState");
  s->width = width;
  s->rowSize = (width + 7) / 8;
}

void Fax3PreEncode(Fax4EncodeStream* s) {
  TRACE_SCOPE("Fax3PreEncode");
  s->bits = 0;
  s->nbits = 0;
  // The row above the first counts as white, as in the decoder. Fax3SetupState must have set
  // rowSize before.
  std::memset(s->refRow, 0, static_cast<size_t>(s->rowSize));
}

void Fax4PostEncode(Fax4EncodeStream* s) {
  TRACE_SCOPE("Fax4PostEncode");
  // The last byte is filled up with zeros. No end code follows, so a reader needs the row count.
  if (s->nbits > 0) putByte(s, s->bits << (8 - s->nbits));
  s->nbits = 0;
}

// Writes nothing that is still pending and leaves the target to its owner.
void freeStream(Fax4EncodeStream* s) {
  std::free(s->refRow);
  std::free(s->buffer);
  std::free(s);
}

}  // namespace

Fax4EncodeStream* openFax4EncodeStream(int32_t targetSelector, void* target, int32_t width, int32_t resolution) {
  TRACE_SCOPE("openFax4EncodeStream");
  if (width < 1 || width > ccitt::kMaxRowWidth) {
    TRACE_ERROR("Invalid width %d", width);
    return nullptr;
  }
  if (target == nullptr || (targetSelector != kFax4TargetMemory && targetSelector != kFax4TargetStdio)) {
    TRACE_ERROR("Invalid target");
    return nullptr;
  }
  auto* s = static_cast<Fax4EncodeStream*>(eCalloc(1, sizeof(Fax4EncodeStream)));
  if (s == nullptr) return nullptr;
  s->buffer = static_cast<uchar*>(eMalloc(kBufferSize));
  s->refRow = static_cast<uchar*>(eMalloc(static_cast<size_t>((width + 7) / 8)));
  if (s->buffer == nullptr || s->refRow == nullptr) {
    freeStream(s);
    return nullptr;
  }
  s->targetSelector = targetSelector;
  s->target = target;
  s->resolution = resolution;
  Fax3SetupState(s, width);
  Fax3PreEncode(s);
  return s;
}

int fax4EncodeRow(Fax4EncodeStream* stream, const uchar* row) {
  TRACE_SCOPE("fax4EncodeRow");
  if (stream == nullptr || row == nullptr) return TRACE_ERROR("no stream");
  Fax3Encode2DRow(stream, row, stream->refRow);
  // Only after coding, which still needs the previous row.
  std::memcpy(stream->refRow, row, static_cast<size_t>(stream->rowSize));
  // Output is buffered, so a failed write may show only some rows later.
  return stream->failed ? -1 : 0;
}

int closeFax4EncodeStream(Fax4EncodeStream* stream) {
  TRACE_SCOPE("closeFax4EncodeStream");
  if (stream == nullptr) return -1;
  // The partial byte has to enter the buffer before the final flush, and that flush can still set
  // failed.
  Fax4PostEncode(stream);
  f4FlushData(stream);
  const bool failed = stream->failed;
  freeStream(stream);
  return failed ? -1 : 0;
}

// ---- memory encoder ---------------------------------------------------------

Fax4Encoder* createFax4Encoder(int32_t width) {
  TRACE_SCOPE("createFax4Encoder");
  auto* e = static_cast<Fax4Encoder*>(eCalloc(1, sizeof(Fax4Encoder)));
  if (e == nullptr) return nullptr;
  e->file = memOpen();
  if (e->file == nullptr) {
    std::free(e);
    return nullptr;
  }
  e->stream = openFax4EncodeStream(kFax4TargetMemory, e->file, width, 150);
  if (e->stream == nullptr) {
    memClose(e->file);
    std::free(e);
    return nullptr;
  }
  e->width = width;
  e->rows = 0;
  return e;
}

int fax4EncodeLine(Fax4Encoder* encoder, const uchar* row) {
  TRACE_SCOPE("fax4EncodeLine");
  if (encoder == nullptr) return TRACE_ERROR("no encoder");
  if (fax4EncodeRow(encoder->stream, row) != 0) return -1;
  ++encoder->rows;
  return 0;
}

// Ends the encoder on success and on failure alike, so it must not be used or freed afterwards. On
// success the caller owns the block.
int fax4ExtractData(Fax4Encoder* encoder, int32_t* nBytes, uchar** bytes, int32_t* width, int32_t* rows) {
  TRACE_SCOPE("fax4ExtractData");
  if (encoder == nullptr) return TRACE_ERROR("no encoder");
  *bytes = nullptr;
  *nBytes = 0;
  // Closing writes out the last buffered bytes, so the file size is complete only after it.
  int rc = closeFax4EncodeStream(encoder->stream);
  encoder->stream = nullptr;
  const int32_t size = memGetSize(encoder->file);
  uchar* block = nullptr;
  // Without any output the call succeeds with null bytes and a count of 0.
  if (rc == 0 && size > 0) {
    block = static_cast<uchar*>(eMalloc(static_cast<size_t>(size)));
    if (block == nullptr || memSetPos(encoder->file, 0) != 0) {
      rc = -1;
    } else {
      int32_t got = 0;
      memReadBytes(encoder->file, block, size, &got);
      if (got != size) rc = TRACE_ERROR("uggh, redBytes=%d, *nBytes=%d", got, size);
    }
  }
  if (rc == 0) {
    *bytes = block;
    *nBytes = size;
    *width = encoder->width;
    *rows = encoder->rows;
  } else {
    std::free(block);
  }
  memClose(encoder->file);
  std::free(encoder);
  return rc;
}

// For an encoder given up before extraction; buffered codes are dropped.
void freeFax4Encoder(Fax4Encoder* encoder) {
  TRACE_SCOPE("freeFax4Encoder");
  if (encoder == nullptr) return;
  if (encoder->stream != nullptr) freeStream(encoder->stream);
  memClose(encoder->file);
  std::free(encoder);
}
