#pragma once
// What a stored CRL says about one certificate: listed or not, when and
// why, which CRL, its whole content, and a button that saves it.
#include <memory>
#include <string>
#include <vector>

#include "certstore/X509Crl.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/MsgBox.h"
#include "gui/dialogs/ItemDialogIfcs.h"
#include "x509/X509Certificate.h"

class DlgCrlStatus : public Dialog {
 public:
  enum : int { kNoCrl = 0, kListed = 5, kNotListed = 10 };
  static constexpr size_t kMaxContentChars = 64000;

  DlgCrlStatus(ItemDialogGuiIfc* gui, ResultIconSource* icons, const X509Certificate& certificate);
  ~DlgCrlStatus() override;
  void setCrl(const X509Crl& value) { crl = value; }
  bool init(const std::string& address);

  RefPtr<DlgItem> getCRLGroupBox(const X509Certificate& cert, const std::string& address);
  RefPtr<DlgItem> getCRLInhaltGroupBox(const X509Crl& list);
  static std::u16string crlStatus2wstring(const std::vector<CrlExtension>& extensions, int status);
  static std::u16string crlEntry2wstring(const CrlEntry& entry);
  static std::u16string crlHeader2wstring(const X509Crl& list);
  // Writes the CRL to a file the user chooses; a failed write is reported.
  void saveClicked();

  ItemDialogGuiIfc* gui;
  ResultIconSource* icons;
  X509Certificate certificate;
  X509Crl crl;
  RefPtr<Button> saveButton;
  int status = kNoCrl;
  UniString statusText;
  UniString contentText;
};

// Opens the dialog for the stored CRL of the certificate; true when it
// ended with OK.
bool showCRLStatusDialog(ItemDialogGuiIfc* gui, ResultIconSource* icons, const X509Certificate& certificate,
                         const std::string& address);
