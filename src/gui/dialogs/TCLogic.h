#pragma once
// The logic behind the directory-service button of the certificate dialogs:
// which certificates the check is offered for, the status query with the
// check of its signed answer, and the certificate download.
#include <string>

#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "gui/ProgressState.h"
#include "gui/dialogs/ItemDialogIfcs.h"
#include "gui/dialogs/UiGenInstanceIfc.h"
#include "net/LogicBase.h"
#include "net/ServiceSettings.h"
#include "net/TCVelmoraIfc.h"
#include "x509/X509Certificate.h"

class TCLogic : public TCIfc, public ProgressCallBack, public LogicBase {
 public:
  explicit TCLogic(ItemDialogLogicIfc* logic);
  ~TCLogic() override;

  bool couldProofTC(RefPtr<CertEntry> entry) override;
  bool enableProofTC(RefPtr<CertEntry> entry) override { return couldProofTC(entry); }
  void proofTC(RefPtr<CertEntry> entry) override;
  UniString getIssuerDN(const X509Certificate& certificate) override;
  UniString getSerialNumber(const X509Certificate& certificate) override;
  void showError(const UniString& text) override;
  bool getResponseCertFilename(const X509Certificate& certificate, UniString& path) override;
  void proofCertStatus(const UniString& issuerDN, const UniString& serialNumber) override;
  bool hasResponseCert() override { return responseCertificate.valid; }
  void viewResponseCert() override;
  void downloadCert(const UniString& issuerDN, const UniString& serialNumber) override;
  UniString getSignatureStatus() override { return signatureStatus; }
  UniString getMicAlgorithm() override { return micAlgorithm; }
  UniString getResponseText() override { return responseText; }

  void callBack(void* info) override;
  void onAbort() override {}

  static bool isRegTPCertificate(const X509Certificate& certificate);
  // Whether the MIC algorithm is supported; valid when the MIC verifies
  // with the originator certificate and that certificate leads to a trust
  // anchor.
  bool verifyMIC(const TCStatusResponse& record, bool& valid);
  void workProofCertStatus();
  void workDownloadCert();
  void afterWorkProofCertStatus();
  void afterWorkDownloadCert();

  ItemDialogLogicIfc* logic;
  // Who answers whether the answer's signer leads to a trust anchor; the
  // certificate store when null.
  TrustAnchorIfc* anchors = nullptr;
  int mode = 0;
  bool succeeded = false;
  bool connectionFailed = false;
  bool downloadFailed = false;
  ProxyParams proxy;
  UniString issuerDN;
  UniString serialNumber;
  UniString signatureStatus;
  UniString micAlgorithm;
  UniString responseText;
  X509Certificate responseCertificate;
  X509Certificate downloadedCertificate;
  ByteVec downloadedBytes;

 private:
  void runWork(int workMode);
  TCVelmoraIfc makeClient();
};
