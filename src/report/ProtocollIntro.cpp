/*
 * Turns a ProtocollResult into the localized lines of the protocol's introduction. getIntroText
 * builds the text of a group, and printGroups writes one line per group into the printer's node,
 * with the group number as the line's status, and ends them with a separator. The three printer
 * classes differ only in node name and choice of groups. The document writer later picks these
 * lines again by node, section and status, so group numbers, node names and the closing separator
 * form a contract with it. fillDialogParams gives the same result to the dialog, and both paths
 * share the helpers that choose the failure reason.
 */
#include "report/ProtocollIntro.h"

#include "asn1/Time.h"
#include "core/File.h"
#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"

namespace {

std::u16string vxb(int32_t id) { return getVxbMsgText(id); }

// The catalog text itself is the format string and the value its one argument, so only ids whose
// text takes a single string belong here.
std::u16string formatted(int32_t id, const UniString& value) {
  std::u16string format = vxb(id);
  std::u16string arg = value.wstr();
  return wformat(format.c_str(), arg.c_str());
}

std::u16string displayTime(const UniString& asn1Time) {
  return UString(Time::asn1Time2guiTime(asn1Time.toString()));
}

// The first failure of the online check, tested in the order failed,
// unverified responder, revoked, unknown; kVxbMsgIdNone when none holds.
int32_t onlineReasonKey(const ProtocollResult& r) {
  // Several tests can hold at once, so their order decides the text. A record left at its defaults
  // has neither certGood nor responseSuccessful and has responderUnverified set: it counts as
  // failed and as unverified, and is reported as failed.
  if (r.hasFailedCertificates()) return VXB_VLOG_CERTONLINESTATUS_FAILED;
  if (r.hasUnverifiedCertificates()) return VXB_VLOG_CERTONLINESTATUS_UNVERIFIEDCERT;
  if (r.hasRevocedCertificates()) return VXB_VLOG_CERTONLINESTATUS_REVOCEDCERT;
  if (r.hasUnknownCertificates()) return VXB_VLOG_CERTONLINESTATUS_UNKNOWNCERT;
  return kVxbMsgIdNone;
}

// A blank and the reason's text; nothing when no reason holds.
std::u16string blankAndReason(const ProtocollResult& r) {
  int32_t key = onlineReasonKey(r);
  return key == kVxbMsgIdNone ? std::u16string() : u" " + vxb(key);
}

// Group 0x40's reason when the online check did not verify everything.
std::u16string onlineReason(const ProtocollResult& r) {
  std::u16string text;
  if (!r.hasRevocedCertificates() && !r.hasUnknownCertificates() && !r.hasUnverifiedCertificates())
    text += vxb(VXB_VLOG_CERTONLINESTATUS_FAILED);
  return text + blankAndReason(r);
}

// The flags are read from strongest to weakest: dataModified counts only for a signed item that
// did not verify. Signed, not verified and not modified gives the general failure text, not the
// one for a changed document.
int32_t documentStateKey(const ProtocollResult& r) {
  if (r.dataVerified) return VXB_VLOG_FILESIGN_OK;
  if (!r.dataSigned) return VXB_VERIFY_NOTSIGNED;
  return r.dataModified ? VXB_VLOG_FILESIGN_FAILED : VXB_VLOG_STATUS_FAILED;
}

UniString labelOf(int32_t id) { return UniString(vxb(id)); }

// The folder that holds the protocol file; a file directly below the root
// lies in "/", not in an empty folder.
std::string protocolDirectory(const std::string& path) {
  std::string directory = File::getDirectory(path);
  // rfind with position 0 tests only the start of the prepared path, so a relative name without a
  // folder keeps its empty directory.
  if (directory.empty() && File::preparePath(path).rfind('/', 0) == 0) return File::getSeparator();
  return directory;
}

// The mode is appended in decimal: 0x40 with "ProtocollIntro" gives "ProtocollIntro64".
// getShellIntroLabel recognizes the fallback by this prefix.
UniString otherLabel(const char* node, int32_t mode) {
  return UniString(std::string(node) + std::to_string(mode));
}

}  // namespace

