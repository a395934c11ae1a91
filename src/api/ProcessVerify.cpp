#include "api/ProcessVerify.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "api/ApiDocumentation.h"
#include "api/ApiTexts.h"
#include "api/ItemDialogAPIAdapter.h"
#include "api/QuorvantAPIContext.h"
#include "certstore/X509Manager.h"
#include "container/QvtData.h"
#include "core/File.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/EnumStringMap.h"
#include "messages/SystemErrorText.h"
#include "messages/Vxb2StrMap.h"
#include "net/OnlineChecksBound.h"
#include "platform/DesktopUi.h"
#include "platform/FileSystem.h"
#include "status/StatusTree.h"

namespace {

// The status tree is the process's: a verification has it to itself from
// its first line to its documentation, so no other thread's lines reach a
// documented run.
std::mutex gVerificationRun;

// Why no documentation can be written into the folder (made when missing);
// empty when it can.
std::string documentationFolderProblem(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return systemErrorText(error.value());
  std::string probe = File::appendSeperator(folder) + ".quorvant.XXXXXX";
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return systemErrorText(errno);
  close(fd);
  unlink(name.data());
  return std::string();
}

void addFolderProblem(QuorvantAPIContext* context, const std::string& folder, const std::string& problem) {
  TRACE_SCOPE("addFolderProblem");
  context->add(utf16ToUtf8(wformat(getVxbMsgText(API_DOCU_DIR_NOT_WRITABLE).c_str(), utf8ToUtf16(folder).c_str(),
                                   utf8ToUtf16(problem).c_str())));
  TRACE_ERROR("documentation folder %s: %s", folder.c_str(), problem.c_str());
}

}  // namespace

bool acceptDocumentationFolder(QuorvantAPIContext* context, const char* folder) {
  const std::string asked = folder != nullptr ? folder : "";
  if (!asked.empty() && context->verificationDocuDir == asked) return true;
  addFolderProblem(context, asked,
                   asked.empty() ? catalogTextOr(getVxbMsgText(API_DOCU_DIR_NONE), "no folder is named")
                                 : catalogTextOr(getVxbMsgText(API_DOCU_DIR_NAME),
                                                 "the name holds a quote, a bar or a control character"));
  return false;
}

