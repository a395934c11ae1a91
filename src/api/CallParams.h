#pragma once
// The parameters of one job: the files with their outputs, formats and
// per-file flags, the recipients, the options of the main application and
// the paths of the installation; and the generators of the executable path,
// the command line and the parameter file built from them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/StatusMessage.h"
#include "core/PtrArray.h"
#include "core/SecureString.h"
#include "core/UniString.h"
#include "platform/FileSystem.h"
#include "x509/X509Certificate.h"

class QvtAPIData;

constexpr int kMaxCallFiles = 127;

class CallFile {
 public:
  CallFile();
  ~CallFile();
  CallFile(const CallFile&) = delete;
  CallFile& operator=(const CallFile&) = delete;

  void clear();
  // None for an empty input path; made on the first call.
  QvtAPIData* getAPIData();

  std::string inputFilepath;
  std::string outputFilepath;
  std::string format;
  std::string statusMsg;
  int32_t status = -1;
  bool keepPrintableShell = false;
  bool pdfSignIfPossible = false;

 private:
  std::unique_ptr<QvtAPIData> apiData_;
};

class CallParams : public StatusMessage {
 public:
  explicit CallParams(bool silent);
  virtual ~CallParams();
  CallParams(const CallParams&) = delete;
  CallParams& operator=(const CallParams&) = delete;

  // ---- setters ----
  bool setLogpath(const std::string& path);
  bool setLogfile(const std::string& path);
  bool setMainGUI(bool value);
  bool setDialogGUI(bool value);
  bool setStartExport(bool value);
  bool setSignBinary(bool value);
  bool setCertIndex(int32_t value);
  // A PIN holding a double quotation mark or a control character cannot be
  // passed whole and is refused.
  bool setPin(const std::string& pin);
  bool setCreateDocu(const std::string& folder);
  bool setAppParam(const std::string& product, const std::string& installation, const std::string& temp);

  bool addFile(const std::string& input, const std::string& output, const std::string& format,
               bool keepPrintableShell, bool pdfSignIfPossible);
  bool addFile(const std::string& input, const std::string& output, const std::string& format) {
    return addFile(input, output, format, false, false);
  }
  // Parses the DER bytes; false, nothing added, when they are no certificate.
  bool addRecipient(const ByteVec& der);

  CallFile* getCallData(const std::string& path);
  QvtAPIData* getAPIData(const std::string& path);
  void reset(bool filesOnly);

  // ---- accessors ----
  int32_t fileCount() const noexcept { return files_.count(); }
  CallFile& file(int index) { return files_.at(index); }
  int32_t fileStatus(int index) { return files_.at(index).status; }
  std::string fileStatusMsg(int index) { return files_.at(index).statusMsg; }
  int32_t outputCount() const;
  int32_t formatCount() const;
  // The format the file is written in: its own, else the settings' default
  // (empty when neither names one).
  std::string formatOf(int index) const;
  const std::vector<X509Certificate>& recipients() const noexcept { return recipients_; }

  // ---- generators: each appends to the text it is given ----
  bool generateExeCall(std::string& exe);
  bool generateInputCall(std::string& part) const;
  bool generateOutputCall(std::string& part) const;
  bool generateFormatCall(std::string& part) const;
  bool generateRecipientsCall(std::string& part) const;
  bool generateParamCall(std::string& part) const;
  // The PIN and the certificate index, which travel in the parameter file
  // only; nothing without a PIN.
  bool generateSecretCall(std::string& part);
  // Writes the content into a private file that no name on disk holds (the
  // PIN may be in it), for the child to read through the descriptor it
  // inherits.
  bool generateParamFile(const std::string& content, platform::UnnamedFile& file) const;

  std::string logPath;
  std::string logFile;
  std::string productName;
  std::string installationDir;
  std::string tempDir;
  std::string verificationDocuDir;
  int32_t certIndex = -1;
  bool mainGUI = false;
  bool dialogGUI = false;
  bool startExport = false;
  bool signBinary = false;
  bool disableCloseAfterWork = false;
  bool disableResetAfterWork = false;
  const bool silent;

  bool hasPin() const noexcept { return !pin_.empty(); }

 private:
  bool acceptLogPath(const std::string& path, std::string& target);
  int findFile(const std::string& path) const;
  std::string defaultFormatName() const;

  PtrArray<CallFile> files_;
  std::vector<X509Certificate> recipients_;
  SecureString pin_;
};

// A path that can go into a quoted word of the parameter file: no double
// quotation mark, no "|" (the list separator), no control character.
bool isPassablePath(const std::string& path);
// The format name of a settings code (0 pk7, 1 p7m, 2 p7s, 10 qvtoverpk7,
// 11 qvtoverp7m); empty for any other code.
std::string signFormatName(int32_t code);
