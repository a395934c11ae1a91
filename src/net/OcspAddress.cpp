/*
 * Determines where an OCSP request goes: port, host, protocol, directory and proxy. Except for
 * getProxy(), the getters call decide() afresh and read their part from the certificate's address
 * or from the settings. They return 1 to go on and -1 when OCSP is disabled or the user has to be
 * asked first.
 */
#include "net/OcspAddress.h"

#include "core/Trace.h"
#include "net/AddressUtils.h"

// The order sets the priority: an address in the certificate beats the settings, and
// connectToDefault beats both disable and askUser. address is empty for every result except
// Certificate.
OcspAddress::Source OcspAddress::decide(const CertOcspAddressIfc& certificate, std::string& address) {
  TRACE_SCOPE("OcspAddress::decide");
  address = certificate.getOCSPAddress();
  TRACE("Zertifikats OCSP Adresse: %s", address.c_str());
  if (!address.empty()) return Source::Certificate;
  if (server_.connectToDefault) return Source::Settings;
  if (server_.disable) {
    TRACE("OCSP wird nicht verwendet");
    return Source::Disabled;
  }
  if (server_.askUser) {
    TRACE("Benutzer aufforderung MUSS ausserhalb der Klasse stattfinden");
    return Source::AskUser;
  }
  return Source::Nothing;
}

int OcspAddress::getPort(const CertOcspAddressIfc& certificate, int& port) {
  TRACE_SCOPE("OcspAddress::getPort");
  std::string address;
  switch (decide(certificate, address)) {
    case Source::Certificate:
      // 80 is handed over as the default port for the address.
      AddressUtils::getPortFromAddress(address, 80, port);
      TRACE("Port aus dem Zertifikat: %i", port);
      return 1;
    case Source::Settings:
      port = server_.serverPort;
      TRACE("Port aus den Benutzereinstellungen: %i", port);
      return 1;
    // The flags tell the caller which of the two reasons lies behind -1. The getters set them but
    // do not clear them.
    case Source::Disabled: disabled = true; return -1;
    case Source::AskUser: askUser = true; return -1;
    // Returns 1 although no source was found, and port keeps the value the caller passed in.
    case Source::Nothing: return 1;
  }
  return -1;
}

int OcspAddress::getHost(const CertOcspAddressIfc& certificate, std::string& host) {
  TRACE_SCOPE("OcspAddress::getHost");
  // Cleared up front, so an empty host together with 1 shows that no source was found.
  host.clear();
  std::string address;
  switch (decide(certificate, address)) {
    case Source::Certificate:
      AddressUtils::getHostnameFromAddress(address, host);
      TRACE("Host aus dem Zertifikat: %s", host.c_str());
      return 1;
    case Source::Settings:
      AddressUtils::getHostnameFromAddress(server_.serverName, host);
      TRACE("Host aus den Benutzereinstellungen: %s", host.c_str());
      return 1;
    case Source::Disabled: disabled = true; return -1;
    case Source::AskUser: askUser = true; return -1;
    case Source::Nothing: return 1;
  }
  return -1;
}

int OcspAddress::getProtokoll(const CertOcspAddressIfc& certificate, std::string& protocol) {
  TRACE_SCOPE("OcspAddress::getProtokoll");
  std::string address;
  switch (decide(certificate, address)) {
    case Source::Certificate:
      AddressUtils::getProtokollFromAddress(address, protocol);
      TRACE("Protokoll aus dem Zertifikat: %s", protocol.c_str());
      return 1;
    case Source::Settings:
      // The settings hold no protocol of their own; it follows from the tunneling switch.
      protocol = server_.useHttpTunneling ? "http" : "ocsp";
      TRACE("Protokoll aus den Benutzereinstellungen: %s", protocol.c_str());
      return 1;
    case Source::Disabled: disabled = true; return -1;
    case Source::AskUser: askUser = true; return -1;
    case Source::Nothing: return 1;
  }
  return -1;
}

// Disabled empties directory, while AskUser and Nothing leave it as passed in. The disabled and
// askUser flags are not touched here.
int OcspAddress::getDirectory(const CertOcspAddressIfc& certificate, std::string& directory) {
  TRACE_SCOPE("OcspAddress::getDirectory");
  std::string address;
  switch (decide(certificate, address)) {
    case Source::Certificate:
      AddressUtils::getParamFromAddress(address, directory);
      TRACE("Directory aus dem Zertifikat: %s", directory.c_str());
      return 1;
    case Source::Settings:
      AddressUtils::getParamFromAddress(server_.serverName, directory);
      TRACE("Directory aus den Benutzereinstellungen: %s", directory.c_str());
      return 1;
    case Source::Disabled: directory.clear(); return -1;
    case Source::AskUser: return -1;
    case Source::Nothing: return 1;
  }
  return -1;
}

// Returns -1 when no proxy is to be used or its name is empty; proxyPort is written only on
// success.
int OcspAddress::getProxy(std::string& proxyHost, int& proxyPort) {
  TRACE_SCOPE("OcspAddress::getProxy");
  if (!proxy_.useProxy) return -1;
  proxyHost = proxy_.proxyServer;
  if (proxyHost.empty()) return -1;
  proxyPort = proxy_.proxyPort;
  return 1;
}
