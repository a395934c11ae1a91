#include "api/QvtCall.h"

#include <cstring>
#include <filesystem>

#include "api/ApiTexts.h"
#include "api/CallParams.h"
#include "api/Spawn.h"
#include "core/SecureString.h"
#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"

QvtCall::~QvtCall() = default;

uint64_t QvtCall::inputBytes() const {
  uint64_t total = 0;
  if (params_ == nullptr) return total;
  for (int i = 0; i < params_->fileCount(); ++i) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(params_->file(i).inputFilepath, error);
    if (!error) total += size;
  }
  return total;
}

bool QvtCall::setParams(CallParams* params) {
  params_ = params;
  return true;
}

bool QvtCall::checkParams() {
  TRACE_SCOPE("QvtCall::checkParams");
  if (params_ == nullptr) return TRACE_ERROR("No params") == 0;
  TRACE_ERROR("no impl");
  return false;
}

bool QvtCall::checkFiles(bool asError) {
  TRACE_SCOPE("QvtCall::checkParams");
  if (params_ == nullptr) {
    if (asError)
      TRACE_ERROR("No params");
    else
      TRACE("No params");
    return false;
  }
  if (params_->fileCount() == 0) {
    if (asError)
      TRACE_ERROR("files.size()==0");
    else
      TRACE("files.size()==0");
    message_.add(noFilesText());
    return false;
  }
  return true;
}

bool QvtCall::generateCall(std::string& exe, std::string& commandLine) { return generateBaseCall(exe, commandLine); }

std::string QvtCall::noFilesText() const {
  return apiText(API_CALL_NO_FILES_VERIFY, "No files have been added to verify.");
}

std::string CallVerify::noFilesText() const {
  if (params_ != nullptr && params_->startExport)
    return apiText(API_CALL_NO_FILES_EXPORT, "No files have been added to export.");
  return QvtCall::noFilesText();
}

std::string CallSign::noFilesText() const {
  return apiText(API_CALL_NO_FILES_SIGN, "No files have been added to sign.");
}

std::string CallEncrypt::noFilesText() const {
  return apiText(API_CALL_NO_FILES_ENCRYPT, "No files have been added to encrypt.");
}

std::string CallSignEncrypt::noFilesText() const {
  return apiText(API_CALL_NO_FILES_SIGN, "No files have been added to sign.");
}

bool QvtCall::generateBaseCall(std::string& exe, std::string& commandLine) {
  TRACE_SCOPE("QvtCall::generateCall");
  if (params_ == nullptr) return TRACE_ERROR("No params") == 0;
  std::string path;
  if (!params_->generateExeCall(path) || path.empty()) {
    TRACE("No exe params");
    return false;
  }
  exe += path;
  std::string content;
  if (!params_->generateInputCall(content) || content.empty()) {
    TRACE("No input params");
    return false;
  }
  std::string switches;
  params_->generateParamCall(switches);
  std::string part;
  if (!switches.empty()) part = " " + switches;
  std::string piece;
  if (params_->generateOutputCall(piece))
    content += " " + piece;
  else
    TRACE("No out params");
  piece.clear();
  if (params_->generateRecipientsCall(piece))
    content += " " + piece;
  else
    TRACE("No recip params");
  piece.clear();
  if (params_->generateFormatCall(piece))
    content += " " + piece;
  else
    TRACE("No format params");
  piece.clear();
  if (params_->generateSecretCall(piece)) content += " " + piece;
  secureZero(piece.data(), piece.size());
  commandLine = part;
  paramFile_.close();
  if (params_->generateParamFile(content, paramFile_)) commandLine += " -paramFile \"" + paramFile_.path() + "\"";
  secureZero(content.data(), content.size());
  return true;
}

bool CallVerify::generateCall(std::string& exe, std::string& commandLine) {
  if (!generateBaseCall(exe, commandLine)) return false;
  if (!commandLine.empty()) commandLine += " ";
  commandLine += "-startVerify";
  return true;
}

bool CallSign::generateCall(std::string& exe, std::string& commandLine) {
  if (!generateBaseCall(exe, commandLine)) return false;
  commandLine += " -startSign";
  if (params_->signBinary) commandLine += " -startSignBinary";
  return true;
}

bool CallEncrypt::generateCall(std::string& exe, std::string& commandLine) {
  if (!generateBaseCall(exe, commandLine)) return false;
  commandLine += " -startEncrypt";
  return true;
}

bool CallSignEncrypt::generateCall(std::string& exe, std::string& commandLine) {
  if (!generateBaseCall(exe, commandLine)) return false;
  commandLine += " -startSignAndEncrypt";
  if (params_->signBinary) commandLine += " -startSignBinary";
  return true;
}

