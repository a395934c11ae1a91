#pragma once
// Asks for a user name and a password below a message.
#include "core/SecureString.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"

class UserAuthDialog : public Dialog {
 public:
  bool init(const UniString& message);

  RefPtr<Edit> userField;
  RefPtr<Edit> passwordField;
  RefPtr<Button> cancelButton;
  RefPtr<Button> okButton;
  // The values last copied from the two fields.
  SecureString userName;
  SecureString password;
};

// Copies both fields into the dialog; OK is enabled while the password length is allowed.
class UserAuthInputHandler : public ClickHandler {
 public:
  UserAuthInputHandler(UserAuthDialog* dialog, int minLength, int maxLength)
      : dialog_(dialog), min_(minLength), max_(maxLength) {}
  int handle(DlgItem* item) override;

 private:
  UserAuthDialog* dialog_;
  int min_;
  int max_;
};

namespace DlgUserAuth {
// True when confirmed with OK; the out values are untouched otherwise.
bool userAuthDlg(const UniString& message, UniString& userName, SecureString& password);
}  // namespace DlgUserAuth
