#pragma once
// The blocking TCP client. Every wait is bounded: connect, send and receive
// each give up after their time-out.
#include <string>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "net/ServiceError.h"
#include "platform/SocketApi.h"

class USocket {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;
  static constexpr int kReadChunk = 256 * 1024;

  USocket() = default;
  ~USocket();
  USocket(const USocket&) = delete;
  USocket& operator=(const USocket&) = delete;

  bool Create();
  bool Connect(const char* host, int port);
  bool Send(const uchar* data, int length);
  bool Send(const ByteVec& bytes);
  // Appends one whole reply: up to its announced length, or up to the
  // peer's close when it announces none.
  bool Receive(ByteVec& bytes);
  // Appends bytes until a whole PEM block (BEGIN and END line) is there.
  bool ReceivePEM(ByteVec& bytes);
  void Close();

  void setNonBlocking(bool on) noexcept { nonBlocking_ = on; }
  bool nonBlocking() const noexcept { return nonBlocking_; }
  // Milliseconds; the connect time-out also bounds each address tried.
  void setTimeouts(int connectMs, int sendMs, int receiveMs) noexcept;
  bool isOpen() const noexcept { return handle_ != platform::kInvalidSocket; }
  RefPtr<ServiceError> lastError() const { return lastError_; }

  // Occurrences of "-----" in text, counted up to 4.
  static int countDashRuns(const uchar* text, size_t size);

 private:
  bool getHandle();
  bool setSocketMode(bool nonBlocking);
  bool setTCP_NODELAY();
  int connect(uint32_t addressNet, uint16_t portNet);
  void releaseHandle();
  // Waits until the socket is readable; false after reporting the failure.
  bool waitReadable(int timeoutMs);

  RefPtr<ServiceError> lastError_;
  bool nonBlocking_ = false;
  platform::SocketHandle handle_ = platform::kInvalidSocket;
  int connectTimeoutMs_ = kDefaultTimeoutMs;
  int sendTimeoutMs_ = kDefaultTimeoutMs;
  int receiveTimeoutMs_ = kDefaultTimeoutMs;
};
