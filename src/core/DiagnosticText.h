#pragma once
// Texts of bit patterns and number lists for trace lines. Every function
// writes into the caller's buffer, never past its size, and ends it with a
// zero byte; each answers the buffer.
#include <cstddef>
#include <cstdint>

#include "core/UniString.h"

// Bits first..first+count-1 (bit 0 = most significant bit of bytes[0]) as
// "0"/"1", a line feed after every lineLength characters when above 0.
char* bitsToText(const unsigned char* bytes, int first, int count, char* buffer, size_t size, int lineLength);
char* bytesToBitText(const unsigned char* bytes, int count, char* buffer, size_t size);
// count bits of value from position first on (position 0 = bit 31).
char* intBitsToText(uint32_t value, int first, int count, char* buffer, size_t size);
// Each number as "%d "; count -1: up to the first 0. Cut at a whole element.
char* ushortListToText(const uint16_t* values, int count, char* buffer, size_t size);
// Binary without leading zeros but at least the format's width ("%8b": 8).
char* intToBinaryText(char* buffer, size_t size, const char* format, int32_t value);
// Each number in format (null: "%d"; ending in "b": binary) and a blank.
char* intListToText(const int32_t* values, int count, char* buffer, size_t size, const char* format);

// The process-wide id-to-text table; nothing is ever stored in it.
UniString lookupGlobalString(int32_t id);
