#pragma once
// The wrappers behind the exports: the checks several exports share.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"

struct QuorvantAPIContext;
class QvtAPIData;

namespace QuorvantDll {

int configure(QuorvantAPIContext* ctx, const char* logPath, const char* logFile, int enableMainUI,
              int enableDialogUI, int startExport, int signBinary, const char* pin, int certIndex,
              const char* verificationDocuDir);
int addFile(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath, const char* format,
            int keepPrintableShell, int pdfSignIfPossible);
int addRecipient(QuorvantAPIContext* ctx, const unsigned char* certBytes, int certSize);
int processVerifyFiles(QuorvantAPIContext* ctx, int inLibrary);
int processSignFiles(QuorvantAPIContext* ctx);
int processEncryptFiles(QuorvantAPIContext* ctx);
int processSignEncryptFiles(QuorvantAPIContext* ctx);
int processFileCount(QuorvantAPIContext* ctx);
std::string getErrorMsg(QuorvantAPIContext* ctx);

// The signer data of a file: the last in-library verification's reader when
// the context holds one, else the file entry's.
QvtAPIData* signerData(QuorvantAPIContext* ctx, const char* file);

}  // namespace QuorvantDll
