/*
 * Defines the libcrypto wrappers that the rest of the program calls in place of the real
 * functions. Each one is a single macro line that passes its arguments on through the shared
 * cryptoLibrary() and names the value to return when that cannot be done. The wrappers bear the
 * real functions' names, and the namespace keeps the two apart. Callers therefore need no separate
 * check that the library is there: with EVP_aes_128_ecb giving null, for instance, the AES code
 * stops before it touches its data.
 */
#include "cms/CryptoLibrary.h"

#include "core/LazyLibrary.h"

// Must stand before the forwarders, since both macros below expand to a call of cryptoLibrary().
QV_LAZY_LIBRARY(cryptoLibrary, "crypto library", QV_CRYPTO_LIBRARY)

#define QV_CRYPTO_FORWARD(result, name, params, args, failed) \
  QV_LAZY_FORWARD_AS(cryptoLibrary(), result, name, params, args, failed)
#define QV_CRYPTO_FORWARD_VOID(name, params, args) QV_LAZY_FORWARD_VOID_AS(cryptoLibrary(), name, params, args)

namespace libcrypto {

// The order is result type, name, parameters, arguments, failure value. The parentheses around the
// two lists keep their commas from splitting them into further macro arguments. The failure value
// has to be one the caller already reads as failure: 0 where success is 1, null for pointers, -1
// for BN_bn2binpad, BIO_read and BIO_write, which return a length. Void functions have none to
// give. A new line needs the same signature in the header.
QV_CRYPTO_FORWARD(BN_CTX*, BN_CTX_new, (), (), nullptr)
QV_CRYPTO_FORWARD_VOID(BN_CTX_free, (BN_CTX * ctx), (ctx))
QV_CRYPTO_FORWARD(BIGNUM*, BN_new, (), (), nullptr)
QV_CRYPTO_FORWARD_VOID(BN_free, (BIGNUM * a), (a))
QV_CRYPTO_FORWARD(BN_MONT_CTX*, BN_MONT_CTX_new, (), (), nullptr)
QV_CRYPTO_FORWARD_VOID(BN_MONT_CTX_free, (BN_MONT_CTX * mont), (mont))
QV_CRYPTO_FORWARD(int, BN_MONT_CTX_set, (BN_MONT_CTX * mont, const BIGNUM* mod, BN_CTX* ctx), (mont, mod, ctx), 0)
QV_CRYPTO_FORWARD(BIGNUM*, BN_bin2bn, (const unsigned char* s, int len, BIGNUM* ret), (s, len, ret), nullptr)
QV_CRYPTO_FORWARD(int, BN_bn2binpad, (const BIGNUM* a, unsigned char* to, int tolen), (a, to, tolen), -1)
QV_CRYPTO_FORWARD(int, BN_mod_exp_mont,
                  (BIGNUM * r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont),
                  (r, a, p, m, ctx, mont), 0)

QV_CRYPTO_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (), (), nullptr)
QV_CRYPTO_FORWARD_VOID(EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * ctx), (ctx))
QV_CRYPTO_FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * ctx, int pad), (ctx, pad), 0)
QV_CRYPTO_FORWARD(int, EVP_CipherInit_ex,
                  (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* type, ENGINE* impl, const unsigned char* key,
                   const unsigned char* iv, int enc),
                  (ctx, type, impl, key, iv, enc), 0)
QV_CRYPTO_FORWARD(int, EVP_CipherUpdate,
                  (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                  (ctx, out, outl, in, inl), 0)
QV_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_128_ecb, (), (), nullptr)
QV_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_192_ecb, (), (), nullptr)
QV_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_256_ecb, (), (), nullptr)
QV_CRYPTO_FORWARD(const EVP_MD*, EVP_sha1, (), (), nullptr)

QV_CRYPTO_FORWARD(char*, X509_NAME_oneline, (const X509_NAME* a, char* buf, int size), (a, buf, size), nullptr)
QV_CRYPTO_FORWARD(int, X509_digest, (const X509* data, const EVP_MD* type, unsigned char* md, unsigned int* len),
                  (data, type, md, len), 0)
QV_CRYPTO_FORWARD_VOID(X509_free, (X509 * a), (a))
QV_CRYPTO_FORWARD(X509_NAME*, X509_get_issuer_name, (const X509* a), (a), nullptr)
QV_CRYPTO_FORWARD(X509_NAME*, X509_get_subject_name, (const X509* a), (a), nullptr)

QV_CRYPTO_FORWARD(BIO*, BIO_new, (const BIO_METHOD* type), (type), nullptr)
QV_CRYPTO_FORWARD(int, BIO_free, (BIO * a), (a), 0)
QV_CRYPTO_FORWARD(int, BIO_read, (BIO * b, void* data, int dlen), (b, data, dlen), -1)
QV_CRYPTO_FORWARD(int, BIO_write, (BIO * b, const void* data, int dlen), (b, data, dlen), -1)
QV_CRYPTO_FORWARD(size_t, BIO_ctrl_pending, (BIO * b), (b), 0)
QV_CRYPTO_FORWARD(const BIO_METHOD*, BIO_s_mem, (), (), nullptr)

QV_CRYPTO_FORWARD_VOID(ERR_clear_error, (), ())
QV_CRYPTO_FORWARD(unsigned long, ERR_get_error, (), (), 0)
QV_CRYPTO_FORWARD_VOID(ERR_error_string_n, (unsigned long e, char* buf, size_t len), (e, buf, len))

}  // namespace libcrypto
