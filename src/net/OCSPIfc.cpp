/*
 * Carries one DER request to an OCSP responder, directly or through an HTTP or SOCKS5 proxy, and
 * keeps the raw answer until it is parsed. init() fixes the route and comes first; sendRequest()
 * connects, wraps the request in a POST where HTTP is used and lets receive() collect the reply
 * into responseBytes, which getResponse() then reads. A challenge found in a reply stays in the
 * authentication member, so a second sendRequest() on the same object can answer it. resultCode
 * tells how the last step ended: 0 success, 1 nothing to parse, 2 not parsed, 4 no connection or
 * aborted, 5 not built or sent, 6 no usable answer, 8 credentials asked for.
 */
#include "net/OCSPIfc.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "asn1/ASN1Object.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "messages/OCSP2StrMap.h"
#include "net/AddressUtils.h"
#include "net/DerElementSize.h"
#include "net/EscapeQuery.h"
#include "net/OnlineChecksBound.h"
#include "net/PumpingSocketFactory.h"
#include "net/ReplyFraming.h"
#include "net/SocketUSocket.h"
#include "platform/SocketApi.h"

namespace {

std::string narrow(const UniString& text) {
  UniString copy(text);
  return std::string(copy.c_str());
}

// Gives the index just past the first blank line at or after from, or -1 when there is none. The
// bound i + 3 keeps the four-byte look inside the buffer, also for short or empty input. With
// "A\r\n\r\nB" the match starts at 1 and the result is 5, the index of B.
int64_t headerEnd(const ByteVec& bytes, size_t from) {
  for (size_t i = from; i + 3 < bytes.size(); ++i)
    if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n')
      return static_cast<int64_t>(i + 4);
  return -1;
}

std::string structureOf(const ByteVec& bytes) {
  ASN1Object tree;
  if (!tree.parse(bytes)) return std::string();
  std::ostringstream out;
  tree.printStructure(out, {});
  return out.str();
}

}  // namespace

OCSPIfc::OCSPIfc() = default;
OCSPIfc::~OCSPIfc() = default;

// useProxyIn is -1 for a direct connection. The last parameter is not read: SOCKS5 follows from a
// proxy being used while proxyHttp11 is false.
void OCSPIfc::init(const UniString& hostIn, const UniString& directoryIn, int portIn, const UniString& signTimeIn,
                   int& protocolIn, int useProxyIn, const UniString& proxyHostIn, int proxyPortIn,
                   const UniString& proxyUserIn, const SecureString& proxyPasswordIn, bool proxyHttp11In, bool) {
  TRACE_SCOPE("OCSPIfc::init");
  host = hostIn;
  directory = directoryIn;
  port = portIn;
  signTime = signTimeIn;
  protocol = protocolIn;
  useProxy = useProxyIn;
  proxyHost = proxyHostIn;
  proxyPort = proxyPortIn;
  proxyUser = proxyUserIn;
  proxyPassword = proxyPasswordIn;
  proxyHttp11 = proxyHttp11In;
  responseBytes.clear();
  // A challenge is answered only to the proxy that sent it.
  std::string proxyKey = narrow(proxyHost) + ":" + std::to_string(proxyPort);
  // With the same proxy as in the last init() the recorded challenge and realm survive, which is
  // what lets a repeated sendRequest() after result code 8 carry an answer. A change of host or
  // port of the proxy drops both.
  if (proxyKey != answeredProxy_) {
    authentication = Authentication();
    proxyRealm_.clear();
  }
  answeredProxy_ = proxyKey;
  TRACE("hostname=%s", narrow(host).c_str());
  TRACE("port=%d", port);
  TRACE("protokoll=%s", protocol == 1 ? "HTTP" : "OCSP");
  TRACE("UseProxie =%i", useProxy);
  TRACE("Proxieserver=%s", narrow(proxyHost).c_str());
  TRACE("Proxieport=%d", proxyPort);
}

// Keeps the bare pointer and never frees it, so the object must outlive the calls of
// sendRequest(). Null switches the reporting of challenges off and returns false.
bool OCSPIfc::setCredentials(AuthCredentials* c) {
  credentials = c;
  return c != nullptr;
}

