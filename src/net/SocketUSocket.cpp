/*
 * Adapts USocket to the SocketIfc interface. connect() creates the socket and then connects it,
 * and send() and receive() pass straight through. connected_ remembers how an earlier operation
 * went and is not asked of the system.
 */
#include "net/SocketUSocket.h"

#include "core/Trace.h"
#include "net/AddressUtils.h"

SocketUSocket::SocketUSocket() { socket_.setNonBlocking(true); }

SocketUSocket::~SocketUSocket() = default;

bool SocketUSocket::connect(const UniString& address, int port) {
  TRACE_SCOPE("SocketUSocket::connect");
  std::string text = address.toString();
  TRACE("Erzeuge Socket... %s:%i", text.c_str(), port);
  if (!socket_.Create()) {
    TRACE("%s", traceGetError());
    return false;
  }
  // Create() runs with the non-blocking setting on, and it is turned off before Connect().
  socket_.setNonBlocking(false);
  TRACE("Socket erzeugt\nErzeuge Verbindung zu %s:%i", text.c_str(), port);
  std::string host;
  // Only the host name is taken from the address; the port is the one passed in.
  AddressUtils::getHostnameFromAddress(text, host);
  TRACE("Connect to Server (%s:%d)...", host.c_str(), port);
  connected_ = socket_.Connect(host.c_str(), port);
  return connected_;
}

void SocketUSocket::close() {
  TRACE_SCOPE("SocketUSocket::close");
  connected_ = false;
  socket_.Close();
}

bool SocketUSocket::send(const uchar* data, int length) {
  TRACE_SCOPE("SocketUSocket::send");
  // A failed send marks the connection as lost but does not close the socket.
  connected_ = socket_.Send(data, length);
  return connected_;
}

bool SocketUSocket::receive(ByteVec& bytes) {
  TRACE_SCOPE("SocketUSocket::receive");
  bytes.clear();
  return socket_.Receive(bytes);
}

bool SocketUSocket::receive(ByteBuffer& bytes) {
  TRACE_SCOPE("SocketUSocket::receive");
  bytes.setSize(0);
  ByteVec received;
  bool ok = socket_.Receive(received);
  // On failure the caller's buffer stays empty, as a partial reply is not passed on.
  if (ok) bytes.assign(received);
  connected_ = ok;
  return ok;
}
