#include "net/AsyncSslSocketLayer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "cms/CryptoLibrary.h"
#include "core/Trace.h"

using namespace platform;

namespace {
std::mutex gCaMutex;
std::string gDefaultCaFile;

std::string nameText(X509_NAME* name) {
  if (name == nullptr) return std::string();
  char buffer[512];
  libcrypto::X509_NAME_oneline(name, buffer, sizeof buffer);
  return buffer;
}
}  // namespace

CAsyncSslSocketLayer::CAsyncSslSocketLayer() {
  std::lock_guard<std::mutex> lock(gCaMutex);
  caFile_ = gDefaultCaFile;
}

CAsyncSslSocketLayer::~CAsyncSslSocketLayer() { release(); }

void CAsyncSslSocketLayer::setDefaultCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(gCaMutex);
  gDefaultCaFile = path;
}

void CAsyncSslSocketLayer::release() {
  if (ssl_ != nullptr) SSL_free(ssl_);  // frees both memory BIOs
  if (context_ != nullptr) SSL_CTX_free(context_);
  ssl_ = nullptr;
  context_ = nullptr;
  networkIn_ = networkOut_ = nullptr;
  handshaking_ = established_ = failed_ = peerClosed_ = false;
  pendingOut_.clear();
  plain_.clear();
  plainRead_ = 0;
}

bool CAsyncSslSocketLayer::InitSSLConnection() {
  TRACE_SCOPE("CAsyncSslSocketLayer::InitSSLConnection");
  release();
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) {
    NotifyOwner(1, kSslFailure, kSslInitFailed);
    return false;
  }
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  // The chain is checked in every case; the result is judged after the
  // handshake so the owner can be asked about a certificate that failed.
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_default_verify_paths(context_);
  if (!caFile_.empty() && SSL_CTX_load_verify_locations(context_, caFile_.c_str(), nullptr) != 1) {
    TRACE("CA file %s not loaded", caFile_.c_str());
    libcrypto::ERR_clear_error();
  }
  ssl_ = SSL_new(context_);
  networkIn_ = libcrypto::BIO_new(libcrypto::BIO_s_mem());
  networkOut_ = libcrypto::BIO_new(libcrypto::BIO_s_mem());
  if (ssl_ == nullptr || networkIn_ == nullptr || networkOut_ == nullptr) {
    if (networkIn_ != nullptr && ssl_ == nullptr) libcrypto::BIO_free(networkIn_);
    if (networkOut_ != nullptr && ssl_ == nullptr) libcrypto::BIO_free(networkOut_);
    networkIn_ = networkOut_ = nullptr;
    release();
    NotifyOwner(1, kSslFailure, kSslInitFailed);
    return false;
  }
  SSL_set_bio(ssl_, networkIn_, networkOut_);
  SSL_set_connect_state(ssl_);
  return true;
}

bool CAsyncSslSocketLayer::Connect(const char* host, unsigned port) {
  host_ = host != nullptr ? host : "";
  return ConnectNext(host, port);
}

void CAsyncSslSocketLayer::failSession(int failure) {
  if (failed_) return;
  failed_ = true;
  handshaking_ = false;
  NotifyOwner(1, kSslFailure, failure);
  PostLayerEvent(kSocketEventConnect, kWsaEConnAborted, true);
}

bool CAsyncSslSocketLayer::flushCiphertext() {
  uchar buffer[16384];
  for (;;) {
    if (pendingOut_.empty()) {
      int got = libcrypto::BIO_read(networkOut_, buffer, sizeof buffer);
      if (got <= 0) return true;
      pendingOut_.assign(buffer, buffer + got);
    }
    int sent = SendNext(pendingOut_.data(), static_cast<int>(pendingOut_.size()), 0);
    if (sent < 0) return socketLastError() == kWsaEWouldBlock;
    pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + sent);
    if (!pendingOut_.empty()) return true;  // the rest goes at the next write event
  }
}

void CAsyncSslSocketLayer::pullCiphertext() {
  uchar buffer[16384];
  while (libcrypto::BIO_ctrl_pending(networkIn_) < kMaxBuffered) {
    int got = ReceiveNext(buffer, sizeof buffer, 0);
    if (got < 0) return;
    if (got == 0) {
      peerClosed_ = true;
      return;
    }
    libcrypto::BIO_write(networkIn_, buffer, got);
  }
}

void CAsyncSslSocketLayer::OnConnect(int error) {
  TRACE_SCOPE("CAsyncSslSocketLayer::OnConnect");
  if (ssl_ == nullptr) {
    CAsyncSocketExLayer::OnConnect(error);
    return;
  }
  if (error != 0) {
    PostLayerEvent(kSocketEventConnect, error, true);
    return;
  }
  if (!host_.empty()) {
    SSL_set_tlsext_host_name(ssl_, host_.c_str());
    SSL_set1_host(ssl_, host_.c_str());
  }
  handshaking_ = true;
  continueHandshake();
}