bool ProcessVerify::processVerify() {
  TRACE_SCOPE("ProcessVerify::processVerify");
  std::unique_lock<std::mutex> run(gVerificationRun);
  // What the file brings serves this verification only, its
  // documentation and dialog included.
  SignedFileScope scope;
  // A caller that reads progress handed down a descriptor for it.
  ProgressLineHandler progressLines(ProgressLineHandler::inheritedDescriptor());
  std::optional<ProgressScope> progress;
  if (ProgressLineHandler::inheritedDescriptor() >= 0) progress.emplace(ProgressInfo(nullptr, &progressLines));
  bool documented = !context_->verificationDocuDir.empty();
  // A documentation that cannot be written fails the call before any work.
  if (documented) {
    std::string problem = documentationFolderProblem(context_->verificationDocuDir);
    if (!problem.empty()) {
      addFolderProblem(context_, context_->verificationDocuDir, problem);
      return false;
    }
  }
  // The documentation shows the lines of this verification only.
  if (documented) StatusTree::getInstance()->getRoot()->clearTexts();
  // The online checks of a documented run (CRL downloads, OCSP) share one bound.
  std::optional<OnlineChecksBound> bound;
  if (documented) bound.emplace(onlineChecksBoundMs());
  // Per item and signer: the CRL downloads that gave no CRL.
  std::vector<std::vector<std::string>> crlFailures;
  job_.verify = true;
  job_.sign = job_.signBinary = job_.exportData = false;
  record_.path.clear();
  record_.opened = record_.done = record_.hasSignatures = false;
  record_.currentData = nullptr;
  record_.currentCertItem = -1;
  record_.dataItemCount = record_.signatureCount = record_.currentDataCount = record_.currentCertCount = 0;
  reader_.reset();
  bool result = false;
  // The verdict lines: every signer verified, from the items' records
  // (rendered after the documentation, which adds its online answers).
  // An item of a container of several, not a PDF revision.
  auto isContainerItem = [&](int i) {
    ApiDataItem* data = reader_->item(i);
    const QvtData* own = data != nullptr ? data->containerItem() : nullptr;
    return reader_->itemCount() > 1 && own != nullptr && !own->isPDF() && !data->isUnsignedAddition();
  };
  // Why item i holds no signature; among the items of a container, the
  // unsigned one is named.
  auto unsignedItemReason = [&](int i) {
    ApiDataItem* data = reader_->item(i);
    if (!isContainerItem(i)) return data->unsignedReason();
    const QvtData* own = data->containerItem();
    const std::string name = own->dataName.empty() ? own->signedItemFilename : own->dataName;
    return apiText(API_ITEM_NO_SIGNATURE, "item %ls (%ls) carries no signature",
                   {std::to_string(i + 1), quotedText(name)});
  };
  struct VerdictLine {
    int item = -1;
    int signer = -1;
    int number = 0;
    std::string text;
  };
  std::vector<VerdictLine> verdictLines;
  bool locallyOnly = false;
  // A revocation after a claimed signing time stays verified locally only.
  bool claimRevoked = false;
  // An algorithm the library does not implement: the file is not judged.
  bool unsupported = false;
  // A file read whose form the library does not take (encrypted, PEM).
  bool formUnsupported = false;
  int signerNumber = 0;
  if (context_->fileCount() != 1) {
    TRACE("Verify %d Files != 1", context_->fileCount());
  } else {
    record_.path = context_->file(0).inputFilepath;
    reader_ = std::make_unique<QvtAPIData>(record_.path, false);
    // Only the documentation reads the bytes of a file in no signed form.
    reader_->setPlainItemsKeepBytes(documented);
    // A CRL file's bytes are held once, by its CRL.
    reader_->setCrlItemsShareBytes(true);
    if (!reader_->parse()) {
      TRACE("Parse File %s failed", record_.path.c_str());
      if (!reader_->failureReason().empty()) verdictLines.push_back({-1, -1, 0, reader_->failureReason()});
      formUnsupported = reader_->formNotSupported();
    } else {
      record_.opened = true;
      // The CRLs of the paths' distribution points count in the verification as handed ones.
      if (documented) crlFailures = downloadPathCrls(*context_, *reader_);
      record_.dataItemCount = reader_->itemCount();
      TRACE("Verify %d DataBags", record_.dataItemCount);
      // A file without any data item holds nothing that was signed.
      bool allPassed = reader_->itemCount() > 0;
      if (!allPassed) TRACE("Daten sind nicht signiert.");
      if (!allPassed && !reader_->failureReason().empty()) verdictLines.push_back({-1, -1, 0, reader_->failureReason()});
      int stoppedAt = reader_->itemCount();
      for (int i = 0; i < reader_->itemCount() && allPassed; ++i) {
        stoppedAt = i;
        ApiDataItem* data = reader_->item(i);
        record_.currentDataCount = i;
        record_.currentData = data;
        record_.signatureCount = data->getCertItemCount();
        record_.hasSignatures = record_.signatureCount > 0;
        if (!record_.hasSignatures) {
          TRACE("Daten sind nicht signiert.");
          verdictLines.push_back({-1, -1, 0, unsignedItemReason(i)});
          allPassed = false;
          break;
        }
        bool verified = data->verify();
        for (int k = 0; k < data->getCertItemCount(); ++k) {
          verdictLines.push_back({i, k, ++signerNumber, {}});
          if (data->signerOutcome(k) != 0) locallyOnly = true;
          if (data->revokedAfterClaimedTime(k)) claimRevoked = true;
          if (!data->unsupportedAlgorithm(k).empty()) unsupported = true;
        }
        if (verified) continue;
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
      // The signers of the items after the one that failed are named too
      // (a signed PDF revision followed by unsigned additions).
      for (int i = stoppedAt + 1; !allPassed && i < reader_->itemCount(); ++i) {
        ApiDataItem* data = reader_->item(i);
        if (data->getCertItemCount() == 0) {
          if (isContainerItem(i)) verdictLines.push_back({-1, -1, 0, unsignedItemReason(i)});
          continue;
        }
        data->verify();
        for (int k = 0; k < data->getCertItemCount(); ++k) verdictLines.push_back({i, k, ++signerNumber, {}});
      }
    }
  }
  // The documentation of what was read, valid or not, into the folder the
  // caller named. What it states is the verdict: a revocation it found
  // makes the file not valid; without a good online check the file is
  // verified locally only.
  // 0 verified, 1 not valid, 2 verified locally only.
  int32_t outcome = !result ? 1 : locallyOnly ? 2 : 0;
  std::vector<std::vector<SignerOnlineLine>> signerOnline;
  bool documentationFailed = false;
  if (record_.opened && documented) {
    int32_t documentedVerdict = 0;
    std::string onlineReason;
    // The folder may be one others write into: a link planted under a name
    // the documentation writes is refused, never followed.
    platform::NoFollowFolder noFollow(context_->verificationDocuDir);
    if (!writeVerificationDocumentation(*context_, *reader_, context_->verificationDocuDir, documentedVerdict,
                                        onlineReason, &signerOnline))
      TRACE("documentation not complete in %s", context_->verificationDocuDir.c_str());
    // A file of the documentation that was not written fails the run, as a
    // folder that cannot be written does; the verdict lines stay.
    int writeError = 0;
    const std::string failedWrite = noFollow.failed(writeError);
    std::string problem;
    if (!noFollow.refused().empty())
      problem = catalogTextOr(getVxbMsgText(API_DOCU_LINK_REFUSED),
                              "%ls is a symbolic link, refused: the documentation is never written through a link",
                              quotedText(noFollow.refused()));
    else if (!failedWrite.empty())
      problem = quotedText(failedWrite) + ": " + systemErrorText(writeError);
    if (!problem.empty()) {
      addFolderProblem(context_, context_->verificationDocuDir, problem);
      documentationFailed = true;
    }
    TRACE("documented verdict %d", documentedVerdict);
    if (result && documentedVerdict == 1) {
      TRACE("Dokumentation: nicht g\xc3\xbcltig.");
      result = false;
      record_.done = false;
      record_.hasSignatures = true;
      outcome = 1;
      // What the online checks found is what makes the file not valid.
      if (!onlineReason.empty()) verdictLines.push_back({-1, -1, 0, onlineReason});
    } else if (result && documentedVerdict == 0 && !claimRevoked) {
      // A revocation after a claimed signing time stays verified locally only.
      // Verified only where every signer has a good answer: its CRLs' or its online ones.
      bool answered = true;
      for (const VerdictLine& line : verdictLines) {
        if (line.signer < 0) continue;
        size_t item = static_cast<size_t>(line.item), signer = static_cast<size_t>(line.signer);
        bool online = item < signerOnline.size() && signer < signerOnline[item].size() &&
                      signerOnline[item][signer].outcome == 0;
        if (reader_->item(line.item)->signerOutcome(line.signer) != 0 && !online) answered = false;
      }
      if (answered) outcome = 0;
    }
  }
  // Data named for a detached signature that the file did not read.
  if (reader_ != nullptr && !reader_->unusedDataNote().empty()) verdictLines.push_back({-1, -1, 0, reader_->unusedDataNote()});
  if (unsupported || documentationFailed) {
    // An error of the file, as one that cannot be read.
    TRACE(unsupported ? "algorithm not supported" : "documentation not written");
    result = false;
    record_.opened = false;
    record_.done = false;
    outcome = 1;
  }
  TRACE("outcome %d", outcome);
  int32_t extra = 0;
  int32_t code = record_.genReturnCode(job_);
  int32_t operationCode = record_.setReturnCode(code, context_, &extra);
  if (result && documented) extra = outcome;
  QvtCall* call = context_->createCallVerify();
  call->lendResult(&record_);
  call->setExtraValue(extra);
  call->generateStatus(operationCode);
  // A documentation not written is told by its own line, as a folder that
  // cannot be written is: the file itself was read. So was a file that uses
  // an algorithm not supported: its error says that, its status stays an
  // error's.
  if (unsupported && context_->fileCount() == 1) {
    CallFile& file = context_->file(0);
    file.statusMsg = apiText(API_FILE_NOT_SUPPORTED, "Verify file %ls error. It uses an algorithm that is not supported.",
                             {quotedText(file.inputFilepath)});
    context_->add(apiText(API_OP_NOT_SUPPORTED, "Verify file error: the file uses an algorithm that is not supported."));
  } else if (formUnsupported && context_->fileCount() == 1) {
    CallFile& file = context_->file(0);
    file.statusMsg = apiText(API_FILE_FORM_NOT_SUPPORTED, "Verify file %ls error. Its form is not supported.",
                             {quotedText(file.inputFilepath)});
    context_->add(apiText(API_OP_FORM_NOT_SUPPORTED, "Verify file error: the file is in a form that is not supported."));
  } else if (operationCode != 0 && !documentationFailed) {
    context_->add(call->message().text());
  }
  else if (outcome == 2)
    context_->add(catalogTextOr(getVxbMsgText(VXB_VERDICT_LOCALLY_ONLY_LINE), "Verified locally only."));
  // The generic text is followed by the verdict of every signer, with its
  // online answer when the documentation made one.
  std::string verdictText;
  for (const VerdictLine& line : verdictLines) {
    if (line.signer < 0) {
      verdictText += "\n" + line.text;
      continue;
    }
    SignerOnlineLine online;
    size_t item = static_cast<size_t>(line.item), signer = static_cast<size_t>(line.signer);
    if (item < signerOnline.size() && signer < signerOnline[item].size()) online = signerOnline[item][signer];
    if (item < crlFailures.size() && signer < crlFailures[item].size() && !crlFailures[item][signer].empty())
      online.text += (online.text.empty() ? "" : "; ") + crlFailures[item][signer];
    // A path certificate the online answers revoke is a finding of the
    // signer's path, as a CRL's revocation is.
    QvtData* data = reader_->item(line.item)->containerItem();
    if (QvtCertItem* entry = data != nullptr ? data->getCertItem(line.signer) : nullptr)
      for (const CertVerifyReason& finding : online.pathFindings)
        if (std::find(entry->path.reasons.begin(), entry->path.reasons.end(), finding) == entry->path.reasons.end()) {
          entry->path.reasons.push_back(finding);
          entry->path.pathValid = false;
        }
    verdictText += "\n" + reader_->item(line.item)->signerVerdict(line.signer, line.number, online.text, online.outcome,
                                                                              online.revocation);
  }
  if (!verdictText.empty()) context_->add(verdictText);
  // What the online checks made of each signer goes into its verdict record,
  // which the result dialog shows.
  for (size_t item = 0; reader_ != nullptr && item < signerOnline.size(); ++item) {
    QvtData* data = reader_->item(static_cast<int>(item))->containerItem();
    for (size_t signer = 0; data != nullptr && signer < signerOnline[item].size(); ++signer)
      if (QvtCertItem* entry = data->getCertItem(static_cast<int>(signer)))
        entry->path.online = signerOnline[item][signer].revokedAfterClaim ? 3 : signerOnline[item][signer].outcome;
  }
  bound.reset();
  run.unlock();
  // The result dialog, when the caller lets the library show windows; for a
  // signed PDF with unsigned additions it shows the signed revisions.
  const bool signedRevisions =
      reader_ != nullptr && reader_->itemCount() > 0 && reader_->item(0)->isUnsignedAddition() && signerNumber > 0;
  if (context_->mainGUI && (record_.hasSignatures || signedRevisions)) {
    // On a desktop the dialog is a real window; without one it stays headless.
    ui::useDesktop();
    showVerificationResult(*reader_, nullptr, context_->verificationDocuDir);
  }
  TRACE("ReturnCode: %d", operationCode);
  return result;
}
