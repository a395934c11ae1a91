#pragma once
// Bytes read as one unsigned big-endian number, in decimal digits.
#include <string>

#include "core/ByteBuffer.h"

// Empty or all-zero bytes give "0". Numbers of more than 4096 octets are
// written as "0x" and hexadecimal digits. Reports no failure.
void formatBytesAsText(const ByteVec& bytes, std::string& text);
