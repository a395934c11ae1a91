#pragma once
// The result record of one processed file and the exit-code layout of the
// main application: bits 0-2 extra value, 3-5 certificate count, 6-12 data
// count, 13 upward operation code.
#include <cstdint>
#include <string>

class ApiDataItem;
class CallParams;

// What genReturnCode consults of a job.
class JobData {
 public:
  std::string docuDir;
  bool sign = false;
  bool signBinary = false;
  bool encrypt = false;
  bool exportData = false;
  bool verify = false;
  int32_t docuResult = -1;
};

class ProcessFileData {
 public:
  ProcessFileData();
  void clear();

  int32_t genReturnCode(const JobData& job);
  // Fills the counts and the return code; the operation code, -1 for an
  // exit code that does not decode.
  int32_t setReturnCode(int32_t code, CallParams* callParams, int32_t* extra);

  std::string path;
  ApiDataItem* currentData = nullptr;
  bool opened = false;
  bool done = false;
  bool exported = false;
  bool signedDone = false;
  bool saved = false;
  bool hasSignatures = false;
  int32_t currentCertItem = -1;
  int32_t dataItemCount = -1;
  int32_t signatureCount = -1;
  int32_t currentDataCount = -1;
  int32_t currentCertCount = -1;
  int32_t returnCode = 0;
  int32_t signError = -1;
};

// The general text of an operation code ("Internal error." for every code
// without its own).
std::string operationCodeText(int32_t code);

// Why an export failed: the extra value of the main application's exit code
// with the export operation code (0: no cause given).
enum : int32_t {
  kExportNoCause = 0,
  kExportUnreadable = 1,
  kExportNotSigned = 2,
  kExportEncrypted = 3,
  kExportSignedPdf = 4,
  kExportCannotWrite = 5,
  kExportDetached = 6,
  kExportPagesMissing = 7,
};

// Why saving an output failed: the extra value of the main application's
// exit code with the save-file operation code (0: no cause given).
enum : int32_t {
  kSaveNoCause = 0,
  kSaveNoRecipient = 1,
  kSaveNotEncrypted = 2,
  kSaveCannotWrite = 3,
};
