#pragma once
// One run of the main application: the switches of its command line and
// parameter file, the work on each file, and the exit code it reports.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/SecureString.h"
#include "tools/mainapp/MainAppPin.h"

struct MainAppFile {
  std::string input;
  std::string output;
  std::string format;
  bool keepPrintableShell = false;
  bool pdfSignIfPossible = false;
};

enum class MainAppOperation { None, Sign, SignBinary, Encrypt, SignAndEncrypt, Export };

struct MainAppJob {
  MainAppOperation operation = MainAppOperation::None;
  std::vector<MainAppFile> files;
  std::vector<ByteVec> recipients;  // DER certificates
  SecureString pin;
  int certIndex = -1;
  std::string logPath;
  std::string logFile;
  std::string paramFile;
  bool silent = false;
  bool mainWindow = true;  // no -disableMainGui
  bool dialogs = true;     // no -disableDialogGui
  // Asks for a missing PIN once the software certificate (named by its file
  // name) is read; Given with a PIN the check accepted.
  std::function<PinAnswer(SecureString& pin, const std::string& certificateName, const PinCheck& check)> askPin;
  std::string error;  // why the switches could not be read
};

// Reads the argument vector (without the program name) and the parameter
// file it names; false with job.error on a malformed switch.
bool readMainAppJob(const std::vector<std::string>& args, MainAppJob& job);

// The exit code of the layout the call layer decodes.
int32_t mainAppExitCode(int32_t operationCode, int32_t dataCount, int32_t certCount, int32_t extra);

// Runs the job in the given installation directory (which holds the
// settings object); the exit code and one log line per file.
int32_t runMainAppJob(MainAppJob& job, const std::string& installationDir, std::vector<std::string>& log);
