#pragma once
// The RSA public operation on libcrypto's Montgomery exponentiation, tuned
// for the small exponents of certificates.
#include <cstddef>

#include "core/ByteBuffer.h"

// base^exponent mod modulus (all big-endian) into out, exactly length bytes
// with zeros in front; false, out untouched, for an even modulus (which the
// Montgomery form cannot take) or when libcrypto fails.
bool montgomeryPublicExponentiation(const ByteVec& base, const ByteVec& exponent, const ByteVec& modulus, uchar* out,
                                    size_t length);
