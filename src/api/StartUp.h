#pragma once
// The start-up that the first acquisition of a context runs once per
// process, and the three process-wide texts it leaves.
#include <string>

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

bool initTrace();
void initCerts();
void initLanguage();
// Writes the program's directory to the current-user value when it is missing.
bool initInstance();
