#pragma once
// The entry point of the certificate details dialog.
#include "certstore/CertStatusProof.h"
#include "platform/UiToolkit.h"
#include "x509/X509Certificate.h"

class DlgCertViewWex {
 public:
  // True only when the dialog was shown and closed with its Close button.
  // The status is overwritten when the dialog evaluates the certificate.
  bool showCertDialog(ui::Handle parent, const X509Certificate& cert, CertVerifyStatus& status, TimeItem time);
  // The time item is made from the status (its time, a signing time or now).
  bool showCertDialogForStatus(ui::Handle parent, const X509Certificate& cert, CertVerifyStatus& status);
};

// The time item a status record was judged at.
TimeItem timeItemOfStatus(const CertVerifyStatus& status);
// The path holds beyond the validity periods: it ends in a trust anchor and
// path validation found nothing against it.
bool validityHolds(const CertVerifyStatus& status);
// The path itself holds: as validityHolds, but a revocation after a claimed
// signing time (the signer's verdict, not its path) is left aside.
bool pathHolds(const CertVerifyStatus& status);