void CAsyncSslSocketLayer::continueHandshake() {
  TRACE_SCOPE("CAsyncSslSocketLayer::continueHandshake");
  int result = SSL_do_handshake(ssl_);
  if (!flushCiphertext()) return failSession(kSslFailedToConnect);
  if (result != 1) {
    int reason = SSL_get_error(ssl_, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
      if (peerClosed_) failSession(kSslFailedToConnect);
      return;
    }
    unsigned long code = libcrypto::ERR_get_error();
    char text[256] = {};
    libcrypto::ERR_error_string_n(code, text, sizeof text);
    TRACE("handshake failed: %s", text);
    libcrypto::ERR_clear_error();
    return failSession(kSslFailedToConnect);
  }
  handshaking_ = false;
  SslCertificateData data;
  bool haveCertificate = GetPeerCertificateData(data);
  if (!haveCertificate || data.verifyResult != X509_V_OK) {
    TRACE("certificate not verified: %d", data.verifyResult);
    // Only the owner's explicit acceptance (1) lets it pass.
    int decision = haveCertificate ? NotifyOwner(1, kSslVerifyCertificate, reinterpret_cast<intptr_t>(&data)) : 0;
    if (decision != 1) return failSession(kSslCertificateNotVerified);
  }
  established_ = true;
  NotifyOwner(1, kSslInfo, kSslInfoEstablished);
  PostLayerEvent(kSocketEventConnect, 0, true);
  PostLayerEvent(kSocketEventWrite, 0, true);
  decrypt();
}

bool CAsyncSslSocketLayer::GetPeerCertificateData(SslCertificateData& data) const {
  if (ssl_ == nullptr) return false;
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (certificate == nullptr) return false;
  unsigned int length = 0;
  libcrypto::X509_digest(certificate, libcrypto::EVP_sha1(), data.sha1, &length);
  data.subject = nameText(libcrypto::X509_get_subject_name(certificate));
  data.issuer = nameText(libcrypto::X509_get_issuer_name(certificate));
  data.verifyResult = static_cast<int>(SSL_get_verify_result(ssl_));
  libcrypto::X509_free(certificate);
  return length == 20;
}

bool CAsyncSslSocketLayer::fillPlain() {
  if (plainRead_ == plain_.size()) {
    plain_.clear();
    plainRead_ = 0;
  }
  bool got = false;
  uchar buffer[16384];
  while (plain_.size() - plainRead_ < kMaxBuffered) {
    int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n <= 0) {
      int reason = SSL_get_error(ssl_, n);
      if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) peerClosed_ = true;
      libcrypto::ERR_clear_error();
      break;
    }
    if (plainRead_ > 0 && plain_.size() + static_cast<size_t>(n) > plain_.capacity()) {
      plain_.erase(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(plainRead_));
      plainRead_ = 0;
    }
    plain_.insert(plain_.end(), buffer, buffer + n);
    got = true;
  }
  return got;
}

void CAsyncSslSocketLayer::decrypt() {
  bool got = fillPlain();
  flushCiphertext();
  if (got || peerClosed_) CAsyncSocketExLayer::OnReceive(0);
}

void CAsyncSslSocketLayer::OnReceive(int error) {
  if (ssl_ == nullptr) {
    CAsyncSocketExLayer::OnReceive(error);
    return;
  }
  if (failed_) return;
  if (error != 0) {
    CAsyncSocketExLayer::OnReceive(error);
    return;
  }
  pullCiphertext();
  if (handshaking_) continueHandshake();
  else if (established_) decrypt();
}

void CAsyncSslSocketLayer::OnSend(int error) {
  if (ssl_ == nullptr || error != 0) {
    CAsyncSocketExLayer::OnSend(error);
    return;
  }
  flushCiphertext();
  if (established_ && pendingOut_.empty()) CAsyncSocketExLayer::OnSend(0);
}

void CAsyncSslSocketLayer::OnClose(int error) {
  if (ssl_ != nullptr && handshaking_) {
    failSession(kSslFailedToConnect);
    return;
  }
  peerClosed_ = true;
  CAsyncSocketExLayer::OnClose(error);
}

int CAsyncSslSocketLayer::Receive(void* buffer, int length, int flags) {
  if (ssl_ == nullptr) return ReceiveNext(buffer, length, flags);
  if (!established_) {
    setSocketLastError(failed_ ? kWsaEConnAborted : kWsaEWouldBlock);
    return -1;
  }
  if (plainRead_ == plain_.size()) {
    pullCiphertext();
    fillPlain();
    pullCiphertext();  // what the socket still holds, up to the bound
    // Bytes off the socket get no read event of their own: with nothing
    // to hand out yet, what the second read brought is decrypted now.
    if (plainRead_ == plain_.size()) fillPlain();
  }
  size_t held = plain_.size() - plainRead_;
  if (held == 0) {
    if (peerClosed_) return 0;
    setSocketLastError(kWsaEWouldBlock);
    return -1;
  }
  int count = length < static_cast<int>(std::min(held, size_t{0x7FFFFFFF})) ? length : static_cast<int>(held);
  std::memcpy(buffer, plain_.data() + plainRead_, static_cast<size_t>(count));
  plainRead_ += static_cast<size_t>(count);
  return count;
}

int CAsyncSslSocketLayer::Send(const void* data, int length, int flags) {
  if (ssl_ == nullptr) return SendNext(data, length, flags);
  if (!established_) {
    setSocketLastError(failed_ ? kWsaEConnAborted : kWsaEWouldBlock);
    return -1;
  }
  if (!pendingOut_.empty()) {
    if (!flushCiphertext()) return -1;
    if (!pendingOut_.empty()) {
      setSocketLastError(kWsaEWouldBlock);
      return -1;
    }
  }
  if (length <= 0) return 0;
  int written = SSL_write(ssl_, data, length);
  if (written <= 0) {
    libcrypto::ERR_clear_error();
    setSocketLastError(kWsaEConnAborted);
    return -1;
  }
  if (!flushCiphertext()) return -1;
  return written;
}

void CAsyncSslSocketLayer::Close() {
  release();
  host_.clear();
  CloseNext();
}
