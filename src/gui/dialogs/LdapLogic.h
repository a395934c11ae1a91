#pragma once
// The logic behind the LDAP button of the certificate dialogs: finds a
// directory for a certificate, searches it, compares the answer with the
// certificate and hands the outcome to the LDAP result dialog; fetches,
// stores, shows and saves the certificate's CRL.
#include <string>
#include <vector>

#include "certstore/X509Crl.h"
#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "gui/ProgressState.h"
#include "gui/dialogs/ItemDialogIfcs.h"
#include "gui/dialogs/UiGenInstanceIfc.h"
#include "net/GetCrl.h"
#include "net/LogicBase.h"
#include "net/ProxyData.h"
#include "net/ServiceSettings.h"
#include "x509/X509Certificate.h"

class LdapLogic : public LdapIfc, public ProgressCallBack, public LogicBase {
 public:
  explicit LdapLogic(ItemDialogLogicIfc* logic);
  ~LdapLogic() override;

  bool couldProofLdap(const X509Certificate& certificate) override;
  bool isLdapAvailable(const X509Certificate& certificate) override;
  void proofLdap(const X509Certificate& certificate) override;
  bool isCrlAvailable() override;
  void downloadCrl() override;
  bool isCrlDownloaded() override { return crlDownloaded; }
  void saveCrl() override;

  void callBack(void* info) override;
  void onAbort() override {}

  // Runs the work item of the mode with the display configured; false
  // after a user abort (an information box was shown).
  bool runWork();
  bool initLdapRequest();
  bool sendLdapRequest();
  void handleLdapResponse();
  UniString formatRes(const UniString& text);
  bool initLdapCrlRequest();
  bool sendLdapCrlRequest();
  bool handleLdapCrlResponse();
  void fillProxyData(ProxyData& record);
  // The configured server for the CRL retrieval (empty unless the settings
  // name a default LDAP server).
  CrlServerAddress configuredServer() const;
  // The folder "certificates/crls" below the library's directory.
  std::string crlFolder() const;

  ItemDialogLogicIfc* logic;
  bool escapeAllowed = true;
  int mode = 0;
  X509Certificate certificate;
  std::string host;
  std::string base;
  int port = 0;
  int ldapResult = 32;
  UniString resultText;
  bool hasCrlList = false;
  bool crlDownloaded = false;
  std::vector<ByteVec> foundCertificates;
  std::vector<X509Crl> crls;
  std::vector<std::string> crlAddresses;
  ProxyParams proxy;      // the "ParamProxy" copy
  ServerParams ldap;      // the "ParamLdap" copy
  bool useOtherProtocol = false;
  bool isHttp = false;
  bool isActiveDirectory = false;
  bool workDone = false;
  bool searchRan = false;
  int lastSearchResult = 32;
};
