#pragma once
// The parameters of password-based encryption as the key readers hand
// them on: scheme, salt, iteration count and the data to process.
#include <cstdint>
#include <string>
#include <vector>

#include "asn1/ObjectIdentifier.h"
#include "core/ByteBuffer.h"

struct PBEParameters {
  ObjectIdentifier algorithm;
  std::vector<std::string> parameters;  // parameter texts, not read by the ciphers
  ByteVec salt;
  int32_t iterations = 0;
  ByteVec data;
  // PBES2 only: the DER of its parameters (key derivation and cipher).
  ByteVec schemeParameters;
};
