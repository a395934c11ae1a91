#pragma once
// Client of a certificate authority's directory service: one HTTP/1.0 GET
// for a certificate's status or for a certificate, answered in a PEM-style
// (RFC 1421) text.
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "net/ServiceError.h"
#include "x509/X509Certificate.h"

class TCStatusResponse {
 public:
  ByteVec originatorCertificate;
  ByteVec mic;
  std::string micInfo;
  ByteVec textBytes;
  std::string text;
};

// Whether a certificate leads to a trust anchor (the certificate store's
// path validation answers it).
class TrustAnchorIfc {
 public:
  virtual ~TrustAnchorIfc() = default;
  virtual bool leadsToTrustAnchor(const X509Certificate& certificate) = 0;
};

class TCVelmoraIfc {
 public:
  static constexpr size_t kMaxReplySize = 1024 * 1024;

  TCVelmoraIfc(const std::string& host, int port, int statusKind, int certificateKind, int thirdKind);

  void setProxy(const std::string& proxyHost, int proxyPort);
  void serialNumberEncode(const X509Certificate& certificate, std::string& out);
  void issuerDNEncode(const X509Certificate& certificate, std::string& out);
  bool getTCCertStatus(const std::string& serial, const std::string& issuer);
  bool getTCCertificate(const std::string& serial, const std::string& issuer);
  bool commit(const ByteVec& request);
  bool getCertStatusResponse(TCStatusResponse& status);
  bool getCertificateResponse(ByteVec& out);
  // The status reply counts only when its MIC verifies with the originator
  // certificate and that certificate leads to a trust anchor.
  bool verifyCertStatusResponse(const TCStatusResponse& status, TrustAnchorIfc& anchors);

  // The request text for a script and the two values (escaped here).
  std::string buildRequest(const char* script, const std::string& serial, const std::string& issuer);
  void setReply(const ByteVec& reply, int kind) {
    this->reply = reply;
    requestKind = kind;
  }
  // The whole of one request (30 s), cut to the bound of all online checks.
  static constexpr int kDefaultDeadlineMs = 30000;
  void setDeadline(int ms) { deadlineMs_ = ms > 0 ? ms : kDefaultDeadlineMs; }
  void setTimeouts(int connectMs, int sendMs, int receiveMs) {
    connectMs_ = connectMs;
    sendMs_ = sendMs;
    receiveMs_ = receiveMs;
  }

  RefPtr<ServiceError> lastError;
  ByteVec reply;
  std::string host;
  int port = 80;
  std::string proxyHost;
  int proxyPort = 0;
  int requestKind = 0;
  int statusKind = 1;
  int certificateKind = 2;
  int thirdKind = 3;

 private:
  int connectMs_ = 10000;
  int sendMs_ = 10000;
  int receiveMs_ = 10000;
  int deadlineMs_ = kDefaultDeadlineMs;
};

// Percent-encodes a query value: everything but letters, digits and "-._~/".
std::string urlEscape(const std::string& value);
