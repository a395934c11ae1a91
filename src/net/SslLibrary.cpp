// The TLS library is mapped when the first TLS session starts, not at load
// time: a process that verifies files without asking a server over TLS does
// not load it. The functions the TLS layer calls are defined here (hidden in
// the library) and go to the system's library, loaded once by its absolute
// path; it takes the crypto library the process has mapped already.
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/LazyLibrary.h"

QV_LAZY_LIBRARY(sslLibrary, "TLS library", QV_SSL_LIBRARY)

// Without the library no context comes into being: the layer reports that
// TLS could not start.
#define QV_SSL_FORWARD(result, name, params, args, failed) \
  QV_LAZY_FORWARD(sslLibrary(), result, name, params, args, failed)
#define QV_SSL_FORWARD_VOID(name, params, args) QV_LAZY_FORWARD_VOID(sslLibrary(), name, params, args)

QV_SSL_FORWARD(const SSL_METHOD*, TLS_client_method, (void), (), nullptr)
QV_SSL_FORWARD(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* method), (method), nullptr)
QV_SSL_FORWARD_VOID(SSL_CTX_free, (SSL_CTX * ctx), (ctx))
QV_SSL_FORWARD(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg), 0)
QV_SSL_FORWARD_VOID(SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))
QV_SSL_FORWARD(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx), 0)
QV_SSL_FORWARD(int, SSL_CTX_load_verify_locations, (SSL_CTX * ctx, const char* file, const char* path),
               (ctx, file, path), 0)
QV_SSL_FORWARD(SSL*, SSL_new, (SSL_CTX * ctx), (ctx), nullptr)
QV_SSL_FORWARD_VOID(SSL_free, (SSL * ssl), (ssl))
QV_SSL_FORWARD(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg), 0)
QV_SSL_FORWARD_VOID(SSL_set_bio, (SSL * ssl, BIO* rbio, BIO* wbio), (ssl, rbio, wbio))
QV_SSL_FORWARD_VOID(SSL_set_connect_state, (SSL * ssl), (ssl))
QV_SSL_FORWARD(int, SSL_set1_host, (SSL * ssl, const char* hostname), (ssl, hostname), 0)
QV_SSL_FORWARD(int, SSL_do_handshake, (SSL * ssl), (ssl), -1)
QV_SSL_FORWARD(int, SSL_get_error, (const SSL* ssl, int ret), (ssl, ret), SSL_ERROR_SSL)
QV_SSL_FORWARD(int, SSL_read, (SSL * ssl, void* buffer, int num), (ssl, buffer, num), -1)
QV_SSL_FORWARD(int, SSL_write, (SSL * ssl, const void* buffer, int num), (ssl, buffer, num), -1)
QV_SSL_FORWARD(X509*, SSL_get1_peer_certificate, (const SSL* ssl), (ssl), nullptr)
QV_SSL_FORWARD(long, SSL_get_verify_result, (const SSL* ssl), (ssl), X509_V_ERR_UNSPECIFIED)
