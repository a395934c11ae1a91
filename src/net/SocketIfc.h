#pragma once
// The socket the network services talk through; it knows nothing of HTTP.
#include <chrono>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "core/UniString.h"
#include "net/ServiceError.h"
#include "platform/GrowingBuffer.h"

class ReplyFraming;

// Told of a reply as its bytes arrive: the reply so far (its bytes may have
// moved since the last call) and the framing read from it.
class ReplyObserver {
 public:
  virtual ~ReplyObserver() = default;
  virtual void arrived(const uchar* reply, size_t size, const ReplyFraming& framing) = 0;
};

class SocketIfc {
 public:
  virtual ~SocketIfc() = default;
  virtual bool connect(const UniString& address, int port) = 0;
  virtual bool isConnected() = 0;
  virtual void close() = 0;
  // All bytes or false.
  virtual bool send(const uchar* data, int length) = 0;
  virtual bool send(const ByteVec& bytes);
  virtual bool send(const ByteBuffer& bytes);
  // One whole reply.
  virtual bool receive(ByteVec& bytes) = 0;
  virtual bool receive(ByteBuffer& bytes) = 0;
  // One whole reply into a buffer that is not zero-filled as it grows (a
  // large download), the observer (or none) told as its bytes arrive; by
  // default received as a ByteVec and copied, the observer told once.
  virtual bool receive(platform::GrowingBuffer& bytes, ReplyObserver* observer);
  // The last error object, with a new reference, or none.
  virtual RefPtr<ServiceError> getError() = 0;
  // Bounds of each later reply, held while its bytes arrive: at most
  // maxBytes, and all of it within deadlineMs of the receive's start
  // (besides the time-out of each single wait). 0 keeps a bound as it is.
  virtual void setReplyBounds(int64_t maxBytes, int deadlineMs) = 0;
  // The end of the whole call (connect, send and receive): no wait goes
  // past it.
  virtual void setCallDeadline(std::chrono::steady_clock::time_point end) = 0;
  // The last receive was cut for staying under the least rate
  // (LowSpeedLimit); the announced size of a reply never lengthens a bound.
  virtual bool tooSlow() const { return false; }
};
