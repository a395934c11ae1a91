/*
 * Opens the details dialog for one certificate and provides the checks that reduce a verification
 * status to yes or no. showCertDialogForStatus takes the time from the status and passes on to
 * showCertDialog, which does the work.
 */
#include "gui/dialogs/DlgCertViewWex.h"

#include "certstore/X509Manager.h"
#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/MfcUICertDialog.h"

TimeItem timeItemOfStatus(const CertVerifyStatus& status) {
  TimeItem time;
  // A status not yet evaluated holds no usable time, so a default TimeItem is returned.
  if (status.evaluated) {
    if (status.signTime)
      time.setFile(status.timeToCheckAgainst);
    else
      time.setTime(status.timeToCheckAgainst);
  }
  return time;
}

// Stricter than pathHolds: a trusted, valid status whose only reason is kReasonRevokedAfterClaim
// fails here and passes there.
bool validityHolds(const CertVerifyStatus& status) {
  return status.validityStatusHD && status.trusted && status.reasons.empty();
}

bool pathHolds(const CertVerifyStatus& status) {
  if (!status.validityStatusHD || !status.trusted) return false;
  for (const CertVerifyReason& reason : status.reasons)
    if (reason.code != kReasonRevokedAfterClaim) return false;
  return true;
}

bool DlgCertViewWex::showCertDialogForStatus(ui::Handle parent, const X509Certificate& cert,
                                             CertVerifyStatus& status) {
  return showCertDialog(parent, cert, status, timeItemOfStatus(status));
}

bool DlgCertViewWex::showCertDialog(ui::Handle parent, const X509Certificate& cert, CertVerifyStatus& status,
                                    TimeItem time) {
  TRACE_SCOPE("DlgCertViewWex::showCertDialog");
  TRACE("Parent %lx Cert %s", static_cast<unsigned long>(parent), cert.getSubjectLabel("2 5 4 3").c_str());
  bool result = false;
  if (!cert.valid) {
    TRACE("Cert INVALID");
  } else {
    MfcUICertDialog dialog;
    dialog.setIcon(DlgIconSet::getInstance()->getDialogIcon());
    Stopwatch watch;
    if (!dialog.init(cert, status, time, 36.0)) {
      TRACE("!dlg.init");
    } else {
      TRACE("Dlg init time (%u)", static_cast<unsigned>(watch.elapsedMs()));
      result = dialog.DoModal();
      if (!result) TRACE("!dlg.DoModal");
    }
  }
  // Runs after a refused certificate or a failed init too, so the shared manager is in mode 2
  // after every normal return.
  X509Manager::getInstance()->setCompareMode(2);
  TRACE("Set Manager comapreMode Bytes");
  TRACE("return = %s", result ? "true" : "false");
  return result;
}
