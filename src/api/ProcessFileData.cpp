/*
 * Packs the outcome of one processed file into a single integer and unpacks it again.
 * genReturnCode derives an operation code from the progress flags and joins it with the counts and
 * an extra value; setReturnCode splits such a number and writes the counts back into the record.
 * returnCode holds the packed number after the first and the bare operation code after the second.
 */
#include "api/ProcessFileData.h"

#include "api/ApiDataItem.h"
#include "api/ApiTexts.h"
#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"

ProcessFileData::ProcessFileData() = default;

void ProcessFileData::clear() {
  path.clear();
  opened = done = exported = signedDone = saved = hasSignatures = false;
  currentData = nullptr;
  currentCertItem = -1;
  // In the packed code -1 becomes all one bits, 7 or 127, which setReturnCode turns back into -1.
  dataItemCount = signatureCount = currentDataCount = currentCertCount = -1;
  signError = -1;
}

int32_t ProcessFileData::genReturnCode(const JobData& job) {
  TRACE_SCOPE("ProcessFileData::genReturnCode");
  bool signing = job.sign || job.signBinary;
  bool docu = !job.docuDir.empty();
  // The first matching step wins, so the tests follow the order of the work: a file that was not
  // opened reports 1 even if an export was also due. 0 means that no step failed.
  int32_t op = 0;
  if (path.empty())
    op = 7;
  else if (!opened)
    op = 1;
  else if (!done && docu && job.docuResult == -1)
    op = 6;
  else if (!done && docu)
    op = 0;
  else if (!done)
    op = 2;
  else if (job.exportData && !exported)
    op = 3;
  else if (signing && !signedDone)
    op = 4;
  else if ((signing || job.encrypt) && !saved)
    op = 5;
  // Masking keeps a count from spilling into the next field, so the fields carry 0 to 6 signers
  // and 0 to 126 items besides -1.
  uint32_t base = (static_cast<uint32_t>(currentCertCount) & 7u) + ((static_cast<uint32_t>(currentDataCount) & 127u) << 3) +
                  (static_cast<uint32_t>(op) << 10);
  uint32_t extra = 0;
  // The extra value has one source per case, and a documented job takes precedence over the
  // signature flags and the signing error.
  if (docu) {
    extra = static_cast<uint32_t>(job.docuResult) & 7u;
  } else if (!done && hasSignatures && currentData != nullptr) {
    extra = static_cast<uint32_t>(currentData->lineStatus()) & 7u;
    TRACE("vErr=%d", static_cast<int>(extra));
  } else if (done && !signedDone && signing && signError != -1) {
    extra = static_cast<uint32_t>(signError) & 7u;
  }
  // With operation 2, item 1, signer 0 and extra 3, base is 8 + 2048 = 2056 and the code 3 + 16448
  // = 16451. setReturnCode gets 3, 0, 1 and 2 back from it.
  int32_t code = static_cast<int32_t>(extra + (base << 3));
  TRACE("ret %x dc %x cc %x", code, currentDataCount, currentCertCount);
  returnCode = code;
  return code;
}

int32_t ProcessFileData::setReturnCode(int32_t code, CallParams*, int32_t* extra) {
  TRACE_SCOPE("ProcessFileData::setReturnCode");
  int32_t extraValue = code & 7;
  if (extra != nullptr) *extra = extraValue;
  currentCertCount = (code >> 3) & 7;
  if (currentCertCount == 7) currentCertCount = -1;
  currentDataCount = (code >> 6) & 127;
  if (currentDataCount == 127) currentDataCount = -1;
  TRACE("currentCertCount: %i", currentCertCount);
  TRACE("currentDataCount: %i", currentDataCount);
  int32_t op = code >> 13;  // arithmetic: a negative code stays negative
  TRACE("ret %x dc %x cc %x extOP %x", code, currentDataCount, currentCertCount, extraValue);
  TRACE("OpCode %d", op);
  // These codes mean the file was not found or not opened, so no item was reached and the count is
  // set to 0.
  if (op == 1 || op == 7) currentDataCount = 0;
  // The counts and the extra value are already written when a code is rejected here, so check for
  // -1 before using them.
  if (op < 0 || op > 7) {
    returnCode = -1;
    TRACE("rc=%x/%d", returnCode, returnCode);
    return -1;
  }
  returnCode = op;
  TRACE("rc=%x/%d", returnCode, returnCode);
  return op;
}

std::string operationCodeText(int32_t code) {
  switch (code) {
    case 1: return apiText(API_OP_OPEN, "Open file error.");
    case 2: return apiText(API_OP_VERIFY, "Verify file error.");
    case 3: return apiText(API_OP_EXPORT, "Export error.");
    case 4: return apiText(API_OP_SIGN, "Sign file error.");
    case 5: return apiText(API_OP_SAVE, "Save file error.");
    case 6: return apiText(API_OP_UNKNOWN, "Unknown error.");
    case 7: return apiText(API_OP_NOT_FOUND, "File not found error.");
    // 0 and -1 end up here too, so ask for a text only after a failure.
    default: return apiText(API_OP_INTERNAL, "Internal error.");
  }
}

