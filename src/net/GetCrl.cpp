#include "net/GetCrl.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/Trace.h"
#include "net/AddressUtils.h"
#include "net/DerElementSize.h"
#include "net/LDAPInterface.h"
#include "net/PumpingSocketFactory.h"
#include "net/ReplyFraming.h"

namespace {

struct Settings {
  std::string directoryHost;
  int directoryPort = 389;
  int connectMs = 5000;
  int sendMs = 1000;
  int receiveMs = 5000;
  int deadlineMs = WinCRLs::kDefaultDeadlineMs;  // the least time of a download
  int64_t rate = WinCRLs::kDefaultRate;          // bytes per second of its announced size
};

// Set and read from any thread: copies are handed out under the lock.
std::mutex gSettingsMutex;
Settings gSettings;

Settings settings() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gSettings;
}

// Size of the DER SEQUENCE at the start: -1 while its header is incomplete,
// -2 when the bytes cannot start one.
int64_t derSize(const ByteVec& bytes) {
  if (bytes.empty()) return -1;
  if (bytes[0] != 0x30) return -2;
  return derElementSize(bytes);
}

}  // namespace

std::string CrlServerAddress::toAddress() const {
  return std::string(isLdap ? "ldap://" : "http://") + host + ":" + std::to_string(port) + "/" + param;
}

void WinCRLs::setDirectoryServer(const std::string& host, int port) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gSettings.directoryHost = host;
  gSettings.directoryPort = port;
}

void WinCRLs::setHttpTimeouts(int connectMs, int sendMs, int receiveMs, int deadlineMs) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gSettings.connectMs = connectMs;
  gSettings.sendMs = sendMs;
  gSettings.receiveMs = receiveMs;
  if (deadlineMs > 0) gSettings.deadlineMs = deadlineMs;
}

void WinCRLs::setHttpRate(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  if (bytesPerSecond > 0) gSettings.rate = bytesPerSecond;
}

int findHeaderEnd(const ByteVec& bytes) {
  for (size_t i = 0; i + 5 < bytes.size(); ++i)
    if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n')
      return static_cast<int>(i + 4);
  return -1;
}

bool receive(SocketIfc* socket, ByteVec& body) {
  TRACE_SCOPE("WinCRLs::receive");
  body.clear();
  // A peer gone before the CRL was whole ends the read as a failure.
  if (socket == nullptr || !socket->isConnected()) return false;
  // The socket reads the one reply into one growing buffer and stops at
  // the size limit while the bytes arrive.
  socket->setReplyBounds(static_cast<int64_t>(WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize), 0);
  ByteVec reply;
  if (!socket->receive(reply)) return false;
  TRACE("Temp Data (Received %d bytes): ", static_cast<int>(reply.size()));
  // The header end lies within the header limit.
  ByteVec head(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                   reply.size(), ReplyFraming::kMaxHeaderSize + 6)));
  int end = findHeaderEnd(head);
  TRACE("startDataIndex=%i", end);
  if (end < 0) return false;
  // The DER header tells the size once: no re-parse of the whole body.
  reply.erase(reply.begin(), reply.begin() + end);
  int64_t expected = derSize(reply);
  if (expected < 0 || expected > static_cast<int64_t>(WinCRLs::kMaxCrlSize) ||
      static_cast<int64_t>(reply.size()) < expected) {
    TRACE("body is no DER element");
    return false;
  }
  TRACE("try parse asn1...");
  reply.resize(static_cast<size_t>(expected));
  body = std::move(reply);
  return true;
}

bool WinCRLs::getCRLByHttp(const ProxyData& proxy, X509Crl& crl, const std::string& address) {
  TRACE_SCOPE("WinCRLs::getCRLByHttp");
  int port = 80;
  AddressUtils::getPortFromAddress(address, 80, port);
  std::string host;
  AddressUtils::getHostnameFromAddress(address, host);
  std::string param;
  AddressUtils::getParamFromAddress(address, param);
  if (traceIsOn()) {
    TRACE("Address: %s", host.c_str());
    TRACE("Port   : %d", port);
    TRACE("Param  : %s", param.c_str());
  }
  if (host.empty() || !AddressUtils::isSafeRequestText(host) || !AddressUtils::isSafeRequestText(param)) {
    TRACE("Connect error");
    return false;
  }
  Settings s = settings();
  std::unique_ptr<SocketIfc> socket = makePumpingSocket(proxy.type, proxy.host, proxy.port, proxy.user,
                                                        proxy.password, s.connectMs, s.sendMs, s.receiveMs);
  socket->setReplyBounds(0, s.deadlineMs);
  socket->setReplyRate(s.rate);
  std::string authority = port == 80 ? host : host + ":" + std::to_string(port);
  std::string request = "GET /" + param + " HTTP/1.1\r\nHost:" + authority + "\r\n\r\n";
  TRACE("Src:%s Address:%s Port:%d", address.c_str(), host.c_str(), port);
  if (!socket->connect(UniString(host), port)) {
    TRACE("Connect error");
    return false;
  }
  TRACE("Send Get:%s", request.c_str());
  if (!socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size()))) {
    TRACE("Send error");
    return false;
  }
  TRACE("Receive...");
  ByteVec body;
  if (!receive(socket.get(), body)) {
    TRACE("Receive error");
    return false;
  }
  if (!crl.load(std::move(body))) {
    TRACE("Receive no crl");
    return false;
  }
  return true;
}

