#pragma once
// Decoder of CCITT Group 4 (T.6) and Group 3 one-dimensional (T.4 modified
// Huffman) data held in memory, one row per call.
//
// A decoded row is packed most significant bit first, 1 = black. The data
// is read most significant bit of each byte first (TIFF FillOrder 1) unless
// the fill order is switched.
#include <cstdint>

#include "core/ByteBuffer.h"

struct Fax4DecodeStream;

// The 256-entry byte-translation table: bit reversal for true, identity
// for false.
const uchar* getBitReversalTable(bool reverse) noexcept;

// Opens a stream over data that the caller keeps alive until the stream is
// closed. Null when the width is outside 1 to 65535 or memory runs out.
Fax4DecodeStream* openFax4DecodeStream(const uchar* data, int32_t length, int32_t width);
// Decode the next row into row (row size (width + 7) / 8 bytes); 0, or -1
// at the end of the data (and, for Group 4, at an EOL). The row is painted
// from the runs found in either case.
int fax4DecodeRow(Fax4DecodeStream* stream, uchar* row);
int fax3DecodeRow(Fax4DecodeStream* stream, uchar* row);
// True: the first bit of a byte is its most significant (default).
void setFax4DecodeFillOrder(Fax4DecodeStream* stream, bool reverse);
int closeFax4DecodeStream(Fax4DecodeStream* stream);

// One stream over the bytes of a ByteBuffer that outlives the decoder.
class Fax4DecoderZ05 {
 public:
  Fax4DecoderZ05(const ByteBuffer& data, int32_t width);
  ~Fax4DecoderZ05();
  Fax4DecoderZ05(const Fax4DecoderZ05&) = delete;
  Fax4DecoderZ05& operator=(const Fax4DecoderZ05&) = delete;

  bool setFillOrder(bool reverse);
  bool decodeFax4Row(uchar* row);
  bool decodeFax3Row(uchar* row);
  // False when the stream could not be opened.
  bool isOpen() const noexcept { return stream_ != nullptr; }

 private:
  Fax4DecodeStream* stream_;
  int32_t width_;
};
