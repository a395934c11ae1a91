#pragma once
// Move-to-front, zero-run and escape stages of the DIC packer.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"

void mtfEncode(ByteVec& bytes);
void mtfDecode(ByteVec& bytes);

// In place; answers the new length (the list is cut to it).
size_t zeroRunEncode(ByteVec& bytes);
// Throws DicException when the output would pass maxLength or a symbol is
// no zero-run symbol.
size_t zeroRunDecode(const ByteVec& symbols, ByteVec& bytes, size_t maxLength);

// Main symbols are written over the input; answers the escape count.
size_t splitEscapes(ByteVec& symbols, ByteVec& escapes, int32_t threshold);
// Throws DicException when escapes run out or a value leaves the byte range.
void joinEscapes(ByteVec& symbols, const ByteVec& escapes, int32_t mainAlphabet);

uint8_t maxByte(const ByteVec& bytes);
