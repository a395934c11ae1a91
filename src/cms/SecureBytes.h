#pragma once
// Byte storage for key material and passwords: wiped before it is freed.
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/SecureString.h"

using SecureBytes = std::vector<uchar, SecureAllocator<uchar>>;

// The password's Windows-1252 bytes, as the Windows build handed its 8-bit
// texts to the key derivations; units without a byte become '?'.
SecureBytes passwordBytes(const SecureString& password);

// Overwrites the vector's bytes with zeros and empties it.
void wipeBytes(ByteVec& bytes) noexcept;