UniString getIntroText(const ProtocollResult& r, int32_t mode) {
  std::u16string out;
  // Groups are compared for equality, not as a bit mask: a mode of 3 selects neither group 1 nor
  // group 2 and yields an empty text.
  auto wants = [mode](int32_t group) { return mode == group || mode == -1; };
  if (wants(1)) out += formatted(VXB_VLOG_OPENFILENAME, r.text0);
  if (wants(0x80)) out += formatted(VXB_VLOG_VERIFYFILENAME, r.text1);
  if (wants(0x100)) out += formatted(VXB_VLOG_ITEMFILENAME, r.text2);
  if (wants(2)) out += vxb(VXB_VLOG_TIME) + u"\r\n" + displayTime(r.text3);
  if (wants(4)) {
    if (r.verdict == 0) {
      out += vxb(VXB_VLOG_STATUS_OK);
    } else if (r.verdict == 1) {
      out += vxb(VXB_VLOG_STATUS_FAILED);
      // A changed document is why, not an online check that never ran; a
      // revocation its CRLs answered is named in the online group, once.
      if (r.dataSigned && r.dataModified) {
        out += u" " + vxb(VXB_VLOG_FILESIGN_FAILED);
      } else if (r.onlineCheck && !r.revocationAnswered) {
        if (r.hasFailedCertificates()) out += u" " + vxb(VXB_VLOG_CERTONLINESTATUS_FAILED);
        else if (r.hasRevocedCertificates()) out += u" " + vxb(VXB_VLOG_CERTONLINESTATUS_REVOCEDCERT);
        else if (r.hasUnknownCertificates()) out += u" " + vxb(VXB_VLOG_CERTONLINESTATUS_UNKNOWNCERT);
      }
    } else if (r.hasUnverifiedCertificates()) {
      out += vxb(VXB_VLOG_CERTONLINESTATUS_UNVERIFIEDCERT);
    } else {
      out += vxb(VXB_VLOG_STATUS_OK_FAILED);
    }
    if (mode == -1) out += vxb(VXB_VLOG_VERIFIED);
  }
  // An unsigned item has no signed data to compare and no certificate to
  // check online; a signature refused for another reason than its digest
  // says nothing of the data.
  if (wants(8))
    out += vxb(VXB_VLOG_FILESIGN) + u"\r\n" + vxb(documentStateKey(r));
  // Groups 0x10 and 0x20 share this result. pathCheck decides which of them speaks, so the other
  // one's text is empty.
  int32_t certResult = r.dataCertSignStatus ? VXB_VLOG_CERTSTATUS_OK : VXB_VLOG_CERTSTATUS_FAILED;
  if (wants(0x10) && r.pathCheck) out += vxb(VXB_VLOG_CERTSTATUS) + u"\r\n" + vxb(certResult);
  if (wants(0x20) && !r.pathCheck) out += vxb(VXB_VLOG_CERTSTATUS_WITHOUT_PATH) + u"\r\n" + vxb(certResult);
  if (wants(0x40)) {
    out += vxb(VXB_VLOG_CERTONLINESTATUS) + u"\r\n";
    // The cases go from no check to the most specific answer. onlineReason comes last because its
    // flags matter only when neither a verified check nor the revocation answers settle the group.
    if (!r.onlineCheck || !r.dataSigned) out += vxb(VXB_VLOG_NO_CERTONLINESTATUS);
    else if (r.onlineVerified) out += vxb(VXB_VLOG_CERTONLINESTATUS_OK);
    else if (r.revocationAnswered) out += formatted(VXB_VLOG_CERTREVOCATION_OK, r.revocationAnswers);
    else out += onlineReason(r);
  }
  return UniString(out);
}

UniString getIntroLabel(int32_t mode) {
  switch (mode) {
    case 1: return labelOf(VXB_VLOG_OPENFILENAME);
    case 2: return labelOf(VXB_VLOG_TIME);
    case 4: return labelOf(VXB_VLOG_PROOFRESULT);
    case 0x80: return labelOf(VXB_VLOG_VERIFYFILENAME);
    case 0x100: return labelOf(VXB_VLOG_ITEMFILENAME);
    default: return otherLabel("ProtocollIntro", mode);
  }
}

UniString getResultIntroLabel(int32_t mode) {
  switch (mode) {
    case 8: return labelOf(VXB_VLOG_FILESIGN);
    case 0x10: return labelOf(VXB_VLOG_CERTSTATUS);
    case 0x20: return labelOf(VXB_VLOG_CERTSTATUS_WITHOUT_PATH);
    case 0x40: return labelOf(VXB_VLOG_CERTONLINESTATUS);
    default: return otherLabel("ProtocollResultIntro", mode);
  }
}

UniString getShellIntroLabel(int32_t mode) {
  UniString label = getIntroLabel(mode);
  // The intro label is tried first, and its fallback name shows that the mode belongs to the
  // result groups: 8 gives "ProtocollIntro8" and so the label of the document signature. Changing
  // the fallback text in getIntroLabel breaks this test.
  if (label.toString().rfind("ProtocollIntro", 0) == 0) return getResultIntroLabel(mode);
  return label;
}

