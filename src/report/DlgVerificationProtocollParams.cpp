/*
 * Turns the stored protocol path into a plain string, traces it and has the shell open it.
 */
#include "report/DlgVerificationProtocollParams.h"

#include "core/Trace.h"
#include "platform/UiToolkit.h"

void DlgVerificationProtocollParams::showClicked() {
  TRACE_SCOPE("DlgVerificationProtocollParams::showClicked");
  std::string path = logFilePath.toString();
  TRACE("Log.: %s", path.c_str());
  ui::shellOpen(path);
}
