#pragma once
#include <cstdint>

#include "core/ByteBuffer.h"

// Resizes out to n bytes from the operating system's random generator;
// false, out unchanged, for a negative n.
bool randomBytes(int32_t n, ByteVec& out);