bool QvtCall::call() {
  TRACE_SCOPE("QvtCall::call");
  extra_ = -1;
  timedOutAfter_ = 0;
  endedBySignal_ = 0;
  owned_.reset();
  int32_t operationCode = 0;
  bool success = false;
  if (params_ == nullptr) {
    TRACE_ERROR("No params");
  } else if (!checkParams()) {
    TRACE("!checkParams");
    message_.add(apiText(API_CALL_INVALID_PARAMS, "Invalid call parameters."));
    // Nothing ran: the reason above is the whole message.
    if (params_->fileCount() == 0) {
      params_->add(message_.text());
      return false;
    }
  } else {
    std::string exe;
    std::string commandLine;
    if (!generateCall(exe, commandLine)) {
      TRACE("!generateCall");
      message_.add(apiText(API_CALL_INVALID_PARAMS, "Invalid call parameters."));
    } else {
      Spawn spawn(false);
      int64_t bound = callTimeoutMillis(inputBytes());
      spawn.setTimeout(bound);
      SpawnParams run;
      run.program = exe;
      run.parameters = commandLine;
      run.mode = 0;
      if (paramFile_.isOpen()) spawn.inherit(paramFile_.fd());
      TRACE("Execute %s Parameter %s", exe.c_str(), maskPinWords(commandLine).c_str());
      if (spawn.setParams(run)) spawn.execute();
      if (spawn.timedOut()) timedOutAfter_ = (bound + 999) / 1000;
      endedBySignal_ = spawn.endedBySignal();
      paramFile_.close();
      owned_ = std::make_unique<ProcessFileData>();
      operationCode = owned_->setReturnCode(spawn.exitCode, params_, &extra_);
      TRACE("extOP  %x", extra_);
      if (operationCode == 0) {
        TRACE("Alles OK");
        success = true;
      }
    }
  }
  if (!generateStatus(operationCode)) message_.add(apiText(API_CALL_RESPONSE_ERROR, "Internal response error."));
  TRACE("call successfully");
  if (!success && params_ != nullptr) params_->add(message_.text());
  return success;
}

