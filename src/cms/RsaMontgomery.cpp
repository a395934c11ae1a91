/*
 * Raises a number to a public exponent with libcrypto, reusing one set of big numbers per thread.
 * The free function forwards to the thread's own object, so no locking is needed, and run rebuilds
 * the Montgomery context only when the modulus bytes differ from those of the last successful
 * setup.
 */
#include "cms/RsaMontgomery.h"

#include "cms/CryptoLibrary.h"

namespace {

// The public operation on libcrypto's Montgomery exponentiation, which is
// tuned for the small exponents of certificates. The Montgomery form of the
// last modulus is kept per thread: a path search checks signature after
// signature under the same issuer key.
class PublicExponentiation {
 public:
  PublicExponentiation() : ctx_(libcrypto::BN_CTX_new()), base_(libcrypto::BN_new()), exponent_(libcrypto::BN_new()), result_(libcrypto::BN_new()) {}
  ~PublicExponentiation() {
    // libcrypto's free functions accept null, so a partly built object is released correctly too.
    libcrypto::BN_MONT_CTX_free(mont_);
    libcrypto::BN_free(modulus_);
    libcrypto::BN_free(base_);
    libcrypto::BN_free(exponent_);
    libcrypto::BN_free(result_);
    libcrypto::BN_CTX_free(ctx_);
  }
  // A copy would free the same libcrypto objects twice.
  PublicExponentiation(const PublicExponentiation&) = delete;
  PublicExponentiation& operator=(const PublicExponentiation&) = delete;

  bool run(const ByteVec& base, const ByteVec& exponent, const ByteVec& modulus, uchar* out, size_t length) {
    // The constructor cannot report a failed allocation, so it is checked here.
    if (ctx_ == nullptr || base_ == nullptr || exponent_ == nullptr || result_ == nullptr) return false;
    // The last big-endian byte holds the lowest bit; the empty test must come first because back()
    // needs an element.
    if (modulus.empty() || (modulus.back() & 1) == 0) return false;
    if (mont_ == nullptr || modulus != modulusBytes_) {
      libcrypto::BN_MONT_CTX_free(mont_);
      mont_ = nullptr;
      // Forgetting the old bytes before the rebuild keeps a failed setup from passing as a cached
      // one; they are stored again only once the context is complete.
      modulusBytes_.clear();
      if (modulus_ == nullptr) modulus_ = libcrypto::BN_new();
      if (modulus_ == nullptr || libcrypto::BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), modulus_) == nullptr)
        return false;
      mont_ = libcrypto::BN_MONT_CTX_new();
      if (mont_ == nullptr || libcrypto::BN_MONT_CTX_set(mont_, modulus_, ctx_) != 1) {
        libcrypto::BN_MONT_CTX_free(mont_);
        mont_ = nullptr;
        return false;
      }
      modulusBytes_ = modulus;
    }
    if (libcrypto::BN_bin2bn(base.data(), static_cast<int>(base.size()), base_) == nullptr ||
        libcrypto::BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), exponent_) == nullptr ||
        libcrypto::BN_mod_exp_mont(result_, base_, exponent_, modulus_, ctx_, mont_) != 1)
      return false;
    // BN_bn2binpad fills from the left with zeros, so 2 in 4 bytes is 00 00 00 02, and returns -1
    // when the result does not fit.
    return libcrypto::BN_bn2binpad(result_, out, static_cast<int>(length)) == static_cast<int>(length);
  }

 private:
  BN_CTX* ctx_;
  BIGNUM* base_;
  BIGNUM* exponent_;
  BIGNUM* result_;
  BIGNUM* modulus_ = nullptr;
  BN_MONT_CTX* mont_ = nullptr;
  ByteVec modulusBytes_;
};

}  // namespace

bool montgomeryPublicExponentiation(const ByteVec& base, const ByteVec& exponent, const ByteVec& modulus, uchar* out,
                                    size_t length) {
  thread_local PublicExponentiation exponentiation;
  return exponentiation.run(base, exponent, modulus, out, length);
}
