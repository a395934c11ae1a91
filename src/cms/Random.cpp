/*
 * Fills byte vectors from Crypto++'s nonblocking generator; a count of zero succeeds with an empty
 * vector.
 */
#include "cms/Random.h"

#include <cryptopp/osrng.h>

#include "core/Trace.h"

bool randomBytes(int32_t n, ByteVec& out) {
  TRACE_SCOPE("randomBytes");
  if (n < 0) return false;
  out.resize(static_cast<size_t>(n));
  if (n > 0) {
    CryptoPP::NonblockingRng rng;
    rng.GenerateBlock(out.data(), out.size());
  }
  return true;
}
