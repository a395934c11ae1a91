#pragma once
// The verification block of a certificate and its path in the status tree,
// and the certificate-field rendering and labels behind it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "certstore/CertStatusProof.h"
#include "status/StatusTree.h"
#include "x509/X509Certificate.h"

class CertVerifyPrinter : public TreePrinter {
 public:
  CertVerifyPrinter(bool verifyValidity, bool verifyPath, const std::string& name);

  void printCertVerification(const X509Certificate& cert);

  bool verifyValidity;
  bool verifyPath;
};

// While one lives, the field lines of a certificate printed on this thread
// a second time are kept by the certificate's bytes and the selection of
// fields and printed from then on from what was kept: a documentation
// prints its signers' issuers once per signer. The catalog's language must
// not change meanwhile.
class CertTextScope {
 public:
  CertTextScope();
  ~CertTextScope();
  CertTextScope(const CertTextScope&) = delete;
  CertTextScope& operator=(const CertTextScope&) = delete;
  struct Texts;

 private:
  std::unique_ptr<Texts> texts_;
  Texts* previous_;
};

class CertStatus {
 public:
  // Prints the certificate's fields through the printer (the modes it
  // selects); out receives the printed texts. False for an empty certificate.
  static bool cert2string(StatusPrinter& printer, const X509Certificate& cert, UniString& out);
  static UniString getLabel(int32_t mode, const UniString& lineText);
  // Judges the certificate at the current time.
  static void getCurrentCertStatus(const X509Certificate& cert, CertVerifyStatus& status, CertEntryPath& path);
  static void getCurrentStatus(const X509Certificate& cert, CertVerifyStatus& status);
};

// The values joined by " * \r\n"; printed after the label as one line when
// not empty.
UniString labeledValues(StatusPrinter& printer, const UniString& label, const std::vector<UniString>& values,
                        int32_t mode);
