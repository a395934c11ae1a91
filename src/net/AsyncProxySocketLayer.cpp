#include "net/AsyncProxySocketLayer.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "core/Base64.h"
#include "core/Trace.h"
#include "net/AddressUtils.h"

using namespace platform;

CAsyncProxySocketLayer::~CAsyncProxySocketLayer() { secureZero(user_.data(), user_.size()); }

void CAsyncProxySocketLayer::SetProxy(int type, const std::string& host, int port) {
  type_ = type;
  proxyHost_ = host;
  proxyPort_ = port;
  hasUser_ = hasPassword_ = false;
  secureZero(user_.data(), user_.size());
  user_.clear();
  password_.assign("");
  useCredentials_ = false;
}

void CAsyncProxySocketLayer::SetProxy(int type, const std::string& host, int port, const char* user,
                                      const SecureString* password) {
  SetProxy(type, host, port);
  hasUser_ = user != nullptr;
  if (hasUser_) user_ = user;
  hasPassword_ = password != nullptr;
  if (hasPassword_) password_ = *password;
  useCredentials_ = true;
}

void CAsyncProxySocketLayer::resetHandshake() {
  pending_ = 0;
  stage_ = 0;
  reader_.clear();
  replyText_.clear();
}

bool CAsyncProxySocketLayer::Connect(const char* host, unsigned port) {
  TRACE_SCOPE("CAsyncProxySocketLayer::ConnectByName");
  if (type_ == kNoProxy) return ConnectNext(host, port);
  std::string name = host != nullptr ? host : "";
  TRACE("%s", name.c_str());
  // The name goes into the request: no line breaks, blanks or controls.
  if (name.empty() || name.size() > 255 || !AddressUtils::isSafeRequestText(name)) {
    setSocketLastError(kWsaEInval);
    return false;
  }
  uint32_t address = 0;
  bool known = parseDottedIPv4(name.c_str(), &address);
  if (!known) {
    std::vector<uint32_t> addresses;
    known = resolveHostIPv4(name.c_str(), &addresses) == 0 && !addresses.empty();
    if (known) address = addresses.front();
  }
  uint16_t portNet = htons(static_cast<uint16_t>(port));
  if (!known) {
    if (type_ == kSocks4) {
      NotifyOwner(1, kProxyCantResolveHost, 0);
      setSocketLastError(kWsaEInval);
      return false;
    }
    bool result = ConnectNext(proxyHost_.c_str(), static_cast<unsigned>(proxyPort_));
    if (result || socketLastError() == kWsaEWouldBlock) {
      targetPortNet_ = portNet;
      targetAddressNet_ = 0;
      hasTargetHost_ = true;
      targetHost_ = name;
      pending_ = 1;
      return true;
    }
    NotifyOwner(1, kProxyCantConnect, 0);
    return false;
  }
  TRACE("%i %i", static_cast<int>(port), static_cast<int>(portNet));
  bool result = Connect(address, portNet);
  if (result || socketLastError() == kWsaEWouldBlock) {
    hasTargetHost_ = true;
    targetHost_ = name;
  }
  return result;
}

bool CAsyncProxySocketLayer::Connect(uint32_t addressNet, uint16_t portNet) {
  TRACE_SCOPE("CAsyncProxySocketLayer::ConnectBySockAddr");
  if (type_ == kNoProxy) return ConnectNext(addressNet, portNet);
  targetAddressNet_ = addressNet;
  targetPortNet_ = portNet;
  hasTargetHost_ = false;
  targetHost_.clear();
  pending_ = 1;
  const auto* b = reinterpret_cast<const unsigned char*>(&addressNet);
  TRACE("ProxySocket Connect %i %i %i %i", b[0], b[1], b[2], b[3]);
  bool result = ConnectNext(proxyHost_.c_str(), static_cast<unsigned>(proxyPort_));
  if (result || socketLastError() == kWsaEWouldBlock) return result;
  NotifyOwner(1, kProxyCantConnect, 0);
  pending_ = 0;
  return false;
}

