#pragma once
// Bytes read as one unsigned big-endian number, in decimal digits.
#include <string>

#include "core/ByteBuffer.h"

// Empty or all-zero bytes give "0". Reports no failure.
void formatBytesAsText(const ByteVec& bytes, std::string& text);