bool QvtCall::generateStatus(int32_t operationCode) {
  TRACE_SCOPE("QvtCall::generateStatus");
  if (params_ == nullptr) return TRACE_ERROR("No params") == 0;
  if (timedOutAfter_ > 0) {
    std::string bound = std::to_string(timedOutAfter_);
    message_.add(apiText(API_CALL_TIMED_OUT,
                         "The main application did not end within %ls s and was stopped (%ls sets the bound).",
                         {bound, kCallTimeoutVariable}));
    for (int i = 0; i < params_->fileCount(); ++i) {
      CallFile& f = params_->file(i);
      f.status = kStatusTimedOut;
      f.statusMsg = apiText(API_FILE_STOPPED, "Process file %ls stopped after %ls s.", {quotedText(f.inputFilepath), bound});
    }
    return true;
  }
  // A child that was killed reports nothing: say so before the general text.
  if (endedBySignal_ > 0) {
    const char* name = strsignal(endedBySignal_);
    message_.add(apiText(API_CALL_SIGNAL, "The main application was ended by signal %ls (%ls) before it finished.",
                         {std::to_string(endedBySignal_), name != nullptr ? name : "unknown"}));
  }
  message_.add(operationCodeText(operationCode));
  ProcessFileData* record = result();
  int32_t dataCount = -1;
  int32_t certCount = -1;
  int32_t op = operationCode;
  if (record != nullptr) {
    TRACE("data available");
    if (record->returnCode != -1) {
      dataCount = record->currentDataCount;
      certCount = record->currentCertCount;
    }
    op = record->returnCode;
  }
  TRACE("ret %d dc %d cc %d files %d", op, dataCount, certCount, params_->fileCount());
  for (int i = 0; i < params_->fileCount(); ++i) {
    CallFile& f = params_->file(i);
    // A save error's texts tell of the file being written.
    const bool saving = i == dataCount && op == 5 && extra_ >= kSaveNoRecipient && extra_ <= kSaveCannotWrite;
    std::string path = quotedText(saving && !f.outputFilepath.empty() ? f.outputFilepath : f.inputFilepath);
    int32_t status;
    int32_t key;
    const char* english;
    if (dataCount == -1) {
      status = -1, key = API_FILE_NO_MESSAGE, english = "No message available for %ls.";
    } else if (i < dataCount) {
      status = 0, key = API_FILE_FINISHED, english = "Process file %ls finished.";
    } else if (i > dataCount) {
      status = 1, key = API_FILE_NOT_STARTED, english = "No Process file %ls started.";
    } else if (op == 0) {
      status = 0, key = API_FILE_FINISHED, english = "Process file %ls finished.";
    } else if (op == 7) {
      status = 2, key = API_FILE_NOT_FOUND, english = "No file %ls found.";
    } else if (op == 1) {
      status = 3, key = API_FILE_OPEN_ERROR, english = "Open file %ls error.";
    } else if (op == 3) {
      status = 4;
      switch (extra_) {
        case kExportUnreadable:
          key = API_FILE_EXPORT_UNREADABLE,
          english = "Export file %ls error. The file cannot be read as a signed file (damaged or cut short).";
          break;
        case kExportNotSigned:
          key = API_FILE_EXPORT_NOT_SIGNED, english = "Export file %ls error. The file is not signed: it holds no signed content.";
          break;
        case kExportEncrypted:
          key = API_FILE_EXPORT_ENCRYPTED,
          english = "Export file %ls error. The file is encrypted: its content can be taken out once it is decrypted.";
          break;
        case kExportSignedPdf:
          key = API_FILE_EXPORT_PDF,
          english = "Export file %ls error. The file is a PDF document: its signatures sign the document itself, there "
                    "is no content apart from it to take out.";
          break;
        case kExportDetached:
          key = API_FILE_EXPORT_DETACHED,
          english = "Export file %ls error. The file is a detached signature: the data it signs are in a file of "
                    "their own.";
          break;
        case kExportCannotWrite:
          key = API_FILE_EXPORT_NOT_WRITTEN, english = "Export file %ls error. The output cannot be written.";
          break;
        case kExportPagesMissing:
          key = API_FILE_EXPORT_PAGES_MISSING,
          english = "Export file %ls error. Pages of the printed document are missing: its signed content is read "
                    "from all of its pages.";
          break;
        default: key = API_FILE_EXPORT_ERROR, english = "Export file %ls error."; break;
      }
    } else if (op == 4) {
      switch (extra_) {
        case 5: status = 10, key = API_FILE_SIGN_ALREADY_SIGNED, english = "Sign file %ls error. Already signed."; break;
        case 3: status = 11, key = API_FILE_SIGN_FORMAT, english = "Sign file %ls error. Signformat dismatch."; break;
        case 4:
          status = 12, key = API_FILE_SIGN_MULTI, english = "Sign file %ls error. Multisigning not supported.";
          break;
        case 2: status = 13, key = API_FILE_SIGN_UNKNOWN, english = "Sign file %ls error. Unknown error."; break;
        case 1: status = 14, key = API_FILE_SIGN_ABORT, english = "Sign file %ls error. User abort."; break;
        case 6: status = 15, key = API_FILE_SIGN_WRONG_PIN, english = "Sign file %ls error. Wrong pin."; break;
        case 7: status = 16, key = API_FILE_SIGN_PIN_INIT, english = "Sign file %ls error. Pin not initialized."; break;
        case 0: status = 17, key = API_FILE_SIGN_NO_CARD, english = "Sign file %ls error. No card found."; break;
        default: status = 9, key = API_FILE_SIGN_ERROR, english = "Sign file %ls error."; break;
      }
    } else if (op == 5 && extra_ == kSaveNoRecipient) {
      status = 5, key = API_FILE_SAVE_NO_RECIPIENT,
      english = "Save file %ls error. There is neither a recipient certificate nor a password to encrypt for.";
    } else if (op == 5 && extra_ == kSaveNotEncrypted) {
      status = 5, key = API_FILE_SAVE_NOT_ENCRYPTED, english = "Save file %ls error. The content could not be encrypted.";
    } else if (op == 5 && extra_ == kSaveCannotWrite) {
      status = 5, key = API_FILE_SAVE_NOT_WRITTEN, english = "Save file %ls error. The output cannot be written.";
    } else if (extra_ == 33 || extra_ == 35) {
      status = extra_ == 33 ? 6 : 8, key = API_FILE_HASH_ERROR, english = "Verify file %ls message hash error.";
    } else if (extra_ == 34) {
      status = 7, key = API_FILE_AUTH_HASH_ERROR, english = "Verify file %ls authenticated hash error.";
    } else {
      status = 5, key = API_FILE_UNKNOWN_ERROR, english = "Unkown error on %ls.";
    }
    f.status = status;
    f.statusMsg = apiText(key, english, {path});
    // The general text names no file: a save error's cause stands beside it.
    if (op == 5 && i == dataCount && key != API_FILE_UNKNOWN_ERROR) message_.add(f.statusMsg);
  }
  return true;
}
