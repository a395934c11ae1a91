#include "net/SocketIfc.h"

#include <cstring>

bool SocketIfc::send(const ByteVec& bytes) {
  if (bytes.empty()) return send(nullptr, 0);
  return send(bytes.data(), static_cast<int>(bytes.size()));
}

bool SocketIfc::send(const ByteBuffer& bytes) { return send(bytes.data(), bytes.size()); }

bool SocketIfc::receive(platform::GrowingBuffer& bytes) {
  ByteVec received;
  bool ok = receive(received);
  bytes.setSize(0);
  if (!received.empty()) {
    if (!bytes.reserve(received.size())) return false;
    std::memcpy(bytes.data(), received.data(), received.size());
    bytes.setSize(received.size());
  }
  return ok;
}
