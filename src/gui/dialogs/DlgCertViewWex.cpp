#include "gui/dialogs/DlgCertViewWex.h"

#include "certstore/X509Manager.h"
#include "core/Trace.h"

TimeItem timeItemOfStatus(const CertVerifyStatus& status) {
  TimeItem time;
  if (status.evaluated) {
    if (status.signTime)
      time.setFile(status.timeToCheckAgainst);
    else
      time.setTime(status.timeToCheckAgainst);
  }
  return time;
}

bool validityHolds(const CertVerifyStatus& status) {
  return status.validityStatusHD && status.trusted && status.reasons.empty();
}

bool DlgCertViewWex::showCertDialogForStatus(ui::Handle parent, const X509Certificate& cert,
                                             CertVerifyStatus& status) {
  return showCertDialog(parent, cert, status, timeItemOfStatus(status));
}

bool DlgCertViewWex::showCertDialog(ui::Handle parent, const X509Certificate& cert, CertVerifyStatus& status,
                                    TimeItem time) {
  TRACE_SCOPE("DlgCertViewWex::showCertDialog");
  TRACE("Parent %lx Cert %s", static_cast<unsigned long>(parent), cert.getSubjectLabel("2 5 4 3").c_str());
  (void)status;
  (void)time;
  bool result = false;
  if (!cert.valid) {
    TRACE("Cert INVALID");
  } else {
    // The details dialog itself comes with its field reader and status boxes.
    TRACE("!dlg.init");
  }
  X509Manager::getInstance()->setCompareMode(2);
  TRACE("Set Manager comapreMode Bytes");
  TRACE("return = %s", result ? "true" : "false");
  return result;
}
