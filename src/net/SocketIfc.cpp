#include "net/SocketIfc.h"

bool SocketIfc::send(const ByteVec& bytes) {
  if (bytes.empty()) return send(nullptr, 0);
  return send(bytes.data(), static_cast<int>(bytes.size()));
}

bool SocketIfc::send(const ByteBuffer& bytes) { return send(bytes.data(), bytes.size()); }
