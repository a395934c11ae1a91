/*
 * Declares the SocketIfc implementation that owns a USocket and forwards bounds, deadlines and
 * errors to it.
 */
#pragma once
// The socket interface over the blocking TCP client.
#include "net/SocketIfc.h"
#include "net/USocket.h"

class SocketUSocket : public SocketIfc {
 public:
  SocketUSocket();
  ~SocketUSocket() override;

  bool connect(const UniString& address, int port) override;
  bool isConnected() override { return connected_; }
  void close() override;
  // Declaring one send() hides the base's other overloads; the using line brings them back, as it
  // does for receive().
  bool send(const uchar* data, int length) override;
  using SocketIfc::send;
  bool receive(ByteVec& bytes) override;
  bool receive(ByteBuffer& bytes) override;
  using SocketIfc::receive;
  RefPtr<ServiceError> getError() override { return socket_.lastError(); }

  // Not part of SocketIfc, so it has to be called while the concrete type is still known.
  void setTimeouts(int connectMs, int sendMs, int receiveMs) { socket_.setTimeouts(connectMs, sendMs, receiveMs); }
  void setReplyBounds(int64_t maxBytes, int deadlineMs) override { socket_.setReplyBounds(maxBytes, deadlineMs); }
  void setCallDeadline(std::chrono::steady_clock::time_point end) override { socket_.setCallDeadline(end); }
  bool tooSlow() const override { return socket_.tooSlow(); }

 private:
  USocket socket_;
  bool connected_ = false;
};