namespace {

// The separator closes the section these lines belong to. When several results are printed to one
// node, the first therefore forms section 0, the next section 1, and so on.
void printGroups(TreePrinter& printer, const ProtocollResult& result, std::initializer_list<int32_t> groups) {
  printer.setModeMask(-1);
  for (int32_t group : groups) printer.print(getIntroText(result, group), group);
  printer.printSeparator();
}

}  // namespace

ProtocollIntro::ProtocollIntro(const ProtocollResult& result) : TreePrinter(nullptr, StatusNodeName("ProtocollIntro")) {
  TRACE_SCOPE("ProtocollIntro::ProtocollIntro");
  TRACE("PDF Zusammenfassung %s", result.isPdf ? "true" : "false");
  if (result.isPdf) printGroups(*this, result, {1, 0x80, 2, 4});
  else printGroups(*this, result, {1, 0x80, 0x100, 2, 4});
}

ProtocollResultIntro::ProtocollResultIntro(const ProtocollResult& result)
    : TreePrinter(nullptr, StatusNodeName("ProtocollResultIntro")) {
  TRACE_SCOPE("ProtocollResultIntro::ProtocollResultIntro");
  printGroups(*this, result, {8, 0x10, 0x20, 0x40});
}

ShellProtocollIntro::ShellProtocollIntro(const ProtocollResult& result)
    : TreePrinter(nullptr, StatusNodeName("ShellProtocollIntro")) {
  TRACE_SCOPE("ShellProtocollIntro::ShellProtocollIntro");
  printGroups(*this, result, {1, 2, 4, 8, 0x10, 0x20, 0x40});
}

void fillDialogParams(const ProtocollResult& r, DlgVerificationProtocollParams& params) {
  params.onlineOk = r.onlineVerified;
  params.certOk = r.dataCertSignStatus;
  params.documentOk = r.dataVerified;
  params.resultState = r.verdict;
  params.qualified = r.qualified;
  params.fileName = r.text0;
  params.verificationTime = UniString(displayTime(r.text3));
  params.fileNameLabel = vxb(VXB_VLOG_OPENFILENAME_LABEL);
  params.timeLabel = vxb(VXB_VLOG_TIME);
  params.infoButtonText = vxb(VXB_VLOG_INFO);
  params.infoText = vxb(VXB_VLOG_INFOTEXT);
  params.pathLabel = labelOf(VXB_VLOG_PATH);
  params.logDirectory = UniString(protocolDirectory(params.logFilePath.toString()));
  params.resultTitle = vxb(VXB_VLOG_PROOFRESULT);
  params.statusOkText = vxb(VXB_VLOG_STATUS_OK);
  params.statusFailedText = vxb(VXB_VLOG_STATUS_FAILED);
  // A changed document has its own line: no online reason is made up for it.
  if (r.onlineCheck && !(r.dataSigned && r.dataModified)) params.statusFailedText += blankAndReason(r);
  params.statusLocalOnlyText = vxb(VXB_VLOG_STATUS_OK_FAILED);
  params.documentHeading = vxb(VXB_VLOG_FILESIGN);
  params.documentOkText = vxb(VXB_VLOG_FILESIGN_OK);
  // A signature refused for another reason than its digest gets the general text, so that the
  // dialog does not report a changed document.
  params.documentFailedText = vxb(r.dataSigned && !r.dataModified ? VXB_VLOG_STATUS_FAILED : VXB_VLOG_FILESIGN_FAILED);
  params.certHeading = vxb(VXB_VLOG_CERTSTATUS);
  params.certOkText = vxb(VXB_VLOG_CERTSTATUS_OK);
  params.certFailedText = vxb(VXB_VLOG_CERTSTATUS_FAILED);
  params.onlineHeading = vxb(VXB_VLOG_CERTONLINESTATUS);
  params.onlineOkText = vxb(VXB_VLOG_CERTONLINESTATUS_OK);
  params.qualifiedText = vxb(VXB_VLOG_DATAQUALIFIEDSIGNED);
  params.qualifiedTitle = vxb(VXB_VLOG_DATAQUALIFIEDSIGNED_GRP);
  int32_t reason = onlineReasonKey(r);
  // The fallback keeps this text filled even when none of the four certificate tests holds.
  params.onlineFailedText = vxb(reason == kVxbMsgIdNone ? VXB_VLOG_CERTONLINESTATUS_FAILED : reason);
}
