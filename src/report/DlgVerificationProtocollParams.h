#pragma once
// What the verification-protocol dialog shows about a written protocol: the
// verified file, the time, the folder of the protocol, the verdict with its
// flags and the dialog's texts. The protocol creation stores the path of the
// protocol file, fillDialogParams (report/ProtocollIntro.h) fills the rest.
#include <cstdint>
#include <string>

#include "core/UniString.h"

class DlgVerificationProtocollParams {
 public:
  virtual ~DlgVerificationProtocollParams() = default;

  // Opens the protocol file through the shell's "open"; the shell's answer
  // is not looked at.
  virtual void showClicked();

  UniString fileName;          // the file opened for verification
  UniString verificationTime;  // display text of the verification time
  UniString pathLabel;         // VXB_VLOG_PATH
  UniString logDirectory;      // directory part of logFilePath
  int32_t resultState = 0;     // 0 verified, 1 not verified, 2 verified locally only
  bool documentOk = false;     // the document signature verified
  bool certOk = false;         // the local certificate check succeeded
  bool onlineOk = false;       // the online check succeeded
  bool qualified = false;      // at least one signer certificate is qualified

  std::u16string fileNameLabel;        // VXB_VLOG_OPENFILENAME_LABEL
  std::u16string timeLabel;            // VXB_VLOG_TIME
  std::u16string resultTitle;          // VXB_VLOG_PROOFRESULT
  std::u16string infoButtonText;       // VXB_VLOG_INFO
  std::u16string infoText;             // VXB_VLOG_INFOTEXT
  std::u16string statusOkText;         // VXB_VLOG_STATUS_OK
  std::u16string statusFailedText;     // VXB_VLOG_STATUS_FAILED, with the online reason
  std::u16string statusLocalOnlyText;  // VXB_VLOG_STATUS_OK_FAILED
  std::u16string documentHeading;      // VXB_VLOG_FILESIGN
  std::u16string documentOkText;       // VXB_VLOG_FILESIGN_OK
  std::u16string documentFailedText;   // VXB_VLOG_FILESIGN_FAILED
  std::u16string certHeading;          // VXB_VLOG_CERTSTATUS
  std::u16string certOkText;           // VXB_VLOG_CERTSTATUS_OK
  std::u16string certFailedText;       // VXB_VLOG_CERTSTATUS_FAILED
  std::u16string onlineHeading;        // VXB_VLOG_CERTONLINESTATUS
  std::u16string onlineOkText;         // VXB_VLOG_CERTONLINESTATUS_OK
  std::u16string onlineFailedText;     // the online reason by itself
  std::u16string qualifiedText;        // VXB_VLOG_DATAQUALIFIEDSIGNED
  std::u16string qualifiedTitle;       // VXB_VLOG_DATAQUALIFIEDSIGNED_GRP

  UniString logFilePath;  // the protocol file, set by the protocol creation
};
