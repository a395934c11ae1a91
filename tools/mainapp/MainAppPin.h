#pragma once
// The PIN of the software certificate, asked in the PIN entry dialog on the
// desktop.
#include <string>

#include "core/SecureString.h"

enum class PinAnswer { Given, Cancelled, NoDesktop };

// Shows the dialog when a display is named and the window module loads
// (beside the program or in its parent folder); the texts in the language
// of the run (QUORVANT_LANGUAGE, else the settings object's).
PinAnswer askPinOnDesktop(const std::string& installationDir, SecureString& pin);