bool CAsyncProxySocketLayer::socks4Request(ByteVec& out) {
  out = {4, 1};
  const auto* port = reinterpret_cast<const uchar*>(&targetPortNet_);
  out.insert(out.end(), port, port + 2);
  uint32_t address = targetAddressNet_;
  bool byName = address == 0;
  if (byName) {
    if (type_ != kSocks4A || !hasTargetHost_ || targetHost_.empty()) return false;
    address = htonl(1);  // 0.0.0.1: the proxy resolves the name
  }
  const auto* a = reinterpret_cast<const uchar*>(&address);
  out.insert(out.end(), a, a + 4);
  out.push_back(0);  // empty user id
  if (byName) {
    out.insert(out.end(), targetHost_.begin(), targetHost_.end());
    out.push_back(0);
  }
  return true;
}

bool CAsyncProxySocketLayer::socks5ConnectRequest(ByteVec& out) {
  out = {5, 1, 0};
  if (targetAddressNet_ != 0) {
    out.push_back(1);
    const auto* a = reinterpret_cast<const uchar*>(&targetAddressNet_);
    out.insert(out.end(), a, a + 4);
  } else {
    std::string name = hasTargetHost_ ? targetHost_ : std::string();
    if (name.size() > 255) return false;
    out.push_back(3);
    out.push_back(static_cast<uchar>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }
  const auto* port = reinterpret_cast<const uchar*>(&targetPortNet_);
  out.insert(out.end(), port, port + 2);
  return true;
}

bool CAsyncProxySocketLayer::socks5AuthRequest(ByteVec& out) {
  const char* password = hasPassword_ ? password_.c_str() : "";
  size_t userLength = hasUser_ ? user_.size() : 0;
  size_t passwordLength = std::strlen(password);
  if (userLength > 255 || passwordLength > 255) return false;
  out = {1, static_cast<uchar>(userLength)};
  if (userLength > 0) out.insert(out.end(), user_.begin(), user_.end());
  out.push_back(static_cast<uchar>(passwordLength));
  out.insert(out.end(), password, password + passwordLength);
  return true;
}

bool CAsyncProxySocketLayer::httpRequest(ByteVec& out) {
  std::string target = (hasTargetHost_ && !targetHost_.empty()) ? targetHost_ : dottedIPv4(targetAddressNet_);
  int port = ntohs(targetPortNet_);
  std::string text = "CONNECT " + target + ":" + std::to_string(port) + " HTTP/1.1\r\nHost: " + target + ":" +
                     std::to_string(port) + "\r\n";
  if (useCredentials_) {
    // The credentials are for the proxy alone: Proxy-Authorization only.
    const char* password = hasPassword_ ? password_.c_str() : "";
    ByteVec plain(user_.begin(), user_.end());
    if (!hasUser_) plain.clear();
    plain.push_back(':');
    plain.insert(plain.end(), password, password + std::strlen(password));
    if (plain.size() > kMaxRequestSize) {
      secureZero(plain.data(), plain.size());
      return false;
    }
    Base64 encoder(false);
    ByteVec token, rest;
    encoder.update(plain, token);
    encoder.finish(rest);
    token.insert(token.end(), rest.begin(), rest.end());
    secureZero(plain.data(), plain.size());
    text += "Proxy-Authorization: Basic ";
    text.append(token.begin(), token.end());
    text += "\r\n";
    secureZero(token.data(), token.size());
  }
  text += "\r\n";
  bool fits = text.size() <= kMaxRequestSize;
  if (fits) out.assign(text.begin(), text.end());
  secureZero(text.data(), text.size());
  return fits;
}

bool CAsyncProxySocketLayer::sendRequest(const ByteVec& request, int* error) {
  int sent = SendNext(request.data(), static_cast<int>(request.size()), 0);
  if (sent == static_cast<int>(request.size())) return true;
  if (sent < 0) {
    int last = socketLastError();
    *error = last == kWsaEWouldBlock ? kWsaEConnAborted : last;
  } else {
    *error = kWsaEConnAborted;
  }
  return false;
}

void CAsyncProxySocketLayer::fail(int code, int error, const char* detail) {
  detail_ = detail != nullptr ? detail : "";
  NotifyOwner(1, code, detail != nullptr ? reinterpret_cast<intptr_t>(detail_.c_str()) : 0);
  PostLayerEvent(kSocketEventConnect, error != 0 ? error : kWsaEConnAborted, true);
  resetHandshake();
}

void CAsyncProxySocketLayer::succeed() {
  resetHandshake();
  PostLayerEvent(kSocketEventConnect, 0, true);
  PostLayerEvent(kSocketEventRead, 0, true);
  PostLayerEvent(kSocketEventWrite, 0, true);
}

void CAsyncProxySocketLayer::OnConnect(int error) {
  TRACE_SCOPE("CAsyncProxySocketLayer::OnConnect");
  if (type_ == kNoProxy) {
    PostLayerEvent(kSocketEventConnect, error, true);
    return;
  }
  if (pending_ == 0) return;
  if (error != 0) {
    fail(kProxyCantConnect, error);
    return;
  }
  if (stage_ != 0) return;
  reader_.clear();
  replyText_.clear();
  ByteVec request;
  bool built = false;
  switch (type_) {
    case kSocks4:
    case kSocks4A: built = socks4Request(request); break;
    case kSocks5:
      request = useCredentials_ ? ByteVec{5, 2, 2, 0} : ByteVec{5, 1, 0};
      built = true;
      break;
    case kHttp11: built = httpRequest(request); break;
    default: break;
  }
  if (!built) {
    fail(kProxyRequestFailed, kWsaEConnAborted);
    return;
  }
  int sendError = 0;
  bool sent = sendRequest(request, &sendError);
  secureZero(request.data(), request.size());
  if (!sent) {
    fail(kProxyRequestFailed, sendError);
    return;
  }
  stage_ = 1;
  if (type_ == kSocks4 || type_ == kSocks4A) reader_.begin(SocksReplyReader::Kind::Socks4);
  else if (type_ == kSocks5) reader_.begin(SocksReplyReader::Kind::Socks5Method);
}

void CAsyncProxySocketLayer::OnReceive(int error) {
  TRACE_SCOPE("CAsyncProxySocketLayer::OnReceive");
  if (pending_ == 0) {
    PostLayerEvent(kSocketEventRead, error, true);
    return;
  }
  if (error != 0) PostLayerEvent(kSocketEventRead, error, true);
  if (stage_ == 0) return;
  if (type_ == kHttp11) receiveHttp();
  else receiveSocks();
}

void CAsyncProxySocketLayer::OnClose(int error) {
  TRACE_SCOPE("CAsyncProxySocketLayer::OnClose");
  if (pending_ == 0) {
    CAsyncSocketExLayer::OnClose(error);
    return;
  }
  // The proxy closed during the handshake: what it sent before is read,
  // and a reply still short fails the connect now.
  if (stage_ != 0 && error == 0) {
    if (type_ == kHttp11) receiveHttp();
    else receiveSocks();
  }
  if (pending_ != 0) fail(kProxyRequestFailed, error != 0 ? error : kWsaEConnAborted);
}

void CAsyncProxySocketLayer::receiveSocks() {
  TRACE_SCOPE("CAsyncProxySocketLayer::OnReceive");
  while (pending_ != 0) {
    uchar buffer[512];
    size_t want = reader_.missing();
    if (want > sizeof buffer) want = sizeof buffer;
    if (want == 0) return fail(kProxyRequestFailed, kWsaEConnAborted);
    int got = ReceiveNext(buffer, static_cast<int>(want), 0);
    if (got < 0) {
      int last = socketLastError();
      if (last == kWsaEWouldBlock) return;
      return fail(kProxyRequestFailed, last);
    }
    if (got == 0) return fail(kProxyRequestFailed, kWsaEConnAborted);
    SocksReplyReader::Result result = reader_.add(buffer, static_cast<size_t>(got));
    if (result == SocksReplyReader::Result::Invalid) return fail(kProxyRequestFailed, kWsaEConnAborted);
    if (result == SocksReplyReader::Result::NeedMore) continue;
    const ByteVec& reply = reader_.reply();
    if (type_ != kSocks5 || stage_ == 3) return succeed();
    ByteVec request;
    int sendError = 0;
    if (stage_ == 1) {
      uchar method = reply[1];
      if (method == 0) {
        if (!socks5ConnectRequest(request)) return fail(kProxyRequestFailed, kWsaEConnAborted);
        stage_ = 3;
      } else if (method == 2 && useCredentials_) {
        if (!socks5AuthRequest(request)) return fail(kProxyAuthFailed, kWsaEConnAborted);
        stage_ = 2;
      } else if (method == 2) {
        return fail(kProxyAuthRequired, kWsaEConnAborted);
      } else {
        return fail(kProxyAuthTypeUnknown, kWsaEConnAborted);
      }
    } else {  // stage 2: the answer to the credentials
      if (reply[1] != 0) return fail(kProxyAuthFailed, kWsaEConnAborted);
      if (!socks5ConnectRequest(request)) return fail(kProxyRequestFailed, kWsaEConnAborted);
      stage_ = 3;
    }
    bool sent = sendRequest(request, &sendError);
    secureZero(request.data(), request.size());
    if (!sent) return fail(kProxyRequestFailed, sendError);
    reader_.begin(stage_ == 2 ? SocksReplyReader::Kind::Socks5Auth : SocksReplyReader::Kind::Socks5Connect);
  }
}

void CAsyncProxySocketLayer::receiveHttp() {
  TRACE_SCOPE("CAsyncProxySocketLayer::OnReceive");
  while (pending_ != 0) {
    char buffer[8];
    // Never more than the header: the tunnel's first bytes stay unread.
    int want = replyText_.empty() ? 8 : 1;
    int got = ReceiveNext(buffer, want, 0);
    if (got < 0) {
      int last = socketLastError();
      if (last == kWsaEWouldBlock) return;
      return fail(kProxyRequestFailed, last);
    }
    if (got == 0) return fail(kProxyRequestFailed, kWsaEConnAborted);
    replyText_.append(buffer, static_cast<size_t>(got));
    size_t compare = replyText_.size() < 5 ? replyText_.size() : 5;
    if (replyText_.compare(0, compare, std::string("HTTP/").substr(0, compare)) != 0)
      return fail(kProxyRequestFailed, kWsaEConnAborted, "No valid HTTP reponse");
    size_t lineEnd = replyText_.find("\r\n");
    if (lineEnd != std::string::npos) {
      size_t blank = replyText_.find(' ');
      if (blank == std::string::npos || blank > lineEnd || blank + 1 >= replyText_.size() ||
          replyText_[blank + 1] != '2') {
        std::string statusLine = replyText_.substr(0, lineEnd);
        // 407 (401 from some proxies): before the tunnel stands only the
        // proxy answers, so it wants credentials, or refused the ones sent.
        const bool asksLogon = blank != std::string::npos && (replyText_.compare(blank + 1, 4, "407 ") == 0 ||
                                                              replyText_.compare(blank + 1, 4, "401 ") == 0);
        const int code = !asksLogon ? kProxyRequestFailed : useCredentials_ ? kProxyAuthFailed : kProxyAuthRequired;
        return fail(code, kWsaEConnAborted, statusLine.c_str());
      }
    }
    if (replyText_.size() > 3 && replyText_.compare(replyText_.size() - 4, 4, "\r\n\r\n") == 0) return succeed();
    if (replyText_.size() > kMaxReplyHeaderSize) {
      std::string statusLine = lineEnd != std::string::npos ? replyText_.substr(0, lineEnd) : std::string();
      return fail(kProxyRequestFailed, kWsaEConnAborted, statusLine.c_str());
    }
  }
}

int CAsyncProxySocketLayer::Send(const void* data, int length, int flags) {
  if (pending_ != 0) {
    setSocketLastError(kWsaEWouldBlock);
    return -1;
  }
  return SendNext(data, length, flags);
}

int CAsyncProxySocketLayer::Receive(void* buffer, int length, int flags) {
  if (pending_ != 0) {
    setSocketLastError(kWsaEWouldBlock);
    return -1;
  }
  return ReceiveNext(buffer, length, flags);
}

void CAsyncProxySocketLayer::Close() {
  proxyHost_.clear();
  secureZero(user_.data(), user_.size());
  user_.clear();
  password_.assign("");
  hasUser_ = hasPassword_ = useCredentials_ = false;
  targetHost_.clear();
  hasTargetHost_ = false;
  resetHandshake();
  CloseNext();
}
