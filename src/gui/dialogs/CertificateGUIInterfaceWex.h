#pragma once
// The certificate viewer model: display lines for every part and every
// extension of one certificate, and its display label. It copies the
// certificate and draws nothing.
#include <string>
#include <vector>

#include "x509/CertExtensionsWex.h"
#include "x509/X509Certificate.h"

class CertificateGUIInterfaceWex {
 public:
  // Always true.
  bool init(const X509Certificate& cert);

  DisplayLines signature;
  DisplayLines signatureAlgorithm;
  DisplayLines version;
  DisplayLines serialNumber;
  DisplayLines tbsSignatureAlgorithm;
  DisplayLines issuer;
  DisplayLines validity;
  DisplayLines subject;
  DisplayLines publicKey;
  CertExtensionsWex extensions;
  X509Certificate certificate;
  std::u16string label;

 private:
  void reset();
  void setCertificate(const X509Certificate& cert);
  void setSignature();
  void setSignatureAlgorithm();
  void setVersion();
  void setSerialNumber();
  void setTBSSignatureAlgorithm();
  void setIssuer();
  void setValidity();
  void setSubject();
  void setPublicKey();
};

// Hex text of bytes three characters apart as lines of 16 bytes; one empty
// line when there are no bytes.
DisplayLines toHexLines(const std::string& hex);
// "Parameter: " and each parameter followed by a tab.
std::u16string parameterLine(const std::vector<std::string>& parameters);
