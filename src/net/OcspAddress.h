#pragma once
// Where the OCSP request for a certificate goes: the certificate's own OCSP
// address, else the OCSP settings. The proxy comes from the proxy settings
// alone, whatever the certificate names.
#include <string>

#include "net/ServiceSettings.h"

// What the address decision needs of a certificate.
class CertOcspAddressIfc {
 public:
  virtual ~CertOcspAddressIfc() = default;
  virtual std::string getOCSPAddress() const = 0;
};

class OcspAddress {
 public:
  // The records stay owned by the caller and must outlive this object.
  OcspAddress(const ServerParams& server, const ProxyParams& proxy) : server_(server), proxy_(proxy) {}
  virtual ~OcspAddress() = default;

  // 1 when the value is known, -1 otherwise.
  virtual int getPort(const CertOcspAddressIfc& certificate, int& port);
  virtual int getHost(const CertOcspAddressIfc& certificate, std::string& host);
  virtual int getProtokoll(const CertOcspAddressIfc& certificate, std::string& protocol);
  virtual int getDirectory(const CertOcspAddressIfc& certificate, std::string& directory);
  virtual int getProxy(std::string& proxyHost, int& proxyPort);

  bool askUser = false;
  bool disabled = false;

 private:
  enum class Source { Certificate, Settings, Disabled, AskUser, Nothing };
  Source decide(const CertOcspAddressIfc& certificate, std::string& address);

  const ServerParams& server_;
  const ProxyParams& proxy_;
};
