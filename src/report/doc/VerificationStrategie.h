#pragma once
// The base of the verification-protocol builders: certificate files, the
// online documentation of every certificate of every signer's path, and the
// protocol run that the subclasses supply.
#include <string>
#include <unordered_set>
#include <vector>

#include "core/UniString.h"
#include "report/ProtocollResult.h"
#include "report/doc/ProtocolItem.h"
#include "x509/X509Certificate.h"

// A file name inside a protocol directory: the text reduced to letters,
// digits, '.' and '_', never empty, never "." or "..", and short enough for
// the file system with its extension.
UniString protocolFileName(const UniString& text, const std::string& extension);
// subject label "_" serial text, as a protocol file name with the extension.
UniString certificateFileName(const X509Certificate& cert, const std::string& extension);

// The certificates a protocol writes, in the order met, each once by its
// DER bytes (a certificate without a tree is never the same as another).
class ProtocolCertificates {
 public:
  // False when the certificate is listed already.
  bool add(const X509Certificate& cert);
  bool contains(const X509Certificate& cert) const;
  const std::vector<X509Certificate>& list() const { return certs_; }

 private:
  std::vector<X509Certificate> certs_;
  std::unordered_set<std::string> ders_;
};

class VerificationStrategie {
 public:
  VerificationStrategie(bool certDocumentation, bool certPaths, bool writeSource, bool writeSourceAlways);
  virtual ~VerificationStrategie();
  VerificationStrategie(const VerificationStrategie&) = delete;
  VerificationStrategie& operator=(const VerificationStrategie&) = delete;

  virtual bool createDataVerificationProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result,
                                               int modeMask, bool responderPaths, bool unread, bool itemSubdirectory);
  virtual bool createDocumentaionTree(int modeMask, ProtocollResult* result) = 0;

  bool createProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask,
                       bool responderPaths, bool unread, bool itemSubdirectory);
  bool createCertDocumentaionTree(ProtocolItem* item, ProtocollResult* result);
  bool createOnlineDocumentaionTree(ProtocolItem* item, ProtocollResult* result, std::vector<UniString>* certTexts,
                                    bool* revokedBeforeSigning);
  void getCertificates(const X509Certificate& cert, ProtocolCertificates* list, bool withPath);
  // False when a file could not be written; every path is recorded.
  bool writeCertificates(const std::vector<X509Certificate>& list, UniString directory,
                         std::vector<UniString>* paths);

  void setOnlineVerifier(CertCheckVerifier* verifier) { onlineVerifier = verifier; }
  void setExportSigned(bool value) { exportSigned = value; }
  static bool canCreateProtocoll(const ProtocolItem* item) { return item != nullptr && item->isSigned(); }

  const std::vector<UniString>& getWrittenFiles() const { return writtenFiles; }
  const UniString& getProtocolDirectory() const { return protocolDirectory; }

 protected:
  std::vector<UniString> writtenFiles;
  CertCheckVerifier* onlineVerifier = nullptr;
  CertCheckRecord checkRecord;
  bool exportSigned = false;
  bool certDocumentation;
  bool certPaths;
  bool writeSource;
  bool writeSourceAlways;
  UniString protocolDirectory;
};
