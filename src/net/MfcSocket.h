#pragma once
// The socket interface with blocking calls over the event-driven socket:
// each call starts its operation and runs steps of the thread's dispatcher
// until the event it waits for came, its time-out passed or the user
// aborted. It can go through a proxy and, when asked, through TLS.
#include <array>
#include <memory>
#include <vector>

#include "net/AsyncProxySocketLayer.h"
#include "net/AsyncSocketEx.h"
#include "net/AsyncSslSocketLayer.h"
#include "net/ProxyData.h"
#include "net/SocketIfc.h"

class ASocketQR04;

// The flags the calls wait on, set by the socket's events.
class MfcSocketData {
 public:
  MfcSocketData();
  virtual ~MfcSocketData();
  virtual void onConnect(int error);
  virtual void onClose(int error);
  virtual void onSend(int error);
  virtual void onReceive();

  bool connected = false;
  bool connectDone = false;  // the connect event came, with or without error
  int connectError = 0;      // the socket error that connect event brought
  bool sendDone = false;
  bool dataArrived = false;
  bool closed = false;
  int proxyReport = 0;  // the proxy layer's report of a failed handshake
  std::unique_ptr<ASocketQR04> socket;
  std::vector<std::array<unsigned char, 20>> trustedFingerprints;
};

class ASocketQR04 : public CAsyncSocketEx {
 public:
  explicit ASocketQR04(std::vector<std::array<unsigned char, 20>>* trustedFingerprints);
  ~ASocketQR04() override;

  void setSocketData(MfcSocketData* sink) noexcept { sink_ = sink; }
  CAsyncProxySocketLayer& proxyLayer() noexcept { return proxyLayer_; }
  CAsyncSslSocketLayer& sslLayer() noexcept { return sslLayer_; }

  void OnClose(int error) override;
  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnSend(int error) override;
  int OnLayerCallback(CAsyncSocketExLayer* layer, int type, intptr_t param1, intptr_t param2) override;

 private:
  CAsyncProxySocketLayer proxyLayer_;
  CAsyncSslSocketLayer sslLayer_;
  std::vector<std::array<unsigned char, 20>>* trustedFingerprints_;
  MfcSocketData* sink_ = nullptr;
};

class MfcSocket : public SocketIfc {
 public:
  static constexpr int kReadChunk = 256 * 1024;

  MfcSocket();
  ~MfcSocket() override;

  bool connect(const UniString& address, int port) override;
  bool isConnected() override;
  void close() override;
  bool send(const uchar* data, int length) override;
  using SocketIfc::send;
  bool receive(ByteVec& bytes) override;
  bool receive(ByteBuffer& bytes) override;
  bool receive(platform::GrowingBuffer& bytes, ReplyObserver* observer) override;
  // The proxy's refusal of the last connect, named with the proxy; else none.
  RefPtr<ServiceError> getError() override;
  void setReplyBounds(int64_t maxBytes, int deadlineMs) override;
  void setCallDeadline(std::chrono::steady_clock::time_point end) override { callEnd_ = end; }
  bool tooSlow() const override { return tooSlow_; }

  void setPumpMessages(bool on) noexcept { pumpMessages_ = on; }
  void setUseTls(bool on) noexcept { useTls_ = on; }
  void setTimeouts(int connectMs, int sendMs, int receiveMs) noexcept;
  void setProxy(const ProxyData& proxy) { proxy_.setProxy(proxy); }
  ProxyData& proxy() noexcept { return proxy_; }
  MfcSocketData* socketData() noexcept { return data_.get(); }

  // kind 0 connect, 1 send done, 2 data arrived, -1 a pause.
  void wait(int kind, bool pumpMessages, int timeoutMs);

 private:
  bool connectFailed(const char* why);
  // Ends a reply that stayed under the least rate.
  bool cutTooSlow();

  ProxyData proxy_;
  std::unique_ptr<MfcSocketData> data_;
  bool pumpMessages_ = true;
  bool useTls_ = false;
  int connectTimeoutMs_ = 0;
  int sendTimeoutMs_ = 0;
  int receiveTimeoutMs_ = 0;
  int64_t maxReplyBytes_ = 0;  // 0: the framing's own maximum
  int deadlineMs_ = 30000;
  std::chrono::steady_clock::time_point callEnd_ = std::chrono::steady_clock::time_point::max();
  bool tooSlow_ = false;
  int proxyRefusal_ = 0;  // the proxy layer's report of the last connect
  bool credentialsOffered_ = false;
};
