#pragma once
// The verification result dialog of the in-library verification: the GUI
// services and the logic object the dialog and its buttons talk to, the
// icons of the library, and the run of the dialog for a verified file.
#include <memory>
#include <string>
#include <vector>

#include "api/QvtLogicParam.h"
#include "gui/MsgBox.h"
#include "gui/dialogs/ItemDialogIfcs.h"
#include "net/OcspAddress.h"
#include "net/PerformOcsp.h"

class QvtAPIData;
class ItemDialogAPILogicAdapter;

// The library's status icons (resources 3002, 3001, 3004 and 3003).
class ApiIconProvider : public ResultIconSource {
 public:
  RefPtr<Icon> getCompareIcon() override;
  RefPtr<Icon> getErrorIcon() override;
  RefPtr<Icon> getOkIcon() override;
  bool getDialogIcon(RefPtr<Icon>& out) override;
};

class ItemDialogAPIAdapter : public ItemDialogGuiIfc, public LogicGuiIfc {
 public:
  // Owns neither; without icons the library's own are used.
  ItemDialogAPIAdapter(ItemDialogAPILogicAdapter* logic, ResultIconSource* icons) : logic_(logic), icons_(icons) {}

  void showCertificate(ui::Handle parent, const ByteVec& der) override;
  // The details dialog of the certificate, judged now; true whatever it returns.
  bool showCertificateData(ui::Handle parent, const ByteVec& der);
  void timestampDlg(TimestampIfc& client, const std::u16string& subject) override;
  uint32_t getGuiThreadId() override { return 0; }
  void showWarning(const UniString& text, int kind) override;
  void showInfo(const UniString& text) override;
  bool askYesNo(const UniString& text) override;
  bool showFileSaveDlg(const std::string& filter, const std::string& proposedName,
                       const std::string& defaultExtension, const std::string& sourceName,
                       std::string& path) override;
  bool askServerName(const std::string& title, const std::string& prompt, std::string& name) override;
  void showCRLStatus(const X509Certificate& certificate, const std::string& address, bool force) override;
  // True exactly when the CRL status dialog ran and ended with OK.
  bool showCRLStatusResult(const X509Certificate& certificate, const std::string& address, bool always);
  void showLdapDialog(LdapIfc* ldap, const X509Certificate& responded, const std::string& host,
                      const UniString& answer, bool matches, const UniString& status, bool success,
                      const UniString& message) override;
  void showTCDialog(TCIfc* tc, const X509Certificate& certificate) override;
  void showVerifyProtDialog(VerificationProtocollParamsAdapter& params) override;

  // The callbacks of the interactive OCSP check.
  bool askSaveFileName(const UniString& filter, UniString& fileName) override;
  void showInfo(const std::u16string& text) override { showInfo(UniString(text)); }
  void showWarning(const std::u16string& text) override { showWarning(UniString(text), 0); }
  bool askServerAddress(std::string& host, int& port, bool& tunnelling) override;

  ResultIconSource& icons();

 private:
  ItemDialogAPILogicAdapter* logic_;
  ResultIconSource* icons_;
  ApiIconProvider ownIcons_;
};

class ItemDialogAPILogicAdapter : public ItemDialogLogicIfc {
 public:
  // Loads the settings object beside the program; icons and word are unused.
  ItemDialogAPILogicAdapter(QvtAPIData* data, ResultIconSource* icons, int word);
  ~ItemDialogAPILogicAdapter() override;
  ItemDialogAPILogicAdapter(const ItemDialogAPILogicAdapter&) = delete;
  ItemDialogAPILogicAdapter& operator=(const ItemDialogAPILogicAdapter&) = delete;

  ItemDialogGuiIfc* getGui() override { return &ownGui_; }
  // The verified file's first document item; null when it has none. The
  // documentation directory is there once one was set.
  ItemDialogDataView* getDataView() override;
  // The caller's verification-documentation folder; empty: none.
  void setDocumentationDirectory(const std::string& directory);
  ServerParams* getTimestampParams() override { return &settings_.timestampParams; }
  int getTsDownloadTries() override;
  ServerParams getLdapParams() override { return settings_.ldapParams; }
  ProxyParams getProxyParams() override { return settings_.proxyParams; }
  std::string getProgramPath() override;
  // The issuer-certificate folder of the start-up.
  std::string getIssuerCertificateFolder() override;
  std::string getTempFileName(const std::string& extension) override { return makeTempFileName(extension); }
  // "<temp dir><pid>_<n>.<extension>"; the counter runs on over every adapter of the process.
  std::string makeTempFileName(const std::string& extension);
  OcspUiIfc* newInstanceOcspIfc() override;
  OcspAddress* getOcspAddress() override { return ocspAddress_.get(); }
  ServerParams* getOcspParams() override { return &settings_.ocspParams; }

  const QvtLogicParam& settings() const noexcept { return settings_; }
  const std::vector<std::string>& tempFileNames() const noexcept { return tempNames_; }
  const std::string& tempDirectory() const noexcept { return tempDirectory_; }

 private:
  QvtAPIData* data_;
  ItemDialogDataView view_;
  DocumentationDirectory documentation_;
  QvtLogicParam settings_;
  std::unique_ptr<OcspAddress> ocspAddress_;
  ItemDialogAPIAdapter ownGui_;
  std::vector<std::string> tempNames_;
  std::string tempDirectory_;
};

// Shows the result dialog for the verified file when its first item has a
// signature; false when nothing was shown. With a documentation directory
// the dialog offers the verification protocol, written there.
bool showVerificationResult(QvtAPIData& data, ResultIconSource* icons,
                            const std::string& documentationDirectory = std::string());
