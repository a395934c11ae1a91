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

// The password's UTF-8 bytes, as PBKDF2 takes a password in PBES2 and the
// password-recipient form.
SecureBytes passwordUtf8(const SecureString& password);
// The same from a password given as Windows-1252 bytes.
SecureBytes cp1252ToUtf8(const SecureBytes& password);

// Overwrites the vector's bytes with zeros and empties it.
void wipeBytes(ByteVec& bytes) noexcept;
