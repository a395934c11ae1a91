#include "api/ProcessVerify.h"

#include <mutex>

#include "api/ApiDocumentation.h"
#include "api/ItemDialogAPIAdapter.h"
#include "api/QuorvantAPIContext.h"
#include "certstore/X509Manager.h"
#include "core/Trace.h"
#include "platform/DesktopUi.h"
#include "status/StatusTree.h"

namespace {

// The status tree is the process's: a documented verification has it to
// itself from its first line to its documentation.
std::mutex gDocumentedRun;

}  // namespace

bool ProcessVerify::processVerify() {
  TRACE_SCOPE("ProcessVerify::processVerify");
  // What the file brings serves this verification only, its
  // documentation and dialog included.
  SignedFileScope scope;
  std::unique_lock<std::mutex> documented(gDocumentedRun, std::defer_lock);
  if (!context_->verificationDocuDir.empty()) {
    documented.lock();
    // The documentation shows the lines of this verification only.
    StatusTree::getInstance()->getRoot()->clearTexts();
  }
  job_.verify = true;
  job_.sign = job_.signBinary = job_.exportData = false;
  record_.path.clear();
  record_.opened = record_.done = record_.hasSignatures = false;
  record_.currentData = nullptr;
  record_.currentCertItem = -1;
  record_.dataItemCount = record_.signatureCount = record_.currentDataCount = record_.currentCertCount = 0;
  reader_.reset();
  bool result = false;
  if (context_->fileCount() != 1) {
    TRACE("Verify %d Files != 1", context_->fileCount());
  } else {
    record_.path = context_->file(0).inputFilepath;
    reader_ = std::make_unique<QvtAPIData>(record_.path, false);
    if (!reader_->parse()) {
      TRACE("Parse File %s failed", record_.path.c_str());
    } else {
      record_.opened = true;
      record_.dataItemCount = reader_->itemCount();
      TRACE("Verify %d DataBags", record_.dataItemCount);
      // A file without any data item holds nothing that was signed.
      bool allPassed = reader_->itemCount() > 0;
      if (!allPassed) TRACE("Daten sind nicht signiert.");
      for (int i = 0; i < reader_->itemCount() && allPassed; ++i) {
        ApiDataItem* data = reader_->item(i);
        record_.currentDataCount = i;
        record_.currentData = data;
        record_.signatureCount = data->getCertItemCount();
        record_.hasSignatures = record_.signatureCount > 0;
        if (!record_.hasSignatures) {
          TRACE("Daten sind nicht signiert.");
          allPassed = false;
          break;
        }
        if (data->verify()) continue;
        allPassed = false;
        bool found = false;
        for (int k = 0; k < data->getCertItemCount(); ++k) {
          record_.currentCertCount = k;
          record_.currentCertItem = k;
          if (!data->getSignatureResult(k)) {
            const X509Certificate* certificate = data->getCertificate(k);
            TRACE("Signatur %d (%s) fehlerhaft.", k,
                  certificate != nullptr ? certificate->getSubjectLabel("2 5 4 3").c_str() : "");
            found = true;
            break;
          }
        }
        if (!found) TRACE("Daten k\xc3\xb6nnen nicht erfolgreich verifiziert werden.");
      }
      if (allPassed) {
        record_.done = true;
        result = true;
      }
    }
  }
  int32_t extra = 0;
  int32_t code = record_.genReturnCode(job_);
  int32_t operationCode = record_.setReturnCode(code, context_, &extra);
  QvtCall* call = context_->createCallVerify();
  call->lendResult(&record_);
  call->setExtraValue(extra);
  call->generateStatus(operationCode);
  if (operationCode != 0) context_->add(call->message().text());
  // The documentation of what was read, valid or not, into the folder the
  // caller named.
  if (record_.opened && !context_->verificationDocuDir.empty() &&
      !writeVerificationDocumentation(*context_, *reader_, context_->verificationDocuDir))
    TRACE("documentation not complete in %s", context_->verificationDocuDir.c_str());
  // The result dialog, when the caller lets the library show windows.
  if (context_->mainGUI && record_.hasSignatures) {
    // On a desktop the dialog is a real window; without one it stays headless.
    ui::useDesktop();
    showVerificationResult(*reader_, nullptr);
  }
  TRACE("ReturnCode: %d", operationCode);
  return result;
}
