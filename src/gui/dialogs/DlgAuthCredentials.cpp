/*
 * Asks the user for a name and password through DlgUserAuth and hands them over only on OK, then
 * clears its own copies.
 */
#include "gui/dialogs/DlgAuthCredentials.h"

#include "core/Trace.h"
#include "gui/DlgUserAuth.h"

DlgAuthCredentials& DlgAuthCredentials::instance() {
  // Built on the first call and shared by all later ones.
  static DlgAuthCredentials holder;
  return holder;
}

bool DlgAuthCredentials::askUser(const UniString& prompt, UniString& user, SecureString& password) {
  TRACE_SCOPE("DlgAuthCredentials::askUser");
  UniString enteredUser;
  SecureString enteredPassword;
  if (!DlgUserAuth::userAuthDlg(prompt, enteredUser, enteredPassword)) return false;
  user = enteredUser;
  password.assign(enteredPassword);
  enteredUser = UniString();
  enteredPassword.wipe();
  return true;
}
