/*
 * Builds an MfcSocket that pumps messages, with proxy, time-outs and TLS choice set before the
 * caller receives it as a SocketIfc, which offers no setters for the proxy or TLS.
 */
#include "net/PumpingSocketFactory.h"

#include "net/MfcSocket.h"

std::unique_ptr<SocketIfc> makePumpingSocket(int proxyType, const UniString& proxyHost, uint16_t proxyPort,
                                             const UniString& user, const SecureString& password, int connectMs,
                                             int sendMs, int receiveMs) {
  auto socket = std::make_unique<MfcSocket>();
  socket->proxy().setProxy(proxyType, proxyHost, proxyPort, user, password);
  socket->setPumpMessages(true);
  socket->setTimeouts(connectMs, sendMs, receiveMs);
  socket->setUseTls(false);
  return socket;
}

std::unique_ptr<SocketIfc> makeSocks5PumpingSocket(const UniString& proxyHost, uint16_t proxyPort,
                                                   const UniString& user, const SecureString& password,
                                                   int connectMs, int sendMs, int receiveMs) {
  // 3 is the proxy kind for SOCKS 5, the same number that proxyDataOf() gives for it.
  return makePumpingSocket(3, proxyHost, proxyPort, user, password, connectMs, sendMs, receiveMs);
}
