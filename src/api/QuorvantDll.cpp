/*
 * Carries out the work behind the C interface on a context that the caller has checked, since
 * every function here that takes ctx uses it without a null test. Options, files and recipients go
 * into the context first; a process function then runs a job over them, either through a call
 * object that the context owns or, for verification, inside the library. Failures come back as -1,
 * with details in the trace or in the context's text, which getErrorMsg hands out.
 */
#include "api/QuorvantDll.h"

#include "api/ApiTexts.h"
#include "api/ProcessVerify.h"
#include "api/QuorvantAPIContext.h"
#include "core/File.h"
#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"

namespace QuorvantDll {
namespace {

// Building a std::string from a null pointer is undefined, so NULL becomes an empty text here.
std::string text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

// The match is exact, so "P7M" is refused; an empty format also gives false, which is why addFile
// tests for it first.
bool isFormat(const std::string& format) {
  return format == "pk7" || format == "p7s" || format == "p7m" || format == "pdfs" || format == "pdfm";
}

// The last component of the path has an extension that fits the format, or
// is empty.
bool extensionFits(const std::string& output, const std::string& format) {
  if (output.empty()) return true;
  std::string last = fileName(output);
  if (last.empty()) return true;
  std::string extension = File::getExtension(output);
  // Both PDF formats need the plain extension: "out.pdf" fits "pdfs", while "out.pdfs" does not.
  if (format == "pdfs" || format == "pdfm") return extension == "pdf";
  return extension == format;
}

}  // namespace

// A setting that the context refuses is only traced; the remaining ones are still applied and the
// result stays 0. Flags count as set only at exactly 1, so 2 switches an option off.
int configure(QuorvantAPIContext* ctx, const char* logPath, const char* logFile, int enableMainUI,
              int enableDialogUI, int startExport, int signBinary, const char* pin, int certIndex,
              const char* verificationDocuDir) {
  TRACE_SCOPE("QuorvantDll::configure");
  if (logPath != nullptr && !ctx->setLogpath(logPath)) TRACE("invalid setLogpath(%s)", logPath);
  if (logFile != nullptr && !ctx->setLogfile(logFile)) TRACE("invalid setLogfile(%s)", logFile);
  if (!ctx->setMainGUI(enableMainUI == 1)) TRACE("invalid enableMainUI(%s)", enableMainUI == 1 ? "true" : "false");
  if (!ctx->setDialogGUI(enableDialogUI == 1))
    TRACE("invalid enableDialogUI(%s)", enableDialogUI == 1 ? "true" : "false");
  // The trace leaves out the PIN's value.
  if (pin != nullptr && !ctx->setPin(pin)) TRACE("invalid pin");
  if (!ctx->setCertIndex(certIndex)) TRACE("invalid setCertIndex(%d)", certIndex);
  if (!ctx->setStartExport(startExport == 1)) TRACE("invalid startExport");
  if (!ctx->setSignBinary(signBinary == 1)) TRACE("invalid signBinary");
  // Unlike the NULL log paths and PIN above, which leave their settings untouched, a NULL folder
  // is passed on as an empty text.
  if (!ctx->setCreateDocu(text(verificationDocuDir))) TRACE("invalid verificationDocu");
  return 0;
}

// The first check that fails stores its message and returns before anything is queued.
int addFile(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath, const char* format,
            int keepPrintableShell, int pdfSignIfPossible) {
  TRACE_SCOPE("QuorvantDll::addFile");
  ctx->clear();
  std::string input = text(inputFilepath);
  std::string output = text(outputFilepath);
  std::string fmt = text(format);
  if (!fmt.empty() && !isFormat(fmt)) {
    ctx->add(apiText(API_ADD_FORMAT_INVALID, "Signformat %ls invalid.", {quotedText(fmt)}));
    return -1;
  }
  if (!fmt.empty() && !extensionFits(output, fmt)) {
    ctx->add(apiText(API_ADD_EXTENSION_MISMATCH, "Output filename extension does not match with the signature format."));
    return -1;
  }
  if (File::getExtension(input) == "pdf" && fmt == "p7m") {
    ctx->add(apiText(API_ADD_PDF_FORMAT, "For pdf files the usage of %ls as signFormat parameter is not supported.",
                     {quotedText(fmt)}));
    return -1;
  }
  // The paths travel in quoted words of the parameter file.
  for (const std::string* path : {&input, &output}) {
    if (!isPassablePath(*path)) {
      ctx->add(apiText(API_ADD_PATH_UNPASSABLE, "Path %ls holds a character that cannot be passed.", {quotedText(*path)}));
      return -1;
    }
  }
  return ctx->addFile(input, output, fmt, keepPrintableShell == 1, pdfSignIfPossible == 1) ? 0 : -1;
}

int addRecipient(QuorvantAPIContext* ctx, const unsigned char* certBytes, int certSize) {
  TRACE_SCOPE("QuorvantDll::addRecipient");
  // This guards the pointer range below, which a negative size would make invalid.
  if (certBytes == nullptr || certSize <= 0) {
    TRACE("invalid cert");
    return 0;
  }
  ByteVec der(certBytes, certBytes + certSize);
  // A refused certificate still gives 0, so one bad recipient does not stop the caller's loop.
  if (!ctx->addRecipient(der)) TRACE("invalid cert");
  return 0;
}

int processVerifyFiles(QuorvantAPIContext* ctx, int inLibrary) {
  TRACE_SCOPE("QuorvantDll::processVerifyFiles");
  ctx->clear();
  if (inLibrary == 1) {
    ctx->setProcessVerify(nullptr);
    auto verify = std::make_unique<ProcessVerify>(ctx);
    // The move below empties verify, so the raw pointer is taken first. The context keeps the
    // object even when the verification fails, and signerData then reads from it.
    ProcessVerify* running = verify.get();
    ctx->setProcessVerify(std::move(verify));
    if (!running->processVerify()) {
      TRACE("verifyFile processing error.");
      return -1;
    }
    return 0;
  }
  QvtCall* call = ctx->createCallVerify();
  if (call == nullptr) {
    TRACE("call == NULL");
    return -1;
  }
  if (!call->call()) {
    TRACE("invalid processVerify");
    return -1;
  }
  return 0;
}

namespace {

int runCall(QuorvantAPIContext* ctx, QvtCall* call, const char* failure) {
  TRACE_SCOPE("QuorvantDll::runCall");
  if (call == nullptr) {
    TRACE("call == NULL");
    return -1;
  }
  if (!call->call()) {
    // The text is passed as an argument, so a percent sign in it is not read as a format.
    TRACE("%s", failure);
    return -1;
  }
  (void)ctx;
  return 0;
}

}  // namespace

int processSignFiles(QuorvantAPIContext* ctx) {
  ctx->clear();
  // The new call object replaces the previous one and works on this context's parameters, so files
  // must be queued beforehand.
  return runCall(ctx, ctx->createCallSign(), "invalid processSign");
}

int processEncryptFiles(QuorvantAPIContext* ctx) {
  ctx->clear();
  return runCall(ctx, ctx->createCallEncrypt(), "invalid processEncrypt");
}

int processSignEncryptFiles(QuorvantAPIContext* ctx) {
  ctx->clear();
  return runCall(ctx, ctx->createCallSignEncrypt(), "invalid processSignEncrypt");
}

int processFileCount(QuorvantAPIContext* ctx) { return ctx->fileCount(); }

std::string getErrorMsg(QuorvantAPIContext* ctx) { return ctx->text(); }

QvtAPIData* signerData(QuorvantAPIContext* ctx, const char* file) {
  // Once an in-library verification exists, its reader answers and file is ignored, even if it
  // names another path.
  if (ProcessVerify* verify = ctx->processVerify()) return verify->reader();
  return ctx->getAPIData(text(file));
}

}  // namespace QuorvantDll
