#pragma once
// CCITT Group 4 (T.6) coder: each row coded two-dimensionally against the
// previous one, the bits collected in a 512-byte buffer and flushed to a
// memory file or a stdio stream. Rows are packed most significant bit
// first, 1 = black. No EOFB is written and rows are not byte-aligned.
#include <cstdint>
#include <cstdio>

#include "core/ByteBuffer.h"

class MemoryFile;
struct Fax4EncodeStream;

enum Fax4Target : int32_t { kFax4TargetMemory = 0, kFax4TargetStdio = 1 };

// target: a MemoryFile* for kFax4TargetMemory, a FILE* for kFax4TargetStdio.
// Null when the width is below 1 or memory runs out.
Fax4EncodeStream* openFax4EncodeStream(int32_t targetSelector, void* target, int32_t width, int32_t resolution);
// Codes one row of (width + 7) / 8 bytes; 0, or -1 after a failed flush.
int fax4EncodeRow(Fax4EncodeStream* stream, const uchar* row);
// Ends the data, flushes it and frees the stream; -1 when the target
// refused bytes at any time.
int closeFax4EncodeStream(Fax4EncodeStream* stream);

// A coder whose target is a growing memory file.
struct Fax4Encoder;
Fax4Encoder* createFax4Encoder(int32_t width);
int fax4EncodeLine(Fax4Encoder* encoder, const uchar* row);
// Ends the coding and hands out the coded bytes (a block of *nBytes bytes
// from eMalloc that the caller frees with free(); null for no bytes), the
// width and the number of rows. Frees the encoder, also on failure.
int fax4ExtractData(Fax4Encoder* encoder, int32_t* nBytes, uchar** bytes, int32_t* width, int32_t* rows);
// Frees an encoder whose data is not wanted.
void freeFax4Encoder(Fax4Encoder* encoder);
