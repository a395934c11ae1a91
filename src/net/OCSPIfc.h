#pragma once
// Carries one OCSP request to a responder over HTTP/1.0 (or as bare DER
// through a SOCKS5 proxy) and brings back the answer.
#include <chrono>
#include <memory>
#include <string>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "core/SecureString.h"
#include "core/UniString.h"
#include "net/Authentication.h"
#include "net/OCSPRequest.h"
#include "net/OCSPResponse.h"
#include "net/ServiceError.h"
#include "net/SocketIfc.h"

class OCSPIfc {
 public:
  OCSPIfc();
  ~OCSPIfc();

  void init(const UniString& host, const UniString& directory, int port, const UniString& signTime, int& protocol,
            int useProxy, const UniString& proxyHost, int proxyPort, const UniString& proxyUser,
            const SecureString& proxyPassword, bool proxyHttp11, bool proxySocks5);
  bool sendRequest(OCSPRequest& request);
  bool sendRequest(const ByteVec& request);
  bool getResponse(OCSPResponse& response);
  bool setCredentials(AuthCredentials* credentials);

  // The HTTP request for the DER request; false when a host or path holds
  // characters a request line cannot carry.
  bool asn1Request2httpRequest(const ByteVec& request, ByteVec& out);
  bool receive(bool http, SocketIfc& socket, ByteVec& out);

  int getResultCode() const noexcept { return resultCode; }
  // After result code 8: whether the challenge came from the proxy (407),
  // the only one the stored proxy credentials may answer.
  bool challengeFromProxy() const { return authentication.count() > 0 && authentication.getCurrent().proxy; }
  RefPtr<ServiceError> getLastError() const { return lastError; }
  // Credentials typed for one responder ("host:port"): they answer only that
  // responder's own challenge (401) and go to no other host.
  void setServerCredentials(const std::string& target, const UniString& user, const SecureString& password);
  void clearServerCredentials();
  bool hasServerCredentials() const { return !serverTarget_.empty(); }
  // "host:port" of the responder named by the last init.
  std::string responderTarget() const;
  const ByteVec& getResponseBytes() const noexcept { return responseBytes; }

  // Attempts and pause of the connect loop; tests shorten them.
  void setConnectAttempts(int attempts, int pauseMs) noexcept {
    connectAttempts_ = attempts;
    connectPauseMs_ = pauseMs;
  }
  // The whole of one sending: connect attempts, request and answer (30 s;
  // the setting "Deadline" of ParamOcsp). Cut to the bound of all online
  // checks (OnlineChecksBound).
  static constexpr int kDefaultDeadlineMs = 30000;
  void setDeadline(int ms) noexcept { deadlineMs_ = ms > 0 ? ms : kDefaultDeadlineMs; }
  int deadline() const noexcept { return deadlineMs_; }
  void setTimeouts(int connectMs, int sendMs, int receiveMs) noexcept {
    connectMs_ = connectMs;
    sendMs_ = sendMs;
    receiveMs_ = receiveMs;
  }

  RefPtr<ServiceError> lastError;
  int resultCode = 0;

 private:
  std::unique_ptr<SocketIfc> makeSocket(bool& pumping);
  // Asks the HTTP proxy, on a connection of its own, for a page no origin
  // serves: true with its challenges when it answers 407 itself.
  bool proxyAsksItself(Authentication& own);

  UniString proxyUser;
  SecureString proxyPassword;
  int protocol = 0;
  UniString host;
  UniString directory;
  UniString proxyHost;
  UniString signTime;
  int port = 80;
  int proxyPort = 0;
  int useProxy = -1;
  bool proxyHttp11 = true;
  ByteVec responseBytes;
  // Why the last receive found no answer (a time-out, an HTTP status, a
  // reply that is no OCSP response); empty when it gave none.
  std::string receiveCause_;
  Authentication authentication;
  AuthCredentials* credentials = nullptr;
  std::string answeredProxy_;  // the proxy the recorded challenge came from
  std::string proxyRealm_;  // the realm of the proxy's last challenge
  std::string serverTarget_;
  UniString serverUser_;
  SecureString serverPassword_;
  int connectAttempts_ = 3;
  int connectPauseMs_ = 500;
  int connectMs_ = 5000;
  int sendMs_ = 5000;
  int receiveMs_ = 10000;
  int deadlineMs_ = kDefaultDeadlineMs;
  std::chrono::steady_clock::time_point callEnd_ = std::chrono::steady_clock::time_point::max();
};
