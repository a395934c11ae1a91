#pragma once
// The settings of the OCSP service and of the proxy, from the sections
// "ParamOcsp" and "ParamProxy" of the settings object (.pob).
#include <string>

#include "core/SecureString.h"
#include "core/UniString.h"
#include "net/ProxyData.h"

class ASN1AVList;

struct ServerParams {
  bool askUser = false;
  bool connectToDefault = false;
  std::string serverName;
  int serverPort = 80;            // 80 when the settings hold none
  bool useHttpTunneling = false;  // false when the settings hold none
  bool disable = true;
  int deadlineSeconds = 0;        // "Deadline": the whole of one request; 0 the service's own (30 s)
};

struct ProxyParams {
  std::string proxyServer;
  int proxyPort = 80;
  bool useProxy = false;
  bool proxyHttp11 = true;
  bool proxySocks5 = false;
  bool proxyAuth = false;
  UniString proxyUser;
  SecureString proxyPwd;  // filled by the settings reader that decrypts it
};

// Reads the keys present; a missing key keeps the record's value.
void readServerParams(ASN1AVList& settings, const char* section, ServerParams& params);
void readProxyParams(ASN1AVList& settings, ProxyParams& params);

// The proxy record the sockets take (HTTP CONNECT or SOCKS 5; the
// credentials only with authentication on).
ProxyData proxyDataOf(const ProxyParams& params);
