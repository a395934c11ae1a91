/*
 * Fills a proxy record from single values or from another record; the second form goes through the
 * first, so both are traced alike.
 */
#include "net/ProxyData.h"

#include "core/Trace.h"

void ProxyData::setProxy(int newType, const UniString& newHost, uint16_t newPort, const UniString& newUser,
                         const SecureString& newPassword) {
  TRACE_SCOPE("ProxyData::setProxy");
  type = newType;
  host = newHost;
  port = newPort;
  user = newUser;
  password = newPassword;
  // User and password are left out, so neither appears in the trace.
  if (traceIsOn()) {
    tracePrintf("Host   : %s", host.toString().c_str());
    tracePrintf("Port   : %d", static_cast<int>(port));
    if (type == 0) tracePrintf("Type   : NO_PROXY");
    else tracePrintf("Type   : %d", type);
  }
}

void ProxyData::setProxy(const ProxyData& other) {
  setProxy(other.type, other.host, other.port, other.user, other.password);
}
