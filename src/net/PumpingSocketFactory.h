#pragma once
// Makes a message-pumping socket through a SOCKS5 proxy. Kept apart from the
// ASN.1 headers, whose type names clash with those of the TLS library.
#include <cstdint>
#include <memory>

#include "core/SecureString.h"
#include "core/UniString.h"
#include "net/SocketIfc.h"

std::unique_ptr<SocketIfc> makeSocks5PumpingSocket(const UniString& proxyHost, uint16_t proxyPort,
                                                   const UniString& user, const SecureString& password,
                                                   int connectMs, int sendMs, int receiveMs);
// A message-pumping socket with the proxy record's kind (0 none).
std::unique_ptr<SocketIfc> makePumpingSocket(int proxyType, const UniString& proxyHost, uint16_t proxyPort,
                                             const UniString& user, const SecureString& password, int connectMs,
                                             int sendMs, int receiveMs);
