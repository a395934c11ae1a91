#pragma once
// Switches tracing on from the Trace section of the module's ini file in the
// installation directory:
//
//   [Trace]
//   File=auto          ; "null", "auto" (<dir><module>_trace.wri) or a path
//   FileMode=a         ; as for fopen; "a" when missing
//   Options=all nohdr  ; the trace options; tracing stays off when empty
//
// Used once, by the start-up: setIniFile, getTraceFile (start-up fails on
// false), traceSetDirName, getTraceOptions.
#include <string>
#include <vector>

class TraceManager {
 public:
  // <directory><module name>.ini, or nothing when that file does not exist;
  // the directory carries its trailing separator.
  void setIniFile(const std::string& directory);
  // Opens the trace file the ini file names; false when it cannot be opened.
  bool getTraceFile(const std::string& directory);
  // Applies the options once a trace file is open; always true.
  bool getTraceOptions();

  const std::string& iniFile() const { return iniFile_; }
  const std::string& traceFile() const { return traceFile_; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::string iniFile_;
  std::vector<std::string> notes_;
  std::string traceFile_;
};
