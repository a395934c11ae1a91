/*
 * Copies settings into plain records and turns the proxy record into the form the sockets take.
 * The small readers write to their target only when the key is found and its value parses, so a
 * caller's defaults survive missing or malformed entries. The proxy password is not read here; it
 * has to be in ProxyParams before proxyDataOf() is called.
 */
#include "net/ServiceSettings.h"

#include <vector>

#include "asn1/ASN1AVList.h"
#include "core/Trace.h"

namespace {

bool findValue(ASN1AVList& settings, const char* section, const char* key, ASN1Object& value) {
  return settings.getValueAtPath(std::vector<std::string>{section, key}, &value);
}

void readBool(ASN1AVList& settings, const char* section, const char* key, bool& out) {
  ASN1Object value;
  bool flag = false;
  // Parses into a local first, so a failed parse cannot disturb out. parseBoolean and parseInt
  // report success with 0.
  if (findValue(settings, section, key, value) && ASN1AVList::parseBoolean(value, &flag) == 0) out = flag;
}

void readInt(ASN1AVList& settings, const char* section, const char* key, int& out) {
  ASN1Object value;
  int number = 0;
  if (findValue(settings, section, key, value) && ASN1AVList::parseInt(value, &number) == 0) out = number;
}

void readText(ASN1AVList& settings, const char* section, const char* key, std::string& out) {
  ASN1Object value;
  std::string text;
  // Unlike the two parsers above, this one reports success with a true value, so the test is not
  // against 0.
  if (findValue(settings, section, key, value) && ASN1AVList::parsePrintableString(value, &text)) out = text;
}

}  // namespace

void readServerParams(ASN1AVList& settings, const char* section, ServerParams& params) {
  TRACE_SCOPE("readServerParams");
  readBool(settings, section, "AskUser", params.askUser);
  readBool(settings, section, "ConnectToDefault", params.connectToDefault);
  readText(settings, section, "Servername", params.serverName);
  readInt(settings, section, "Serverport", params.serverPort);
  readBool(settings, section, "UseHttpTunneling", params.useHttpTunneling);
  readBool(settings, section, "Disable", params.disable);
  readInt(settings, section, "Deadline", params.deadlineSeconds);
  traceClearError();
}

void readProxyParams(ASN1AVList& settings, ProxyParams& params) {
  TRACE_SCOPE("readProxyParams");
  const char* section = "ParamProxy";
  readText(settings, section, "ProxyServer", params.proxyServer);
  readInt(settings, section, "ProxyPort", params.proxyPort);
  readBool(settings, section, "UseProxy", params.useProxy);
  readBool(settings, section, "ProxyHttp11", params.proxyHttp11);
  readBool(settings, section, "ProxySocks5", params.proxySocks5);
  readBool(settings, section, "ProxyAuth", params.proxyAuth);
  // Read through a local because the field is a UniString; an empty name in the settings leaves
  // the earlier user in place.
  std::string user;
  readText(settings, section, "ProxyUser", user);
  if (!user.empty()) params.proxyUser = UniString(user);
  traceClearError();
}

ProxyData proxyDataOf(const ProxyParams& params) {
  ProxyData record;
  int type = 0;
  // HTTP outranks SOCKS 5, and proxyHttp11 is true by default: SOCKS 5 (3) needs proxyHttp11 false
  // and proxySocks5 true. With neither, the type is 0, no proxy, even though useProxy is set.
  if (params.useProxy) type = params.proxyHttp11 ? 4 : (params.proxySocks5 ? 3 : 0);
  // The mask keeps the low 16 bits, so 65616 would become 80. With proxyAuth off, stored
  // credentials are replaced by empty ones.
  record.setProxy(type, UniString(params.proxyServer.c_str()), static_cast<uint16_t>(params.proxyPort & 0xFFFF),
                  params.proxyAuth ? params.proxyUser : UniString(""),
                  params.proxyAuth ? params.proxyPwd : SecureString());
  return record;
}
