#include "api/CallParams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api/ApiTexts.h"
#include "api/QvtAPIData.h"
#include "api/QvtPob.h"
#include "core/Base64.h"
#include "core/File.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "messages/SystemErrorText.h"
#include "messages/Vxb2StrMap.h"
#include "platform/FileSystem.h"

// ---- CallFile -----------------------------------------------------------------

CallFile::CallFile() = default;
CallFile::~CallFile() { clear(); }

void CallFile::clear() {
  inputFilepath.clear();
  outputFilepath.clear();
  format.clear();
  statusMsg.clear();
  status = -1;
  keepPrintableShell = false;
  pdfSignIfPossible = false;
  apiData_.reset();
}

QvtAPIData* CallFile::getAPIData() {
  if (inputFilepath.empty()) return nullptr;
  if (!apiData_) apiData_ = std::make_unique<QvtAPIData>(inputFilepath, true);
  return apiData_.get();
}

// ---- helpers --------------------------------------------------------------------

bool isPassablePath(const std::string& path) {
  for (unsigned char c : path)
    if (c == '"' || c == '|' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string signFormatName(int32_t code) {
  switch (code) {
    case 0: return "pk7";
    case 1: return "p7m";
    case 2: return "p7s";
    case 10: return "qvtoverpk7";
    case 11: return "qvtoverp7m";
    default: return std::string();
  }
}

namespace {

std::string quoted(const std::string& text) { return quotedText(text); }

// "a|b|c" in quotation marks: the opening mark, each item followed by "|",
// the last "|" turned into the closing mark.
template <class Item>
std::string quotedList(int first, int count, Item item) {
  std::string out = "\"";
  for (int i = first; i < count; ++i) out += item(i) + "|";
  out.back() = '"';
  return out;
}

}  // namespace

// ---- CallParams ---------------------------------------------------------------------

CallParams::CallParams(bool silentContext) : productName(getProductName()), silent(silentContext) { reset(false); }

CallParams::~CallParams() { reset(false); }

// A log path is taken when its directory exists and it can be passed.
bool CallParams::acceptLogPath(const std::string& path, std::string& target) {
  std::string dir = File::getDirectory(path);
  if (!File::isDirectory(dir) || !isPassablePath(path)) {
    add(apiText(API_LOG_DIR_MISSING, "Directory %ls not exist.", {quoted(dir)}));
    return false;
  }
  target = path;
  return true;
}

bool CallParams::setLogpath(const std::string& path) { return acceptLogPath(path, logPath); }

bool CallParams::setLogfile(const std::string& path) { return acceptLogPath(path, logFile); }

bool CallParams::setMainGUI(bool value) {
  mainGUI = value;
  return true;
}
bool CallParams::setDialogGUI(bool value) {
  dialogGUI = value;
  return true;
}
bool CallParams::setStartExport(bool value) {
  startExport = value;
  return true;
}
bool CallParams::setSignBinary(bool value) {
  signBinary = value;
  return true;
}
bool CallParams::setCertIndex(int32_t value) {
  certIndex = value;
  return true;
}

bool CallParams::setPin(const std::string& pin) {
  for (unsigned char c : pin)
    if (c == '"' || c < 0x20 || c == 0x7f) return false;
  pin_.assign(pin);
  return true;
}

bool CallParams::setCreateDocu(const std::string& folder) {
  // A file of that name is refused by the job's folder check, with its reason.
  if (!isPassablePath(folder)) return false;
  verificationDocuDir = folder;
  return true;
}

bool CallParams::setAppParam(const std::string& product, const std::string& installation, const std::string& temp) {
  productName = product;
  installationDir = installation;
  tempDir = temp;
  return true;
}

bool CallParams::addFile(const std::string& input, const std::string& output, const std::string& format,
                         bool keepPrintableShell, bool pdfSignIfPossible) {
  TRACE_SCOPE("CallParams::addFile");
  if (files_.count() >= kMaxCallFiles) {
    TRACE("no more file params");
    add(apiText(API_ADD_MAX_FILES, "Max. filecount reached (127)."));
    return false;
  }
  if (platform::isDirectory(input)) {
    add(apiText(API_ADD_IS_DIRECTORY, "File %ls is a directory.", {quoted(input)}));
    return false;
  }
  if (!File::fileExist(input)) {
    TRACE("%s not exist", input.c_str());
    // There, but not a file the job can read: say why instead.
    platform::EntryType type = platform::entryType(input, true);
    const int lookError = errno;
    if (type == platform::EntryType::File) {
      FILE* stream = std::fopen(input.c_str(), "rb");
      int error = errno;
      if (stream != nullptr) std::fclose(stream);
      add(stream != nullptr
              ? apiText(API_ADD_CANNOT_READ, "File %ls cannot be read.", {quoted(input)})
              : apiText(API_ADD_CANNOT_READ_BECAUSE, "File %ls cannot be read: %ls.", {quoted(input), systemErrorText(error)}));
    } else if (type != platform::EntryType::Missing) {
      add(apiText(API_ADD_NOT_REGULAR, "File %ls is not a regular file.", {quoted(input)}));
    } else if (lookError != ENOENT && lookError != 0) {
      // Not looked up at all (a name too long, a file standing as a folder
      // of the path, a folder that may not be searched): why, not "does not exist".
      add(apiText(API_ADD_CANNOT_READ_BECAUSE, "File %ls cannot be read: %ls.",
                  {quoted(input), systemErrorText(lookError)}));
    } else {
      add(apiText(API_ADD_NOT_EXIST, "File %ls does not exist.", {quoted(input)}));
    }
    return false;
  }
  if (!output.empty()) {
    std::string outDir = File::getDirectory(output);
    TRACE("outDir=%s", outDir.c_str());
    if (!outDir.empty() && !File::isDirectory(outDir)) {
      add(apiText(API_ADD_NO_DIRECTORY, "Directory %ls does not exist.", {quoted(outDir)}));
      return false;
    }
    // The job would replace its own input.
    if (platform::sameFile(input, output)) {
      add(apiText(API_ADD_OUTPUT_IS_INPUT, "Output file %ls is the input file: choose another output.",
                  {quoted(output)}));
      return false;
    }
    // Two files of one queue written to one place: the later would replace
    // the earlier's result, or the input of another file.
    if (output.back() != '/') {
      for (int i = 0; i < files_.count(); ++i) {
        const CallFile* queued = files_[i];
        if (queued == nullptr) continue;
        const std::string& other = queued->outputFilepath;
        if (platform::samePlace(output, queued->inputFilepath) ||
            (!other.empty() && other.back() != '/' && platform::samePlace(output, other))) {
          add(apiText(API_ADD_OUTPUT_QUEUED, "Output file %ls is already named by another file of the queue: choose "
                                             "another output.",
                      {quoted(output)}));
          return false;
        }
      }
    }
    // A directory cannot be replaced by the output file (a name ending in
    // "/" names the folder the output goes into).
    if (output.back() != '/' && platform::isDirectory(output)) {
      add(apiText(API_ADD_OUTPUT_UNWRITABLE, "Output file %ls cannot be written: %ls.",
                  {quoted(output), systemErrorText(EISDIR)}));
      return false;
    }
  }
  auto entry = std::make_unique<CallFile>();
  entry->inputFilepath = input;
  entry->outputFilepath = output;
  entry->format = format;
  entry->keepPrintableShell = keepPrintableShell;
  entry->pdfSignIfPossible = pdfSignIfPossible;
  files_.add(std::move(entry));
  TRACE("return %s", "true");
  return true;
}

bool CallParams::addRecipient(const ByteVec& der) {
  TRACE_SCOPE("CallParams::addRecipient");
  X509Certificate certificate;
  if (!certificate.init(der, true)) return false;
  recipients_.push_back(std::move(certificate));
  return true;
}

int CallParams::findFile(const std::string& path) const {
  for (int i = 0; i < files_.count(); ++i)
    if (files_[i] != nullptr && files_[i]->inputFilepath == path) return i;
  return -1;
}

CallFile* CallParams::getCallData(const std::string& path) {
  TRACE_SCOPE("CallParams::getCallData");
  if (path.empty()) return nullptr;
  int found = findFile(path);
  if (found < 0) {
    if (!addFile(path, std::string(), std::string())) return nullptr;
    found = findFile(path);
  }
  return found < 0 ? nullptr : files_[found];
}

QvtAPIData* CallParams::getAPIData(const std::string& path) {
  CallFile* entry = getCallData(path);
  return entry != nullptr ? entry->getAPIData() : nullptr;
}

void CallParams::reset(bool filesOnly) {
  files_.removeAll();
  if (filesOnly) return;
  recipients_.clear();
  logPath.clear();
  logFile.clear();
  pin_.assign("");
  certIndex = -1;
  mainGUI = false;
  startExport = false;
  disableCloseAfterWork = false;
  disableResetAfterWork = false;
}

int32_t CallParams::outputCount() const {
  int32_t n = 0;
  for (int i = 0; i < files_.count(); ++i)
    if (!files_[i]->outputFilepath.empty()) ++n;
  return n;
}

int32_t CallParams::formatCount() const {
  int32_t n = 0;
  for (int i = 0; i < files_.count(); ++i)
    if (!files_[i]->format.empty()) ++n;
  return n;
}

std::string CallParams::defaultFormatName() const {
  int32_t code = -1;
  if (!QvtPob::getSignFormat(installationDir, productName, code)) return std::string();
  return signFormatName(code);
}

std::string CallParams::formatOf(int index) const {
  const std::string& own = files_.at(index).format;
  return own.empty() ? defaultFormatName() : own;
}

// ---- generators -----------------------------------------------------------------------

bool CallParams::generateExeCall(std::string& exe) {
  TRACE_SCOPE("CallParams::generateExeCall");
  std::string path;
  if (!installationDir.empty()) {
    path = installationDir + productName;
    if (!File::fileExist(path)) {
      add(apiText(API_CALL_MAIN_APP_MOVED,
                  "Main application %ls not found: the installation directory %ls has been moved or removed.",
                  {quoted(path), quoted(installationDir)}));
      return false;
    }
  } else {
    UniString value;
    if (!readRegistryString(UniString(productName), UniString(productName), value, kRegistryLocalMachine)) {
      add(apiText(API_CALL_REGISTRY_KEY, "Registry Key Error for %ls.", {productName}));
      return false;
    }
    installationDir = value.toString();
    if (!File::isDirectory(installationDir)) {
      add(apiText(API_CALL_APP_DIR_MISSING, "Application directory %ls not exist.", {quoted(installationDir)}));
      installationDir.clear();
      return false;
    }
    path = installationDir + productName;
    if (!File::fileExist(path)) {
      add(apiText(API_CALL_APP_FILE_MISSING, "File %ls not exist.", {quoted(path)}));
      return false;
    }
    installationDir = File::getDirectory(path) + "/";
  }
  TRACE("exe=%s", path.c_str());
  exe += path;
  return true;
}

bool CallParams::generateInputCall(std::string& part) const {
  if (files_.count() == 0) return true;
  part += "-in " + quoted(files_[0]->inputFilepath);
  if (files_.count() >= 2)
    part += " -add " + quotedList(1, files_.count(), [&](int i) { return files_[i]->inputFilepath; });
  return true;
}

bool CallParams::generateOutputCall(std::string& part) const {
  if (outputCount() == 0) return false;
  auto out = [&](int i) {
    const std::string& path = files_[i]->outputFilepath;
    return path.empty() ? std::string("<empty>") : path;
  };
  part += "-out " + quoted(out(0));
  if (files_.count() >= 2) part += " -addOut " + quotedList(1, files_.count(), out);
  return true;
}

bool CallParams::generateFormatCall(std::string& part) const {
  TRACE_SCOPE("CallParams::generateFormatCall");
  if (formatCount() == 0) return false;
  std::string defaultName = defaultFormatName();
  // Without a default the named formats still go: left out, the main
  // application would write its own default under the name asked for.
  int n = files_.count();
  bool allNamed = true;
  for (int i = 0; i < n; ++i) allNamed = allNamed && !files_[i]->format.empty();
  if (defaultName.empty() && !allNamed) {
    TRACE("no default format");
    return false;
  }
  auto format = [&](int i) { return files_[i]->format.empty() ? defaultName : files_[i]->format; };
  auto yesNo = [](bool flag) { return std::string(flag ? "yes" : "no"); };
  std::string text = "-saveAs " + format(0);
  if (n >= 2) text += " -addSaveAs " + quotedList(1, n, format);
  text += " -keepPrintableShell " + yesNo(files_[0]->keepPrintableShell);
  if (n >= 2)
    text += " -addKeepPrintableShell " + quotedList(1, n, [&](int i) { return yesNo(files_[i]->keepPrintableShell); });
  text += " -pdfSignIfPossible " + yesNo(files_[0]->pdfSignIfPossible);
  if (n >= 2)
    text += " -addPdfSignIfPossible " + quotedList(1, n, [&](int i) { return yesNo(files_[i]->pdfSignIfPossible); });
  part += text;
  return true;
}

bool CallParams::generateRecipientsCall(std::string& part) const {
  if (recipients_.empty()) return false;
  std::string text = "-addCerts \"";
  for (const X509Certificate& recipient : recipients_) {
    ByteVec der;
    recipient.certificateTree.node().getData(der);
    ByteVec base64;
    Base64::encodeBASE64In(der, &base64);
    static const char kHex[] = "0123456789ABCDEF";
    for (uchar b : base64) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
      text += ' ';
    }
    text += '|';
  }
  text.back() = '"';
  part += text;
  return true;
}

bool CallParams::generateParamCall(std::string& part) const {
  std::string text;
  auto flag = [&](const char* name) {
    if (!text.empty()) text += ' ';
    text += name;
  };
  if (!mainGUI) text += "-disableMainGui";
  if (!dialogGUI) flag("-disableDialogGui");
  if (startExport) flag("-startExport");
  if (disableCloseAfterWork) flag("-disableCloseAfterWork");
  if (disableResetAfterWork) flag("-disableResetAfterWork");
  if (!logPath.empty()) text += " -logPath " + quoted(logPath);
  if (!logFile.empty()) text += " -logFile " + quoted(logFile);
  if (!verificationDocuDir.empty()) text += " -verificationDocuDir " + quoted(verificationDocuDir);
  if (silent) text += " -silent";
  part += text;
  return true;
}

bool CallParams::generateSecretCall(std::string& part) {
  if (pin_.empty()) return false;
  // The PIN in quotation marks, so that blanks in it stay in one word.
  part += "-pin \"";
  part += pin_.c_str();
  part += "\" -certIndex " + std::to_string(certIndex);
  return true;
}

bool CallParams::generateParamFile(const std::string& content, platform::UnnamedFile& file) const {
  TRACE_SCOPE("CallParams::generateParamFile");
  if (tempDir.empty()) return false;
  std::string base = tempDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!file.create(content, base)) {
    TRACE_ERROR("cannot write the parameter file (%s)", std::strerror(errno));
    return false;
  }
  return true;
}