bool WinCRLs::getCRLByLDAP(std::vector<X509Crl>& crls, X509Certificate& certificate, const std::string& address,
                           int deadlineSeconds) {
  TRACE_SCOPE("WinCRLs::getCRLByLDAP");
  std::string host, param;
  AddressUtils::getHostnameFromAddress(address, host);
  AddressUtils::getParamFromAddress(address, param);
  int port = 389;
  AddressUtils::getPortFromAddress(address, 389, port);
  LDAPInterface ldap;
  ldap.init(host, port, param);
  ldap.deadlineSeconds = deadlineSeconds;
  TRACE("get crl %s %d %s...", host.c_str(), port, param.c_str());
  ByteVec bytes;
  ProgressInfo progress;
  ldap.getCRLList(bytes, certificate, progress);
  X509Crl crl;
  if (bytes.empty() || !crl.load(bytes)) {
    TRACE("crl not asn1");
    return false;
  }
  crls.push_back(crl);
  return true;
}

bool WinCRLs::getCRLFromAD(std::vector<X509Crl>& crls, const std::string& base, bool delta) {
  return openADStore(base, crls, delta, true);
}

bool openADStore(const std::string& base, std::vector<X509Crl>& crls, bool delta, bool withPrefix) {
  TRACE_SCOPE("openADStore");
  std::string address = withPrefix ? "ldap:///" + base : base;
  if (address.find('?') == std::string::npos)
    address += delta ? "?deltaRevocationList" : "?certificateRevocationList";
  Settings s = settings();
  if (s.directoryHost.empty()) {
    TRACE("Store %x / Failed CertOpenStore - %d/%s\nBase:%s", 0, 0, "no directory server", address.c_str());
    return false;
  }
  // The store is the base entry's revocation attribute in the domain directory.
  size_t at = address.find(":///");
  std::string dn = address.substr(at == std::string::npos ? 0 : at + 4);
  dn = dn.substr(0, dn.find('?'));
  UniString text;
  std::vector<ByteVec> certificates;
  X509Certificate none;
  ByteVec bytes;
  int code = LDAPLookup::verify(s.directoryHost, s.directoryPort, dn, std::string(), std::string(), std::string(), text,
                                none, certificates, bytes, true, nullptr);
  if (code == LDAP_OPEN_CONNECTION_FAILURE || code == LDAP_AUTHENTICATION_FAILURE || code == LDAP_SEARCH_FAILURE) {
    TRACE("Store %x / Failed CertOpenStore - %d/%s\nBase:%s", 0, code, "directory not reachable", address.c_str());
    return false;
  }
  if (!bytes.empty()) {
    X509Crl crl;
    if (!crl.load(bytes)) {
      TRACE("Keine CRL!");
      return true;
    }
    crls.push_back(crl);
  }
  return true;
}

void lastError2String(int& code, std::string& text) {
  code = errno;
  text = std::strerror(code);
}

bool GetCrl::getCrl(X509Certificate& certificate, const CrlServerAddress& alternative, const ProxyData& proxy,
                    std::vector<X509Crl>& crls, std::vector<std::string>& addresses) {
  TRACE_SCOPE("GetCrl::getCrl");
  std::vector<std::string> list;
  if (!certificate.getCRLAddresses(list) || list.empty()) {
    list.clear();
    TRACE("Keine Adresse im Zertifikat.");
    if (alternative.host.empty()) {
      TRACE("Keine alternative Adresse");
      return false;
    }
    list.push_back(alternative.toAddress());
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& address = list[i];
    TRACE("Adresse (%d/%d):%s", static_cast<int>(i + 1), static_cast<int>(list.size()), address.c_str());
    if (address.rfind("http://", 0) == 0) {
      TRACE("Select HTTP");
      X509Crl crl;
      if (WinCRLs::getCRLByHttp(proxy, crl, address)) {
        addresses.push_back(address);
        crls.push_back(crl);
        return true;
      }
      TRACE("No CRL in %s", address.c_str());
    } else if (address.rfind("ldap:///", 0) == 0) {
      TRACE("Select AD");
      std::string param;
      AddressUtils::getParamFromAddress(address, param);
      if (WinCRLs::getCRLFromAD(crls, param, false)) {
        addresses.push_back(address);
        return true;
      }
      TRACE("No CRL in %s", param.c_str());
    } else if (address.rfind("ldap://", 0) == 0) {
      TRACE("Select LDAP");
      if (WinCRLs::getCRLByLDAP(crls, certificate, address, alternative.ldapDeadlineSeconds)) {
        addresses.push_back(address);
        return true;
      }
      TRACE("No CRL in %s", address.c_str());
    }
  }
  if (!crls.empty()) return true;
  TRACE("No Crls!");
  return false;
}