bool OCSPIfc::sendRequest(OCSPRequest& request) {
  TRACE_SCOPE("OCSPIfc::sendRequest");
  TRACE("Erzeuge OCSPRequest... ");
  ByteVec bytes = request.encode();
  TRACE("Erzeuge OCSPRequest... finish");
  return sendRequest(bytes);
}

// Sets pumping to true when the connection runs through SOCKS5. That socket already knows the
// proxy, so the caller connects to the responder; with the plain socket the caller itself has to
// name the HTTP proxy as the target.
std::unique_ptr<SocketIfc> OCSPIfc::makeSocket(bool& pumping) {
  TRACE_SCOPE("OCSPIfc::sendRequest");
  pumping = useProxy != -1 && !proxyHttp11;
  if (pumping) {
    TRACE("using mfcsocket");
    return makeSocks5PumpingSocket(proxyHost, static_cast<uint16_t>(proxyPort), proxyUser, proxyPassword, connectMs_,
                                   sendMs_, receiveMs_);
  }
  TRACE("using usocket");
  auto socket = std::make_unique<SocketUSocket>();
  socket->setTimeouts(connectMs_, sendMs_, receiveMs_);
  return socket;
}

bool OCSPIfc::sendRequest(const ByteVec& request) {
  TRACE_SCOPE("OCSPIfc::sendRequest");
  bool viaProxy = useProxy != -1;
  if (traceIsOn()) {
    TRACE("Proxy    : %s", proxyHttp11 ? "HTTP11" : "SOCKS5");
    TRACE("Proxyhost: %s", narrow(proxyHost).c_str());
    TRACE("Proxyport: %d", proxyPort);
    TRACE("User     : %s", narrow(proxyUser).c_str());
    TRACE("Request:\r\n%s", structureOf(request).c_str());
  }
  bool pumping = false;
  std::unique_ptr<SocketIfc> socket = makeSocket(pumping);
  // One end point serves the whole call. receive() and proxyAsksItself() hand the same callEnd_ to
  // their sockets, so neither starts with a fresh allowance of time.
  callEnd_ = OnlineChecksBound::deadlineIn(deadlineMs_);
  socket->setCallDeadline(callEnd_);
  // For a responder h:80 and a proxy p:3128 the target is p:3128 with an HTTP proxy, but h:80 with
  // SOCKS5 or without a proxy.
  UniString target = (viaProxy && !pumping) ? proxyHost : host;
  int targetPort = (viaProxy && !pumping) ? proxyPort : port;
  // What is connected to: the host or HTTP proxy, through the SOCKS proxy when pumping.
  std::string connectTarget = (pumping ? "socks " + narrow(proxyHost) + ":" + std::to_string(proxyPort) + " -> " : "") +
                              narrow(target) + ":" + std::to_string(targetPort);
  // A target this verification could not connect to is not tried again.
  if (RefPtr<ServiceError> known = OnlineChecksBound::unreachable(connectTarget)) {
    TRACE("%s could not be connected to before: not tried again", connectTarget.c_str());
    lastError = known;
    resultCode = 4;
    return false;
  }
  bool connected = false;
  // Set when the deadline rather than the attempt count ended the loop. Such a target is not
  // marked unreachable below, because attempts may have been left over.
  bool cutShort = false;
  // The pause falls only between attempts: with the defaults of 3 attempts and 500 ms a failing
  // target costs two pauses, 1000 ms, besides the connect times.
  for (int attempt = 0; attempt < connectAttempts_ && !connected; ++attempt) {
    if (pumping)
      TRACE("mfcsocket connect to host %s:%d", narrow(host).c_str(), port);
    else if (viaProxy)
      TRACE("usocket connect to proxy %s:%d", narrow(proxyHost).c_str(), proxyPort);
    else
      TRACE("usocket connect to host %s:%d", narrow(host).c_str(), port);
    connected = socket->connect(target, static_cast<uint16_t>(targetPort));
    if (!connected && std::chrono::steady_clock::now() >= callEnd_) {
      cutShort = true;
      break;
    }
    if (!connected && attempt + 1 < connectAttempts_)
      std::this_thread::sleep_for(std::chrono::milliseconds(connectPauseMs_));
  }
  if (!connected) {
    std::string tried = narrow(viaProxy ? proxyHost : host);
    TRACE("Verbindung zu %s:%i konnte nicht erzeugt werden(%s)", tried.c_str(), viaProxy ? proxyPort : port,
          traceGetError());
    RefPtr<ServiceError> cause = socket->getError();
    // The socket's own error is attached as the cause, so the general message does not hide the
    // reason of the failure.
    lastError = RefPtr<ServiceError>(new ServiceError(
        UString(catalogTextOr(getOcspMsgText(VERICERT_OCSP_NO_CONNECT), "No OCSP connection available.")), cause.get()));
    // Every attempt made and none connected: the later checks are told the same.
    if (!cutShort && !netShouldEscape()) OnlineChecksBound::markUnreachable(connectTarget, lastError);
    resultCode = 4;
    TRACE("return false");
    return false;
  }
  TRACE("Verbindung wurde aufgebaut. Sende Daten...");
  // Bare DER goes out only when protocol is not 1 and proxyHttp11 is false.
  bool http = protocol == 1 || proxyHttp11;
  ByteVec bytes;
  if (http) {
    TRACE("Bereite Daten für HTTP tunneling vor...");
    if (!asn1Request2httpRequest(request, bytes)) {
      socket->close();
      resultCode = 5;
      TRACE("return false");
      return false;
    }
  } else {
    bytes = request;
  }
  bool sent = socket->send(bytes);
  secureZero(bytes.data(), bytes.size());  // it may carry the proxy's credentials
  if (!sent) {
    TRACE("Fehler beim Senden(%s)", traceGetError());
    socket->close();
    resultCode = 5;
    TRACE("return false");
    return false;
  }
  TRACE("Sende Daten beendet. Empfange Daten %s...", http ? "HTTP" : "OCSP");
  // Checked again before the wait for the answer. The bytes are cleared so that getResponse()
  // cannot take up an earlier answer after an abort.
  if (netShouldEscape()) {
    TRACE("shouldEscape () : true -> abbort");
    responseBytes.clear();
    socket->close();
    resultCode = 4;
    return false;
  }
  // Forgets the challenge the request has just answered, so that a count above 0 after receive()
  // can only come from this reply. It has to stay behind asn1Request2httpRequest(), which reads
  // the old challenge.
  authentication = Authentication();
  if (receive(http, *socket, responseBytes)) {
    if (traceIsOn()) {
      if (http)
        TRACE(" Empfangenes HTTP:\r\n%s", structureOf(responseBytes).c_str());
      else
        TRACE(" Empfangene Struktur:\r\n%s", structureOf(responseBytes).c_str());
    }
    resultCode = 0;
  } else {
    TRACE("Receive (%s)", traceGetError());
    // Without a challenge the exchange has failed (6), and lastError changes only when receive()
    // found a cause. With one, the caller can supply credentials and send again (8).
    if (authentication.count() == 0) {
      resultCode = 6;
      if (!receiveCause_.empty()) lastError = RefPtr<ServiceError>(new ServiceError(UString(receiveCause_), nullptr));
    } else {
      TRACE("status=AUTH_NEEDED");
      resultCode = 8;
    }
  }
  socket->close();
  if (resultCode != 0) TRACE("return false");
  return resultCode == 0;
}

