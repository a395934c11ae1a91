#pragma once
// The blocking TCP client. Every wait is bounded: connect, send and receive
// each give up after their time-out.
#include <chrono>
#include <string>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "net/ServiceError.h"
#include "platform/SocketApi.h"

class LowSpeedLimit;

class USocket {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;
  static constexpr int kReadChunk = 256 * 1024;
  // The whole of one reply, besides the time-out of each wait.
  static constexpr int kDefaultDeadlineMs = 30000;
  static constexpr size_t kMaxPemReply = 1024 * 1024;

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
  // Appends bytes until a whole PEM block (BEGIN and END line) is there;
  // fails as soon as more than maxBytes came.
  bool ReceivePEM(ByteVec& bytes, size_t maxBytes = kMaxPemReply);
  void Close();

  void setNonBlocking(bool on) noexcept { nonBlocking_ = on; }
  bool nonBlocking() const noexcept { return nonBlocking_; }
  // Milliseconds; the connect time-out also bounds each address tried.
  void setTimeouts(int connectMs, int sendMs, int receiveMs) noexcept;
  // Size and overall time of each reply (0 keeps a bound).
  void setReplyBounds(int64_t maxBytes, int deadlineMs) noexcept;
  // No wait of connect, send or receive goes past end.
  void setCallDeadline(std::chrono::steady_clock::time_point end) noexcept { callEnd_ = end; }
  // The last Receive or ReceivePEM was cut for staying under the least rate.
  bool tooSlow() const noexcept { return tooSlow_; }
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
  using Clock = std::chrono::steady_clock;
  // Waits for the events at most timeoutMs and never past the deadline, in
  // short slices so that an abort ends it at once: >0 ready, 0 time-out or
  // abort, <0 failure.
  int waitFor(int events, int timeoutMs, Clock::time_point deadline);
  // Waits until the socket is readable, checking the least rate at the end
  // of each of its windows; false after reporting the failure.
  bool waitWhileFastEnough(LowSpeedLimit& rate, Clock::time_point deadline);
  bool cutTooSlow();
  // Appends, the buffer's capacity kept within cap where it must grow.
  static void append(ByteVec& bytes, const uchar* data, size_t size, size_t cap);

  RefPtr<ServiceError> lastError_;
  bool nonBlocking_ = false;
  platform::SocketHandle handle_ = platform::kInvalidSocket;
  int connectTimeoutMs_ = kDefaultTimeoutMs;
  int sendTimeoutMs_ = kDefaultTimeoutMs;
  int receiveTimeoutMs_ = kDefaultTimeoutMs;
  int64_t maxReplyBytes_ = 0;  // 0: the framing's own maximum
  int deadlineMs_ = kDefaultDeadlineMs;
  Clock::time_point callEnd_ = Clock::time_point::max();
  bool tooSlow_ = false;
};
