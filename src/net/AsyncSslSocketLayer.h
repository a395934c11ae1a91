#pragma once
// The TLS client layer over OpenSSL's libssl. The server's certificate
// chain and host name are verified; a certificate that fails is refused
// unless the owner's decision accepts it (by a trusted fingerprint). The
// connect event reaches the layer above only when the TLS session stands.
#include <openssl/ssl.h>

#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "net/AsyncSocketEx.h"

struct SslCertificateData {
  unsigned char sha1[20] = {};
  std::string subject;
  std::string issuer;
  int verifyResult = 0;  // OpenSSL's verification result
};

class CAsyncSslSocketLayer : public CAsyncSocketExLayer {
 public:
  // Layer callback type 1, parameter 1.
  enum Report { kSslInfo = 0, kSslFailure = 1, kSslVerifyCertificate = 2 };
  // Parameter 2 of a failure.
  enum Failure {
    kSslUnknownError = 0,
    kSslFailedToConnect = 1,
    kSslLibrariesNotLoaded = 2,
    kSslInitFailed = 4,
    kSslCertificateNotVerified = 8,
  };
  enum : int { kSslInfoEstablished = 0 };

  // Plain and cipher text held at most between the socket and the reader;
  // the rest stays in the socket until the reader takes what is there.
  static constexpr size_t kMaxBuffered = 1024 * 1024;

  CAsyncSslSocketLayer();
  ~CAsyncSslSocketLayer() override;

  // Trust anchors in PEM beside the system's; empty: the system's alone.
  static void setDefaultCaFile(const std::string& path);
  void setCaFile(const std::string& path) { caFile_ = path; }

  // Starts the client side; true when it is set up.
  bool InitSSLConnection();
  bool IsClientSideSetUp() const noexcept { return ssl_ != nullptr; }
  bool IsEstablished() const noexcept { return established_; }
  bool GetPeerCertificateData(SslCertificateData& data) const;

  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnSend(int error) override;
  void OnClose(int error) override;
  void Close() override;
  bool Connect(const char* host, unsigned port) override;
  int Receive(void* buffer, int length, int flags) override;
  int Send(const void* data, int length, int flags) override;

 private:
  void release();
  void pullCiphertext();
  bool flushCiphertext();
  void continueHandshake();
  void decrypt();
  // Reads plain text while there is room; true when some came.
  bool fillPlain();
  void failSession(int failure);

  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* networkIn_ = nullptr;   // ciphertext from the peer (owned by ssl_)
  BIO* networkOut_ = nullptr;  // ciphertext to the peer (owned by ssl_)
  std::string caFile_;
  std::string host_;
  bool handshaking_ = false;
  bool established_ = false;
  bool failed_ = false;
  bool peerClosed_ = false;
  ByteVec pendingOut_;
  ByteVec plain_;          // decrypted, not yet read: plain_[plainRead_..]
  size_t plainRead_ = 0;
};