// The target is compared as a whole string, so it must be spelled as responderTarget() returns it,
// with the port even when that is 80.
void OCSPIfc::setServerCredentials(const std::string& target, const UniString& user, const SecureString& password) {
  serverTarget_ = target;
  serverUser_ = user;
  serverPassword_ = password;
}

void OCSPIfc::clearServerCredentials() {
  serverTarget_.clear();
  serverUser_ = UniString();
  serverPassword_ = SecureString();
}

// Built the same way as serverTarget in asn1Request2httpRequest(); the two must stay alike or
// stored credentials no longer match their responder.
std::string OCSPIfc::responderTarget() const {
  std::string hostPart;
  AddressUtils::getHostnameFromAddress(narrow(host), hostPart);
  return hostPart + ":" + std::to_string(port);
}

// Writes the header lines, a blank line and then the DER bytes into out. Credentials are added
// only on the basis of a challenge from an earlier reply or of what mergeAuthenticationCache()
// supplies. On false, out is left as it was.
bool OCSPIfc::asn1Request2httpRequest(const ByteVec& request, ByteVec& out) {
  TRACE_SCOPE("OCSPIfc::asn1Request2httpRequest");
  // Through SOCKS5 the responder itself reads the request: origin form, and
  // the proxy's credentials stay with the SOCKS layer.
  bool viaProxy = useProxy != -1 && proxyHttp11;
  std::string hostText = narrow(host);
  std::string hostPart;
  AddressUtils::getHostnameFromAddress(hostText, hostPart);
  std::string dir = narrow(directory);
  // A line break inside either text would end the request line or the Host line early and turn the
  // rest into header lines of its own.
  if (!AddressUtils::isSafeRequestText(hostPart) || !AddressUtils::isSafeRequestText(dir)) {
    TRACE("host or path with blanks or control characters refused");
    return false;
  }
  std::string authority = hostPart;
  // Port 80 is the HTTP default and is left out: h with port 80 gives "h", with 8080 "h:8080".
  if (port != 80) authority += ":" + std::to_string(port);
  std::string target = "/" + dir;
  if (viaProxy) target = "http://" + authority + "/" + dir;
  std::string text;
  text.reserve(4096);
  // HTTP/1.0 keeps the server from sending a chunked body; receive() takes the bytes after the
  // header as plain DER.
  text += "POST " + target + " HTTP/1.0\r\n";
  text += "Host: " + authority + "\r\n";
  // The proxy's credentials answer only the proxy's own challenge (407,
  // Proxy-Authenticate) and go only to that proxy; credentials typed for the
  // responder answer only its own challenge (401) and go only to it.
  const AuthChallenge& challenge = authentication.getCurrent();
  std::string serverTarget = hostPart + ":" + std::to_string(port);
  bool forServer = !challenge.proxy && !challenge.fields.empty() && !serverTarget_.empty() &&
                   serverTarget_ == serverTarget;
  // Also entered for an HTTP proxy that has sent no challenge yet; lines and realm are then still
  // empty when they reach mergeAuthenticationCache().
  if (viaProxy || forServer) {
    std::string lines;
    UniString realm;
    // The two conditions exclude each other, since one needs a challenge marked as the proxy's and
    // the other one that is not. The choice of user and password below is therefore unambiguous.
    if ((viaProxy && challenge.proxy && !challenge.fields.empty()) || forServer) {
      const UniString& user = forServer ? serverUser_ : proxyUser;
      const SecureString& password = forServer ? serverPassword_ : proxyPassword;
      UniString basicRealm;
      std::unique_ptr<AuthorizationHeader> builder;
      // Basic is taken whenever the challenge has a non-empty Basic realm, otherwise Digest, which
      // also needs the path and the method. A builder that is not valid adds no line.
      if (challenge.getValue(kAuthBasicRealm, basicRealm) && !basicRealm.empty())
        builder = std::make_unique<BasicAuthentication>(user, password);
      else
        builder = std::make_unique<DigestAuthorization>(UniString("/" + dir), UniString("POST"), user, password);
      if (builder->isValid()) builder->buildLine(lines, challenge);
      challenge.getValue(kAuthAnyRealm, realm);
    }
    std::string proxyTarget = viaProxy ? narrow(proxyHost) + ":" + std::to_string(proxyPort) : std::string();
    mergeAuthenticationCache(lines, realm, proxyTarget, serverTarget);
    text += lines;
    wipeText(lines);
  }
  text += "Content-Type: application/ocsp-request\r\n";
  text += "Content-Length: " + std::to_string(request.size()) + "\r\n\r\n";
  // clear() leaves the old bytes in memory, and an earlier request may have held credentials, so
  // they are overwritten first.
  secureZero(out.data(), out.size());
  out.clear();
  // With the full size reserved, adding the body cannot move the buffer and leave a freed copy of
  // the header lines behind.
  out.reserve(text.size() + request.size());
  out.assign(text.begin(), text.end());
  out.insert(out.end(), request.begin(), request.end());
  wipeText(text);
  if (traceIsOn()) {
    size_t slash = hostText.find('/');
    TRACE("Servername: %s", hostText.c_str());
    TRACE("Server    : %s", slash == std::string::npos ? hostText.c_str() : hostText.substr(slash).c_str());
    TRACE("Directory : %s", dir.c_str());
    TRACE("Port      : %d", port);
    TRACE("AsProxy   : %s", viaProxy ? "true" : "false");
  }
  return true;
}

