#pragma once
// The PIN of the software certificate, asked in the PIN entry dialog on the
// desktop.
#include <functional>
#include <string>

#include "core/SecureString.h"

enum class PinAnswer { Given, Cancelled, NoDesktop, WrongPin };

// Whether a PIN opens the certificate.
using PinCheck = std::function<bool(const SecureString& pin)>;
// The tries a PIN entry gives before the job fails with a wrong PIN.
constexpr int kPinTries = 3;

// Shows the dialog when a display is named and the window module loads
// (beside the program or in its parent folder); the texts in the language
// of the run (QUORVANT_LANGUAGE, else the settings object's). The prompt
// names the software certificate (its file name) when one is given. With a
// check, a PIN it refuses leaves the dialog open with the message in it,
// until the tries are used up (WrongPin).
PinAnswer askPinOnDesktop(const std::string& installationDir, SecureString& pin,
                          const std::string& certificateName = std::string(), const PinCheck& check = PinCheck());
