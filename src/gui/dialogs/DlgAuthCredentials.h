#pragma once
// The holder of the last authentication challenge of an OCSP request and
// the question to the user for a name and a password.
#include "net/PerformOcsp.h"

class DlgAuthCredentials : public OcspCredentials {
 public:
  // The one instance of the process.
  static DlgAuthCredentials& instance();

  // Runs the user-authentication dialog with the prompt; on OK the entered
  // values go to the out texts, on cancel they stay as they were.
  virtual bool askUser(const UniString& prompt, UniString& user, SecureString& password);
  bool askCredentials(const UniString& realm, UniString& user, SecureString& password) override {
    return askUser(realm, user, password);
  }
};