// Returns true only when out holds one complete element that parses as ASN.1. On false, out has
// the raw reply if the header brought a challenge or a status other than 200, and is empty
// otherwise. An abort leaves receiveCause_ empty.
bool OCSPIfc::receive(bool http, SocketIfc& socket, ByteVec& out) {
  TRACE_SCOPE("OCSPIfc::receive");
  out.clear();
  receiveCause_.clear();
  // Returns false so that a caller can record the reason and fail in one statement.
  auto cause = [this](int32_t key, const char* english) {
    receiveCause_ = catalogTextOr(getCertMsgText(key), english);
    return false;
  };
  auto notAnAnswer = [this] {
    receiveCause_ = catalogTextOr(getOcspMsgText(OCSP_CAUSE_NOT_AN_ANSWER), "the reply is no OCSP response");
    return false;
  };
  TRACE("Receive %s", http ? "HTTP" : "OCSP");
  ByteVec data;
  // Bare DER has no header to wait for, so its first byte already belongs to the answer.
  bool headerSeen = !http;
  size_t scanned = 0;
  int64_t expected = -1;  // size of the body, -1 while unknown
  // With the default times this is 10000 + 5000 ms from now, or callEnd_ if that comes sooner. The
  // loop looks at it only when a read brings no bytes.
  auto deadline = std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(receiveMs_ + connectMs_),
                           callEnd_);
  // The socket holds both bounds while the bytes arrive: the answer's
  // maximum (and a header) and the time of the whole answer.
  socket.setReplyBounds(static_cast<int64_t>(OCSPResponse::kMaxResponseSize + ReplyFraming::kMaxHeaderSize),
                        receiveMs_ + connectMs_);
  socket.setCallDeadline(callEnd_);
  while (socket.isConnected()) {
    if (netShouldEscape()) {
      TRACE("shouldEscape () : true -> abbort");
      return false;
    }
    ByteVec chunk;
    // A failed read ends the exchange: the bytes the socket refused (a
    // header too large, a reply cut short) are not looked at.
    platform::setSocketLastError(0);
    if (!socket.receive(chunk)) {
      // What the socket held when it stopped tells why: past its bound, cut
      // short, or nothing at all.
      const size_t held = data.size() + chunk.size();
      // The refused bytes may still contain a header. Its Content-Length shows that a reply was
      // too large even when few bytes of it had arrived.
      ContentLength announced;
      if (http && !headerSeen) announced.parse(chunk);
      if (socket.tooSlow()) return cause(CE_CRL_CAUSE_TOO_SLOW, "too slow");
      if (held > OCSPResponse::kMaxResponseSize + ReplyFraming::kMaxHeaderSize ||
          announced.value > static_cast<int64_t>(OCSPResponse::kMaxResponseSize))
        return cause(CE_CRL_CAUSE_TOO_LARGE, "the reply is too large");
      // The error code was set to 0 before the read, so a time-out found here belongs to this read
      // and not to an earlier socket call.
      if (platform::socketLastError() == platform::kWsaETimedOut || OnlineChecksBound::passed())
        return cause(CE_CRL_CAUSE_TIME_OUT, "time-out");
      if (held == 0) return cause(CE_CRL_CAUSE_CLOSED, "connection closed without a reply");
      return cause(CE_CRL_CAUSE_ENDED_EARLY, "the reply ended early");
    }
    // An empty chunk from a successful read means nothing has arrived yet. The short sleep keeps
    // the loop from spinning.
    if (chunk.empty()) {
      if (std::chrono::steady_clock::now() > deadline) return cause(CE_CRL_CAUSE_TIME_OUT, "time-out");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (data.size() + chunk.size() > OCSPResponse::kMaxResponseSize + 65536) {
      TRACE("response larger than %i bytes", static_cast<int>(OCSPResponse::kMaxResponseSize));
      return cause(CE_CRL_CAUSE_TOO_LARGE, "the reply is too large");
    }
    data.insert(data.end(), chunk.begin(), chunk.end());
    if (!headerSeen) {
      int64_t end = headerEnd(data, scanned);
      // Steps back three bytes because the blank line may be split between chunks. If 100 bytes
      // end in "\r\n\r", the next search starts at 97 and finds the end once "\n" arrives.
      scanned = data.size() > 3 ? data.size() - 3 : 0;
      TRACE("startDataIndex=%i", static_cast<int>(end));
      if (end < 0) continue;
      ByteVec header(data.begin(), data.begin() + end);
      // The status code sits at a fixed place: in "HTTP/1.0 200 OK" the characters 9 to 11 are
      // "200". The length check covers a header shorter than that.
      std::string code = data.size() >= 12 ? std::string(data.begin() + 9, data.begin() + 12) : std::string();
      if (authentication.parse(header)) {
        // A proxy's reply is answered with the proxy's challenge alone; a
        // server's challenge (401) is recorded but never answered with the
        // stored credentials (see challengeFromProxy).
        bool viaProxy = useProxy != -1 && proxyHttp11;
        if (code == "407") {
          // Only the proxy's own challenge is answered: inside a SOCKS tunnel
          // every reply is the responder's, and through an HTTP proxy the
          // reply may be the responder's 407 relayed.
          Authentication own;
          // The second connection is made only for a 407 through an HTTP proxy. If it does not
          // confirm the challenge, the record is emptied and sendRequest() ends with 6 instead of
          // 8.
          if (viaProxy && proxyAsksItself(own)) {
            authentication = own;
            // Remembered beyond this call so that a later 401 with the same realm can be
            // recognised as the proxy's.
            proxyRealm_ = narrow(authentication.getCurrent().realm);
          } else {
            TRACE("407 not from the proxy's own connection: not answered");
            authentication = Authentication();
          }
        } else if (code == "401" && viaProxy && !proxyRealm_.empty() &&
                   narrow(authentication.getCurrent().realm) == proxyRealm_) {
          // The proxy refused the credentials it asked for (tinyproxy answers
          // them with 401 and its own realm): still the proxy's challenge.
          authentication.markFromProxy();
        }
        if (authentication.count() == 0) {
          out = data;
          return false;
        }
        TRACE("Authenticate needed!");
        // The caller's object is told the realm, in the password field too; no stored login is
        // written into it.
        if (credentials != nullptr) {
          UniString text;
          authentication.hasRealm(text);
          credentials->setUser(text);
          credentials->setPassword(SecureString(authentication.getCurrent().realm));
          TRACE("User Auth: %s", narrow(text).c_str());
        }
        out = data;
        return false;
      }
      TRACE("HttpResponse-Code  : %s", code.c_str());
      // Redirects end here as well: no other address is followed.
      if (code != "200") {
        out = data;
        receiveCause_ = catalogTextOr(getCertMsgText(CE_CRL_CAUSE_HTTP_STATUS), "HTTP status %ls", code);
        return false;
      }
      ContentLength length;
      length.parse(header);
      TRACE("Http Content-Length: %d", length.value);
      // A missing or zero length leaves expected at -1, and the DER length of the body decides
      // instead.
      if (length.value > 0) expected = length.value;
      if (expected > static_cast<int64_t>(OCSPResponse::kMaxResponseSize))
        return cause(CE_CRL_CAUSE_TOO_LARGE, "the reply is too large");
      // From here on data begins with the body. Body bytes that came in the same chunk as the
      // header are kept.
      data.erase(data.begin(), data.begin() + end);
      headerSeen = true;
    }
    TRACE("Received data Size: %d", static_cast<int>(data.size()));
    // A known Content-Length takes precedence. Otherwise the element's own header gives the size:
    // 30 82 05 DC announces 1500 content bytes, 1504 in all. Of the negative results -2 ends the
    // exchange, the others wait for more bytes.
    int64_t total = expected >= 0 ? expected : derElementSize(data);
    if (total == -2) return notAnAnswer();
    if (total < 0 || static_cast<int64_t>(data.size()) < total) continue;
    // Bytes beyond the announced end are dropped before parsing, so they cannot reach
    // responseBytes.
    if (static_cast<int64_t>(data.size()) > total) data.resize(static_cast<size_t>(total));
    TRACE("try parse asn1...");
    ASN1Object tree;
    if (tree.parse(data)) {
      out = std::move(data);
      return true;
    }
    TRACE("try parse asn1... finish=%i", 0);
    return notAnAnswer();
  }
  return data.empty() ? cause(CE_CRL_CAUSE_CLOSED, "connection closed without a reply")
                      : cause(CE_CRL_CAUSE_ENDED_EARLY, "the reply ended early");
}

