#include "core/TraceManager.h"

#include "core/File.h"
#include "core/IniDictionary.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"

namespace {

constexpr const char* kSection = "Trace";

bool equalNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

std::string moduleName() {
  ModuleInfo* info = ModuleInfo::instance();
  return info != nullptr ? info->getModuleName() : std::string();
}

}  // namespace

void TraceManager::setIniFile(const std::string& directory) {
  TRACE_SCOPE("TraceManager::setIniFile");
  notes_.push_back("programPath=" + directory);
  iniFile_ = directory + moduleName() + ".ini";
  TRACE_LINE();
  if (!File::fileExist(iniFile_)) {
    notes_.push_back("can't open iniFile:" + iniFile_);
    iniFile_.clear();
  }
}

bool TraceManager::getTraceFile(const std::string& directory) {
  TRACE_SCOPE("TraceManager::getTraceFile");
  if (iniFile_.empty()) {
    notes_.push_back("no .ini file");
    return true;
  }
  IniDictionary dictionary(iniFile_.c_str());
  std::string mode = dictionary.get(kSection, "FileMode", nullptr);
  std::string file = dictionary.get(kSection, "File", nullptr);
  if (file.empty() || equalNoCase(file, "null")) {
    notes_.push_back("no trace file");
    return true;
  }
  std::string name = equalNoCase(file, "auto") ? directory + moduleName() + "_trace.wri" : file;
  if (mode.empty()) mode = "a";
  std::string errorText;
  TRACE_LINE();
  if (setTraceFile(name.c_str(), mode.c_str(), &errorText) == -1) {
    TRACE_ERROR("setTraceFile(%s) failed, errMsg=%s, fnam=%s", name.c_str(), errorText.c_str(), file.c_str());
    return false;
  }
  traceFile_ = name;
  notes_.push_back("iniFile=" + iniFile_);
  notes_.push_back("traceFile=" + traceFile_);
  return true;
}

bool TraceManager::getTraceOptions() {
  TRACE_SCOPE("TraceManager::getTraceOptions");
  if (iniFile_.empty() || traceFile_.empty()) return true;
  IniDictionary dictionary(iniFile_.c_str());
  std::string options = dictionary.get(kSection, "Options", nullptr);
  if (options.empty()) {
    notes_.push_back("no trace options");
    return true;
  }
  traceSetOptions(options.c_str());
  notes_.push_back("setting trace options:" + options);
  for (const std::string& note : notes_) TRACE("%s", note.c_str());
  return true;
}
