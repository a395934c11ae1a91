#pragma once
// Fetches the CRL that covers a certificate from its distribution points
// (or a configured server): HTTP, the directory store and LDAP.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "certstore/X509Crl.h"
#include "core/ByteBuffer.h"
#include "net/ProxyData.h"
#include "net/SocketIfc.h"
#include "x509/X509Certificate.h"

class CrlServerAddress {
 public:
  std::string toAddress() const;

  bool isLdap = false;
  std::string host;
  std::string param;
  int port = 0;
  // "Deadline" of the settings the server comes from: each LDAP fetch of
  // the retrieval as a whole; 0 the default.
  int ldapDeadlineSeconds = 0;
};

class WinCRLs {
 public:
  static constexpr size_t kMaxCrlSize = 64 * 1024 * 1024;

  // why: the cause of a failure ("connection refused", "time-out",
  // "HTTP status 404", "not a CRL", ...).
  static bool getCRLByHttp(const ProxyData& proxy, X509Crl& crl, const std::string& address,
                           std::string* why = nullptr);
  static bool getCRLByLDAP(std::vector<X509Crl>& crls, X509Certificate& certificate, const std::string& address,
                           int deadlineSeconds = 0, std::string* why = nullptr);
  static bool getCRLFromAD(std::vector<X509Crl>& crls, const std::string& base, bool delta);
  // The directory server that "ldap:///" addresses go to (the domain's
  // directory); empty until configured, and then every such fetch fails.
  static void setDirectoryServer(const std::string& host, int port);
  // Time-outs of the HTTP download (ms): each wait, and the whole download
  // (0 keeps it; kDefaultDeadlineMs at first, whatever size the reply
  // announces); tests shorten them. Besides, a download that stays under
  // the least rate (LowSpeedLimit) ends as "too slow".
  static void setHttpTimeouts(int connectMs, int sendMs, int receiveMs, int deadlineMs = 0);
  static constexpr int kDefaultDeadlineMs = 120000;
};

bool openADStore(const std::string& base, std::vector<X509Crl>& crls, bool delta, bool withPrefix);
// The DER bytes of a downloaded CRL, where they arrived in the reply, and
// its entries as read while they arrived.
struct CrlBody {
  std::shared_ptr<const uchar> bytes;
  size_t size = 0;
  CrlEntryScan scan;
};
bool receive(SocketIfc* socket, CrlBody& body, std::string* why = nullptr);
int findHeaderEnd(const ByteVec& bytes);
void lastError2String(int& code, std::string& text);

// One distribution-point download for a certificate of a path.
struct CrlDownload {
  std::string subject;  // the certificate's common name
  bool signer = false;  // the first certificate of the path
  std::string address;  // the address tried
  std::string failure;  // empty: a CRL came and was stored
};

class GetCrl {
 public:
  // failures: address and cause of each address that did not deliver.
  static bool getCrl(X509Certificate& certificate, const CrlServerAddress& alternative, const ProxyData& proxy,
                     std::vector<X509Crl>& crls, std::vector<std::string>& addresses,
                     std::vector<std::pair<std::string, std::string>>* failures = nullptr);
  // Fetches the CRL of every certificate of the certificate's path that a
  // CRL judges (not a trust anchor or self-signed end) from its distribution
  // points and stores it for the signed file's verification, under its
  // address as the source. A certificate in `done` (its DER and downloads)
  // is not fetched again: its downloads are reported again.
  using DownloadCache = std::vector<std::pair<ByteVec, std::vector<CrlDownload>>>;
  static std::vector<CrlDownload> fetchPathCrls(const X509Certificate& certificate, const ProxyData& proxy,
                                                DownloadCache& done);
};
