#pragma once
// The AES password form of the container: a key from the upper-cased
// password's SHA-1, AES-128 block by block (ECB), zero padding.
#include <cstddef>
#include <cstdint>

#include "core/ByteBuffer.h"
#include "core/SecureString.h"

int32_t aesBlockSize();
// SHA-1 of the Windows-1252 password with a-z and the umlauts upper-cased,
// cut or zero-extended to length bytes.
ByteVec makeAesKeyFromPassword(const SecureString& password, size_t length);
// Zero-pads data to whole blocks and encrypts them in place; false for a
// key AES does not take.
bool aesEncrypt(ByteVec& data, const ByteVec& key);
// Decrypts whole blocks in place and cuts to statedLength; false, data
// unchanged, for data of no whole number of blocks, a stated length beyond
// the data or a key AES does not take.
bool aesDecrypt(ByteVec& data, size_t statedLength, const ByteVec& key);
