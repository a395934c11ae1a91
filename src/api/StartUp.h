#pragma once
// The start-up that the first acquisition of a context runs once per
// process, and the three process-wide texts it leaves.
#include <string>

// "DE" or "EN": the catalog of the process, before the settings object's
// Language value.
constexpr const char* kLanguageVariable = "QUORVANT_LANGUAGE";

// Certificate files (':'-separated) trusted as installed issuers for the
// process's run only, beside the issuer-certificate folder.
constexpr const char* kTrustFilesVariable = "QUORVANT_TRUST_FILES";

struct ModuleState {
  std::string productName;
  std::string installationDir;
  std::string tempDir;
  bool fullStartUp = false;
};

// Runs the full or the reduced start-up unless one already ran in the
// process; the first acquisition decides which.
void runStartUp(bool silent);
// The texts as the start-up left them.
ModuleState moduleState();

// The folder (with a trailing separator) from which the entry is read, the
// issuer-certificate folder or the settings object: the installation
// directory's when it holds it, else the calling program's.
std::string settingsDirectory(const std::string& entry);

bool initTrace();
void initCerts();
void initLanguage();
// Writes the program's directory to the current-user value when it is missing.
bool initInstance();
