// The stand-in main application. Its one window is the PIN entry dialog,
// shown when the caller allows windows, gives no PIN and a display is there;
// it answers through its exit code, the full value on the result pipe that
// the caller names in QUORVANT_RESULT_FD.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/Spawn.h"
#include "core/File.h"
#include "core/ModuleEnvironment.h"
#include "core/ProgressInfo.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopUi.h"
#include "platform/PrivateFile.h"
#include "tools/mainapp/MainAppJob.h"
#include "tools/mainapp/MainAppPin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  MainAppJob job;
  std::vector<std::string> log;
  int32_t code;
  int progressFd = -1;
  if (!readMainAppJob(args, job)) {
    log.push_back(job.error);
    code = mainAppExitCode(6, 0, 7, 0);
  } else {
    bool signing = job.operation == MainAppOperation::Sign || job.operation == MainAppOperation::SignBinary ||
                   job.operation == MainAppOperation::SignAndEncrypt;
    std::string dir;
    getExecDir("", dir);
    // Without a PIN on a signing job: the PIN entry dialog where windows are
    // allowed and a desktop is there, else the caller may hand one down the
    // environment (never a password for encryption).
    auto fromEnvironment = [](SecureString& pin) {
      if (const char* given = std::getenv("QUORVANT_PIN")) pin.assignUtf8(given);
    };
    bool windows = job.mainWindow && job.dialogs && !job.silent;
    if (signing && job.pin.empty() && windows && ui::displayNamed()) {
      job.askPin = [&dir, &fromEnvironment](SecureString& pin, const std::string& name, const PinCheck& check) {
        PinAnswer answer = askPinOnDesktop(dir, pin, name, check);
        if (answer == PinAnswer::NoDesktop) fromEnvironment(pin);
        return answer;
      };
    } else if (signing && job.pin.empty()) {
      fromEnvironment(job.pin);
    }
    // A caller that reads progress handed down a descriptor for it.
    progressFd = ProgressLineHandler::inheritedDescriptor();
    ProgressLineHandler progressLines(progressFd);
    std::optional<ProgressScope> progress;
    if (progressFd >= 0) progress.emplace(ProgressInfo(nullptr, &progressLines));
    code = runMainAppJob(job, dir, log);
  }
  std::string logName = !job.logFile.empty() ? job.logFile : job.logPath;
  FILE* logStream = logName.empty() ? nullptr : platform::openPrivateStream(logName.c_str(), "ab");
  // On a terminal the caller's progress bar may hold the line: clear it first.
  bool clearBar = logStream == nullptr && progressFd >= 0 && isatty(2);
  for (const std::string& line : log) {
    std::fprintf(logStream != nullptr ? logStream : stderr, "%sQuorvant: %s\n", clearBar ? "\r\033[K" : "",
                 line.c_str());
    clearBar = false;
  }
  if (logStream != nullptr) std::fclose(logStream);
  int fd = platform::inheritedResultFd(kResultFdVariable);
  if (fd >= 0) {
    std::string text = std::to_string(code);
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
  }
  // Without the pipe only a failure or success can be told apart.
  return code == 0 ? 0 : 1;
}
