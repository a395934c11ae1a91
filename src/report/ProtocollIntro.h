#pragma once
// The introduction lines of a verification protocol: opened and verified
// files, time and verdict, and the results of the document signature, the
// local certificate check and the online check.
#include <cstdint>

#include "report/DlgVerificationProtocollParams.h"
#include "report/ProtocollResult.h"
#include "status/StatusTree.h"

// The text of one group (mode 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100) or
// of all groups (mode -1).
UniString getIntroText(const ProtocollResult& result, int32_t mode);

// Fills the protocol result dialog's flags and texts from the result; the
// folder shown is the directory part of params.logFilePath, which the
// protocol creation has set.
void fillDialogParams(const ProtocollResult& result, DlgVerificationProtocollParams& params);

UniString getIntroLabel(int32_t mode);
UniString getResultIntroLabel(int32_t mode);
UniString getShellIntroLabel(int32_t mode);

class ProtocollIntro : public TreePrinter {
 public:
  explicit ProtocollIntro(const ProtocollResult& result);
};

class ProtocollResultIntro : public TreePrinter {
 public:
  explicit ProtocollResultIntro(const ProtocollResult& result);
};

class ShellProtocollIntro : public TreePrinter {
 public:
  explicit ShellProtocollIntro(const ProtocollResult& result);
};
