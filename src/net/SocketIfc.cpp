/*
 * Supplies the default overloads of the socket interface by passing them on to the pure virtual
 * ones that a concrete socket implements.
 */
#include "net/SocketIfc.h"

#include <cstring>

#include "net/ReplyFraming.h"

bool SocketIfc::send(const ByteVec& bytes) {
  if (bytes.empty()) return send(nullptr, 0);
  return send(bytes.data(), static_cast<int>(bytes.size()));
}

bool SocketIfc::send(const ByteBuffer& bytes) { return send(bytes.data(), bytes.size()); }

bool SocketIfc::receive(platform::GrowingBuffer& bytes, ReplyObserver* observer) {
  ByteVec received;
  bool ok = receive(received);
  bytes.setSize(0);
  // Does not depend on ok: bytes that came before a failure are handed over too.
  if (!received.empty()) {
    if (!bytes.reserve(received.size())) return false;
    std::memcpy(bytes.data(), received.data(), received.size());
    bytes.setSize(received.size());
  }
  if (ok && observer != nullptr) {
    ReplyFraming framing;
    // A fresh framing fed with the whole reply at once gives the observer the same kind of view as
    // a socket that reports while receiving.
    framing.update(bytes.data(), bytes.size());
    observer->arrived(bytes.data(), bytes.size(), framing);
  }
  return ok;
}
