#pragma once
// The layer that reaches the target through a proxy: SOCKS 4, SOCKS 4A,
// SOCKS 5 (with user name and password) or an HTTP/1.1 CONNECT tunnel. The
// owner's OnConnect comes when the tunnel stands or the handshake failed;
// then the layer passes data through unchanged.
#include <cstdint>
#include <string>

#include "core/SecureString.h"
#include "net/AsyncSocketEx.h"
#include "net/SocksReply.h"

class CAsyncProxySocketLayer : public CAsyncSocketExLayer {
 public:
  enum Type { kNoProxy = 0, kSocks4 = 1, kSocks4A = 2, kSocks5 = 3, kHttp11 = 4 };
  // Reports to the owner (layer callback type 1, parameter 1).
  enum Report {
    kProxyCantConnect = 1,
    kProxyRequestFailed = 2,
    kProxyAuthTypeUnknown = 4,
    kProxyAuthFailed = 5,
    kProxyAuthRequired = 6,
    kProxyCantResolveHost = 7,
  };
  static constexpr size_t kMaxRequestSize = 4096;
  static constexpr size_t kMaxReplyHeaderSize = 4096;

  CAsyncProxySocketLayer() = default;
  ~CAsyncProxySocketLayer() override;

  void SetProxy(int type, const std::string& host, int port);
  // user or password null: absent.
  void SetProxy(int type, const std::string& host, int port, const char* user, const SecureString* password);
  void SetProxyType(int type) noexcept { type_ = type; }
  int GetProxyType() const noexcept { return type_; }

  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;
  void Close() override;
  bool Connect(uint32_t addressNet, uint16_t portNet) override;
  bool Connect(const char* host, unsigned port) override;
  int Send(const void* data, int length, int flags) override;
  int Receive(void* buffer, int length, int flags) override;

 private:
  bool sendRequest(const ByteVec& request, int* error);
  bool socks4Request(ByteVec& out);
  bool socks5ConnectRequest(ByteVec& out);
  bool socks5AuthRequest(ByteVec& out);
  bool httpRequest(ByteVec& out);
  void fail(int code, int error, const char* detail = nullptr);
  void succeed();
  void resetHandshake();
  void receiveSocks();
  void receiveHttp();

  int type_ = kNoProxy;
  std::string proxyHost_;
  int proxyPort_ = 0;
  bool hasUser_ = false;
  bool hasPassword_ = false;
  std::string user_;
  SecureString password_;
  bool useCredentials_ = false;
  int pending_ = 0;  // 1: a connect through the proxy
  int stage_ = 0;
  uint16_t targetPortNet_ = 0;
  uint32_t targetAddressNet_ = 0;
  bool hasTargetHost_ = false;
  std::string targetHost_;
  SocksReplyReader reader_;
  std::string replyText_;
  std::string detail_;
};
