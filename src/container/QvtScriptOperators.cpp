/*
 * Passes registerQvtOperators to smPostscript as the setup step of a script run, so that a script
 * can call the product's operator names.
 */
#include "container/QvtScriptOperators.h"

#include "container/script/PostScript.h"

namespace {

int succeed(PostScript*) { return 0; }
int fail(PostScript*) { return -1; }

}  // namespace

int registerQvtOperators(PostScript* interpreter) {
  TRACE_SCOPE("registerQvtOperators");
  TRACE("%s", "");
  TRACE_LINE();
  if (psRegisterFileOperators(interpreter) == -1) return -1;
  struct Named {
    const char* name;
    OperatorFunction function;
  };
  static const Named kOperators[] = {
      {"qvtLogicMakeVirtualPdf", succeed},
      {"qvtLogicVerify", succeed},
      {"matrixCode2File", fail},
      {"file2MatrixCode", fail},
  };
  // The first insert that fails ends the registration with -1; names inserted before it are not
  // taken out again.
  for (const Named& op : kOperators) {
    TRACE_LINE();
    if (interpreter->userDictionary().insert(op.name, interpreter->newOperator(op.function)) == -1) return -1;
  }
  return 0;
}

int runQvtScript(const std::string& path) {
  TRACE_SCOPE("runQvtScript");
  return smPostscript(path.c_str(), registerQvtOperators);
}