// Uses a socket of its own and sends no credentials. The parameter own is written only when the
// result is true.
bool OCSPIfc::proxyAsksItself(Authentication& own) {
  TRACE_SCOPE("OCSPIfc::receive");
  // A request for a host that cannot exist (".invalid" never resolves)
  // reaches no origin: a challenge in its answer is the proxy's own.
  static const char kRequest[] = "GET http://proxy-check.invalid/ HTTP/1.0\r\nHost: proxy-check.invalid\r\n\r\n";
  SocketUSocket socket;
  socket.setTimeouts(connectMs_, sendMs_, receiveMs_);
  socket.setCallDeadline(callEnd_);
  socket.setReplyBounds(static_cast<int64_t>(ReplyFraming::kMaxHeaderSize) + 65536, receiveMs_ + connectMs_);
  ByteVec reply;
  // The chain stops at the first step that fails. The - 1 leaves out the terminating zero of the
  // string literal.
  bool answered = socket.connect(proxyHost, static_cast<uint16_t>(proxyPort)) &&
                  socket.send(reinterpret_cast<const uchar*>(kRequest), static_cast<int>(sizeof kRequest - 1)) &&
                  socket.receive(reply);
  socket.close();
  // A failed exchange and a reply without a complete header both give -1 and count as no challenge
  // from the proxy.
  int64_t end = answered ? headerEnd(reply, 0) : -1;
  if (end < 0 || reply.size() < 12 || std::string(reply.begin() + 9, reply.begin() + 12) != "407") {
    TRACE("the proxy asks for no credentials itself");
    return false;
  }
  Authentication parsed;
  if (!parsed.parse(reply.data(), static_cast<size_t>(end))) return false;
  // Only challenges meant for a proxy may be answered with its credentials; if none remains, the
  // 407 counts as unconfirmed.
  parsed.keepProxyChallenges();
  if (parsed.count() == 0) return false;
  own = parsed;
  return true;
}

// Overwrites resultCode, so a caller that needs to tell 4, 5, 6 and 8 apart must read it after
// sendRequest() and before this call.
bool OCSPIfc::getResponse(OCSPResponse& response) {
  TRACE_SCOPE("OCSPIfc::getResponse");
  if (responseBytes.empty()) {
    TRACE("response size=%i  -> getResponse=false", 0);
    resultCode = 1;
    return false;
  }
  // Set ahead of fill() so that the time is in place while the answer is being read.
  response.signingTime = narrow(signTime);
  if (response.fill(responseBytes)) {
    TRACE("getResponse erfolgreich");
    resultCode = 0;
    return true;
  }
  TRACE("getResponse NICHT erfolgreich");
  resultCode = 2;
  return false;
}
