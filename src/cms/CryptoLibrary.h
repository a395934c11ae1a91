#pragma once
// The functions of the system's crypto library (libcrypto) that the library
// calls. The library is mapped on the first call of one of them, not when a
// host loads us: mapping and relocating it costs a process about as much as
// verifying a small file. Without it every call gives its failure value
// (null, 0 or -1), which each caller handles.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace libcrypto {

BN_CTX* BN_CTX_new();
void BN_CTX_free(BN_CTX* ctx);
BIGNUM* BN_new();
void BN_free(BIGNUM* a);
BN_MONT_CTX* BN_MONT_CTX_new();
void BN_MONT_CTX_free(BN_MONT_CTX* mont);
int BN_MONT_CTX_set(BN_MONT_CTX* mont, const BIGNUM* mod, BN_CTX* ctx);
BIGNUM* BN_bin2bn(const unsigned char* s, int len, BIGNUM* ret);
int BN_bn2binpad(const BIGNUM* a, unsigned char* to, int tolen);
int BN_mod_exp_mont(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont);

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new();
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* ctx, int pad);
int EVP_CipherInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv, int enc);
int EVP_CipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
const EVP_CIPHER* EVP_aes_128_ecb();
const EVP_CIPHER* EVP_aes_192_ecb();
const EVP_CIPHER* EVP_aes_256_ecb();
const EVP_MD* EVP_sha1();

char* X509_NAME_oneline(const X509_NAME* a, char* buf, int size);
int X509_digest(const X509* data, const EVP_MD* type, unsigned char* md, unsigned int* len);
void X509_free(X509* a);
X509_NAME* X509_get_issuer_name(const X509* a);
X509_NAME* X509_get_subject_name(const X509* a);

BIO* BIO_new(const BIO_METHOD* type);
int BIO_free(BIO* a);
int BIO_read(BIO* b, void* data, int dlen);
int BIO_write(BIO* b, const void* data, int dlen);
size_t BIO_ctrl_pending(BIO* b);
const BIO_METHOD* BIO_s_mem();

void ERR_clear_error();
unsigned long ERR_get_error();
void ERR_error_string_n(unsigned long e, char* buf, size_t len);

}  // namespace libcrypto
