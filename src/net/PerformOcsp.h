#pragma once
// The online status check of one certificate: responder address, a stored
// answer, the request through the transport with proxy credentials, storing
// and evaluating the answer.
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "core/SecureString.h"
#include "core/UniString.h"
#include "gui/ProgressState.h"
#include "net/Authentication.h"
#include "net/LogicBase.h"
#include "net/OCSPIfc.h"
#include "net/OCSPResponse.h"
#include "net/OcspAddress.h"
#include "net/ServiceError.h"
#include "net/ServiceSettings.h"
#include "x509/X509Certificate.h"

class CertEntry;

// The dialogs a logic object asks its owner for.
class LogicGuiIfc {
 public:
  virtual ~LogicGuiIfc() = default;
  virtual bool askSaveFileName(const UniString& filter, UniString& fileName) = 0;
  virtual void showInfo(const std::u16string& text) = 0;
  virtual void showWarning(const std::u16string& text) = 0;
  virtual bool askServerAddress(std::string& host, int& port, bool& tunnelling) = 0;
};

// Credentials attached to a check: the transport writes the realm into
// them, and askCredentials asks the user for a name and a password.
class OcspCredentials : public AuthCredentials, public RefCounted {
 public:
  virtual bool askCredentials(const UniString& realm, UniString& user, SecureString& password) = 0;
};

class PerformOcsp : public ProgressCallBack, public LogicBase {
 public:
  static constexpr int kMaxAttempts = 4;

  PerformOcsp(LogicGuiIfc* gui, OcspAddress* address, ServerParams* ocspSettings, ProxyParams* proxySettings);
  ~PerformOcsp() override;

  void callBack(void* argument) override;
  virtual bool enableProofOcsp(CertEntry* entry);
  virtual void proofOcsp(CertEntry* entry);
  virtual void saveOcspResponse();
  virtual bool handleOcspResponse();

  void resetRequest();
  bool couldProofOcsp(CertEntry* entry);
  bool initOcspRequest();
  bool sendOcspRequest();
  bool hasResponse() const;
  std::string getResponderHost() const { return host; }
  int getResponderPort() const { return port; }
  UniString buildResponseText();
  void saveResponseToFile(LogicGuiIfc* gui, const OCSPResponse& response);
  void setCredentials(OcspCredentials* c) { credentials = c; }
  // Certificates that may sign answers for any issuer.
  void setTrustedResponders(std::vector<X509Certificate> responders) { trustedResponders = std::move(responders); }
  OCSPIfc& transport() { return client; }
  // Why the last check got no answer; null when it did.
  ServiceError* getFailure() const { return failure.get(); }

  UniString responseTime;
  UniString responseFileName;
  UniString revocationTime;
  UniString statusText;
  UniString detailText;
  UniString signatureCheckText;
  UniString revocationText;
  UniString signingTimeText;
  bool signatureVerified = false;
  bool certGood = false;
  bool hasRevocationTime = false;
  bool responseAvailable = false;
  bool revokedAfterSigning = false;
  bool hasOcspAddress = true;
  OCSPResponse response;
  UniString signTime;

 protected:
  bool takeCertificates(CertEntry& entry);
  // The answer counts: it answers the certificate, is signed by an
  // authorised responder and is current.
  bool judgeResponse();
  // Verifies the answer's first certificate in the certificate store at the
  // production time and prints it into the status tree ("OCSPCerts").
  bool checkResponderCertificate();

  LogicGuiIfc* gui;
  ServerParams* ocspSettings;
  ProxyParams* proxySettings;
  OcspAddress* address;
  OCSPIfc client;
  X509Certificate certificate;
  X509Certificate issuer;
  bool callBackDone = false;
  bool gotResponse = false;
  std::string host;
  std::string directory;
  std::string proxyHost;
  int port = 0;
  int proxyPort = 0;
  int useProxy = -1;
  int protocol = 0;
  RefPtr<OcspCredentials> credentials;
  RefPtr<ServiceError> failure;
  std::vector<X509Certificate> trustedResponders;
};

class PerformOcspAdapter : public PerformOcsp {
 public:
  PerformOcspAdapter(LogicGuiIfc* gui, OcspAddress* address, ServerParams* ocspSettings, ProxyParams* proxySettings);
  bool enableProofOcsp(CertEntry* entry) override;
  void saveOcspResponse() override;
  bool handleOcspResponse() override;
};

UniString formatOcspResponse(const OCSPResponse& response, UniString& revocationText, UniString& signingTimeText);
