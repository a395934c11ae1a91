#pragma once
// The proxy record: kind (0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5,
// 4 HTTP/1.1 CONNECT), host, port and credentials.
#include <cstdint>

#include "core/SecureString.h"
#include "core/UniString.h"

class ProxyData {
 public:
  ProxyData() = default;
  ProxyData(const ProxyData& other) = default;
  ProxyData& operator=(const ProxyData& other) = default;
  ~ProxyData() = default;

  void setProxy(int type, const UniString& host, uint16_t port, const UniString& user, const SecureString& password);
  void setProxy(const ProxyData& other);

  int type = 0;
  UniString host;
  uint16_t port = 80;
  UniString user;
  SecureString password;
};
