// Runs each input as a script with the product's operators, below a small
// folder of its own for fileExists; the interpreter's bounds keep every run
// short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "container/QvtScriptOperators.h"
#include "container/script/PostScript.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

const std::string& scriptFolder() {
  static const std::string folder = [] {
    std::string dir;
    if (!platform::createTempDirectory(platform::temporaryDirectory(), "qvscriptfuzz", dir)) return std::string();
    platform::makeDirectory(dir + "/sub");
    if (FILE* f = std::fopen((dir + "/sub/a.ps").c_str(), "w")) std::fclose(f);
    return dir;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  TRACE_SCOPE("ScriptInterpreterFuzz");
  std::string text(reinterpret_cast<const char*>(data), size);
  PostScript ps;
  if (registerQvtOperators(&ps) != 0) return 0;
  ps.setFileRoot(scriptFolder());
  ps.setStepLimit(20000);
  if (ps.pushSource(text.c_str()) != 0) return 0;
  if (size > 0 && data[0] == 'M') {
    int eof = 0, matched = 0;
    while (ps.interpret("stop", &eof, &matched) == 0 && matched != 0) {
    }
  } else {
    ps.interpret();
  }
  traceClearError();
  return 0;
}
