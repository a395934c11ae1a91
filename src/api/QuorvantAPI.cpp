// The 28 exported functions. Each is thin: one to four wrappers, and every
// exception that reaches it becomes the result -1 with its text.
#include "api/QuorvantAPI.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "api/ApiTexts.h"
#include "api/ProcessVerify.h"
#include "api/QuorvantAPIContext.h"
#include "api/QuorvantDll.h"
#include "api/StartUp.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "messages/SystemErrorText.h"
#include "messages/Vxb2StrMap.h"
#include "platform/FileSystem.h"
#include "x509/SubjectPublicKeyInfo.h"

namespace {

// Runs the body; an exception gives `failure`, its text in the thread's
// error text and, when there is a context, in the context message.
template <class Result, class Body>
Result guarded(QuorvantAPIContext* ctx, Result failure, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    // The trace text is set before the context is touched, so the reason survives when there is no
    // context or when adding to it throws.
    traceSetError("exception: %s", e.what());
    // Building the string or adding it can throw as well, for example when memory runs out. The
    // inner try swallows that, because an exception leaving this function would pass through the
    // extern "C" functions into the caller.
    try {
      if (ctx != nullptr) ctx->add(std::string(e.what()));
    } catch (...) {
    }
  } catch (...) {
    traceSetError("unknown exception");
    try {
      if (ctx != nullptr) ctx->add(apiText(API_OP_INTERNAL, "Internal error."));
    } catch (...) {
    }
  }
  // Reached only from the two handlers; a body that finishes has already returned its own value.
  return failure;
}

// As guarded, for the functions that need a context: without one the
// result is `failure` at once.
template <class Result, class Body>
Result withContext(QuorvantAPIContext* ctx, Result failure, Body body) {
  // Tested ahead of guarded, so a body run through here can use ctx without a check of its own.
  // The caller finds the reason in the thread's error text only, as there is no context to hold a
  // message.
  if (ctx == nullptr) {
    traceSetError("no context");
    return failure;
  }
  return guarded<Result>(ctx, failure, body);
}

// Shared by both acquire functions, which differ only in the silent flag. The caller owns the
// returned context and gives it back through QuorvantAPIFreeContext.
QuorvantAPIContext* acquire(bool silent) {
  TRACE_SCOPE("QuorvantAPIAcquireContext");
  runStartUp(silent);
  auto* ctx = new QuorvantAPIContext(silent);
  ModuleState state = moduleState();
  // An empty product name in the module state keeps the name the new context already carries; the
  // two folders are handed over as they are, even when empty.
  ctx->setAppParam(state.productName.empty() ? ctx->productName : state.productName, state.installationDir,
                   state.tempDir);
  TRACE("Product=%s", ctx->productName.c_str());
  TRACE("Path   =%s", ctx->installationDir.c_str());
  TRACE("Temp   =%s", ctx->tempDir.c_str());
  TRACE("ctx=%p", static_cast<void*>(ctx));
  // The same pair, endCall and then reset(true), runs before a context is deleted;
  // QuorvantAPIResetContext passes false instead.
  ctx->endCall();
  ctx->reset(true);
  return ctx;
}

// Text protocol A: the size is written whenever the text exists.
int copyTextA(const std::string& text, char* buffer, int* size, bool nullBufferIsOk, const char* tooSmall) {
  TRACE_SCOPE("copyText");
  if (size == nullptr) return -1;
  int n = static_cast<int>(text.size());
  // The capacity has to be read before the length overwrites it, since caller and callee share the
  // one variable.
  int room = *size;
  *size = n;
  // With a text of 12 bytes and a capacity of 8, the size becomes 12, the result is -1 and the
  // buffer stays untouched, so the caller can come back with 12 bytes. At a capacity of 12 the
  // bytes fit exactly. No terminator is written at any capacity, so callers must use the size.
  if (room < n) {
    if (tooSmall != nullptr) TRACE("%s", tooSmall);
    return -1;
  }
  // Reached only when the stated capacity would have been enough. The size already holds the
  // length here, so nullBufferIsOk decides the return code and nothing else.
  if (buffer == nullptr) return nullBufferIsOk ? 0 : -1;
  std::memcpy(buffer, text.data(), text.size());
  return 0;
}

// Text protocol B: the size variable is the buffer's capacity on entry. Too
// small a capacity fails and stores the length; otherwise the text is
// copied, followed by a terminator when there is room for one, and the size
// variable receives the length.
int copyTextB(const std::string& text, char* buffer, int* size) {
  if (size == nullptr) return -1;
  int n = static_cast<int>(text.size());
  // A caller learns the length by passing a capacity that is too small: with 0 for a text of 10
  // bytes the result is -1 and the size becomes 10.
  if (*size < n) {
    *size = n;
    return -1;
  }
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, text.data(), text.size());
  // This must look at the capacity before the next line replaces it with the length. For a text of
  // 10 bytes, a capacity of 11 gets a terminator at buffer[10], while a capacity of 10 gets the
  // bare text; the size ends as 10 in both cases, so the terminator is never counted.
  if (*size > n) buffer[n] = '\0';
  *size = n;
  return 0;
}

// Missing arrays or a count of 0 or less add nothing and still give 0. The callers do not look at
// this result: they run checkRecipients next, which judges the list the context really holds.
int addRecipients(QuorvantAPIContext* ctx, int count, const int* sizes, const unsigned char* const* certs) {
  if (count <= 0 || sizes == nullptr || certs == nullptr) return 0;
  for (int i = 0; i < count; ++i) QuorvantDll::addRecipient(ctx, certs[i], sizes[i]);
  return 0;
}

// A job for recipients that no recipient could read fails here, with the
// reason, instead of in the main application without one. Certificates
// that do not parse are left out; one whose key is no RSA key fails the
// job (its holder could not read the file).
int checkRecipients(QuorvantAPIContext* ctx, int count) {
  TRACE_SCOPE("checkRecipients");
  for (const X509Certificate& recipient : ctx->recipients()) {
    // The first certificate with kKeyNone ends the check, so the message names one recipient even
    // if several are unusable.
    if (recipient.subjectPublicKeyInfo.publicKey.kind != kKeyNone) continue;
    ctx->clear();
    ctx->add(apiText(API_RECIPIENT_NO_RSA, "The recipient certificate of %ls has no RSA key: the file cannot be encrypted for it.",
                     {quotedText(recipient.getSubjectLabel("2 5 4 3"))}));
    return -1;
  }
  // The count is what the caller passed, the list is what was taken over. If one of three
  // certificates does not parse, the list holds two and the job goes on for those; if none parses,
  // the list is empty and the job fails. A count of 0 passes with an empty list, which is how
  // encryption with a password gets through.
  if (count > 0 && ctx->recipients().empty()) {
    ctx->clear();
    ctx->add(count == 1 ? apiText(API_RECIPIENT_NOT_CERT, "The recipient certificate is not a certificate.")
                        : apiText(API_RECIPIENTS_NOT_CERTS, "None of the %ls recipient certificates is a certificate.",
                                  {std::to_string(count)}));
    return -1;
  }
  return 0;
}

// A negative index names no file either: it fails as one past the end does.
bool validIndex(QuorvantAPIContext* ctx, int index) {
  TRACE_SCOPE("validIndex");
  // With three files the valid indexes are 0 to 2. With no files the upper limit is -1, so every
  // index is refused. The callers rely on this check before they ask the context for an entry.
  if (index < 0 || index > ctx->fileCount() - 1) {
    TRACE("invalid Index %d, maxIndex=%d", index, ctx->fileCount() - 1);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int QuorvantAPISetInvocationChain(TraceControl* control) {
  return guarded<int>(nullptr, -1, [&] {
    traceReplaceControl(control);
    // Success is 1 here, not the 0 that the job functions return.
    return 1;
  });
}

QuorvantAPIContext* QuorvantAPIAcquireContext(void) {
  // No context exists yet, so a failure during the acquisition gives a null pointer and leaves its
  // reason only in the thread's error text.
  return guarded<QuorvantAPIContext*>(nullptr, nullptr, [] { return acquire(false); });
}

QuorvantAPIContext* QuorvantAPIAcquireSilentContext(void) {
  return guarded<QuorvantAPIContext*>(nullptr, nullptr, [] { return acquire(true); });
}

int QuorvantAPIFreeContext(QuorvantAPIContext* ctx) {
  // The guard gets no context on purpose of lifetime: ctx may already be deleted when a handler
  // runs, and a message must not be added to it then.
  return guarded<int>(nullptr, -1, [&] {
    TRACE_SCOPE("QuorvantAPIFreeContext");
    // Freeing a null context succeeds, as does resetting one; the functions that go through
    // withContext answer -1 instead.
    if (ctx == nullptr) return 0;
    ctx->endCall();
    ctx->reset(true);
    delete ctx;
    return 0;
  });
}

int QuorvantAPIResetContext(QuorvantAPIContext* ctx) {
  return guarded<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIResetContext");
    if (ctx == nullptr) return 0;
    ctx->endCall();
    ctx->reset(false);
    return 0;
  });
}

int QuorvantAPISignExpl(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                        const char* format, int enableMainUI, int keepPrintableShell, int pdfSignIfPossible) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPISignExpl");
    // The single-file jobs share one order: reset, configure, add the file, process. The reset
    // comes first because it would otherwise undo what the later steps put into the context.
    QuorvantAPIResetContext(ctx);
    QuorvantDll::configure(ctx, "", "", enableMainUI, 1, 0, 0, "", -1, nullptr);
    if (QuorvantDll::addFile(ctx, inputFilepath, outputFilepath, format, keepPrintableShell, pdfSignIfPossible) != 0)
      return -1;
    return QuorvantDll::processSignFiles(ctx);
  });
}

int QuorvantAPISign(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath, const char* format,
                    int enableMainUI) {
  // The short form keeps the printable shell and does not ask for a PDF signature.
  return QuorvantAPISignExpl(ctx, inputFilepath, outputFilepath, format, enableMainUI, 1, 0);
}

int QuorvantAPISignAndEncryptExpl(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                  const char* format, int, int recipientCount, const int* certSizes,
                                  const unsigned char* const* certs, int keepPrintableShell, int pdfSignIfPossible) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPISignAndEncryptExpl");
    QuorvantAPIResetContext(ctx);
    // The unnamed int parameter is never read: the place where QuorvantAPISignExpl passes
    // enableMainUI holds a fixed 0 here.
    QuorvantDll::configure(ctx, "", "", 0, 1, 0, 0, "", -1, nullptr);
    if (QuorvantDll::addFile(ctx, inputFilepath, outputFilepath, format, keepPrintableShell, pdfSignIfPossible) != 0)
      return -1;
    // Encrypted, a detached signature would reach the recipient without the
    // document it signs.
    const std::string written = ctx->formatOf(0);
    // The test uses the format the context holds for the file once addFile has run, not the
    // caller's argument. Index 0 is the file just added, which relies on the reset above.
    if (written == "p7s") {
      ctx->add(apiText(API_ADD_DETACHED_ENCRYPTED,
                       "A detached signature (%ls) carries no document: choose an enveloping format to sign and "
                       "encrypt.",
                       {quotedText(written)}));
      return -1;
    }
    addRecipients(ctx, recipientCount, certSizes, certs);
    // Has to follow addRecipients and precede the processing, so that an unusable recipient stops
    // the job before it starts.
    if (checkRecipients(ctx, recipientCount) != 0) return -1;
    return QuorvantDll::processSignEncryptFiles(ctx);
  });
}

int QuorvantAPISignAndEncrypt(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                              const char* format, int reserved, int recipientCount, const int* certSizes,
                              const unsigned char* const* certs) {
  // The reserved value is passed on but has no effect, since the called function ignores that
  // parameter.
  return QuorvantAPISignAndEncryptExpl(ctx, inputFilepath, outputFilepath, format, reserved, recipientCount, certSizes,
                                       certs, 1, 0);
}

namespace {

// Common body of the three encrypt functions, which all appear in the trace under this one name.
// They differ in what they fill in: a password in pin, a list of certificates, or neither. It uses
// ctx unchecked, so it must be called from within withContext.
int encrypt(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath, int enableMainUI,
            const char* pin, int recipientCount, const int* certSizes, const unsigned char* const* certs) {
  TRACE_SCOPE("QuorvantAPIEncrypt");
  QuorvantAPIResetContext(ctx);
  QuorvantDll::configure(ctx, "", "", enableMainUI, 1, 0, 0, pin, -1, nullptr);
  if (QuorvantDll::addFile(ctx, inputFilepath, outputFilepath, "", 1, 0) != 0) return -1;
  addRecipients(ctx, recipientCount, certSizes, certs);
  if (checkRecipients(ctx, recipientCount) != 0) return -1;
  return QuorvantDll::processEncryptFiles(ctx);
}

}  // namespace

int QuorvantAPIEncrypt(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                       int enableMainUI) {
  return withContext<int>(ctx, -1,
                      [&] { return encrypt(ctx, inputFilepath, outputFilepath, enableMainUI, "", 0, nullptr, nullptr); });
}

int QuorvantAPIEncryptAsymetric(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                int enableMainUI, int recipientCount, const int* certSizes,
                                const unsigned char* const* certs) {
  return withContext<int>(ctx, -1, [&] {
    return encrypt(ctx, inputFilepath, outputFilepath, enableMainUI, "", recipientCount, certSizes, certs);
  });
}

int QuorvantAPIEncryptSymetric(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                               int enableMainUI, const char* password) {
  return withContext<int>(ctx, -1, [&] {
    // Without a password there is nothing to encrypt with.
    if (password == nullptr || *password == '\0') {
      // The common encrypt body, which normally does the reset, is not reached on this path.
      // Resetting here keeps the state of an earlier job from remaining beside the new message.
      QuorvantAPIResetContext(ctx);
      ctx->clear();
      ctx->add(apiText(API_NO_PASSWORD, "No password given to encrypt with."));
      return -1;
    }
    return encrypt(ctx, inputFilepath, outputFilepath, enableMainUI, password, 0, nullptr, nullptr);
  });
}

int QuorvantAPIVerifyDocumentation(QuorvantAPIContext* ctx, const char* inputFilepath, int enableMainUI,
                                   const char* verificationDocuDir, int* result) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIVerifyDocumentation");
    QuorvantAPIResetContext(ctx);
    QuorvantDll::configure(ctx, "", "", enableMainUI, 1, 0, 0, "", -1, verificationDocuDir);
    if (QuorvantDll::addFile(ctx, inputFilepath, "", "", 1, 0) != 0) return -1;
    // Without its folder the call would be a verification without documentation.
    if (!acceptDocumentationFolder(ctx, verificationDocuDir)) return -1;
    // A failed verification returns before the result variable is written, so the caller's old
    // value stays in it.
    if (QuorvantDll::processVerifyFiles(ctx, 1) != 0) return -1;
    // Only the three lowest bits of the extra value are handed out, so the result lies between 0
    // and 7: an extra value of 13 gives 5. Without a current call the function still returns 0 and
    // leaves the variable alone.
    if (verificationDocuDir != nullptr && result != nullptr && ctx->currentCall() != nullptr)
      *result = ctx->currentCall()->extraValue() & 7;
    return 0;
  });
}

int QuorvantAPIVerify(QuorvantAPIContext* ctx, const char* inputFilepath, int enableMainUI) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIVerify");
    QuorvantAPIResetContext(ctx);
    QuorvantDll::configure(ctx, "", "", enableMainUI, 1, 0, 0, "", -1, nullptr);
    if (QuorvantDll::addFile(ctx, inputFilepath, "", "", 1, 0) != 0) return -1;
    return QuorvantDll::processVerifyFiles(ctx, 1);
  });
}

int QuorvantAPIExport(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIExport");
    QuorvantAPIResetContext(ctx);
    // An export runs through the verification path. Against QuorvantAPIVerify the fifth and sixth
    // arguments change places, 0 and 1 instead of 1 and 0, and processVerifyFiles below gets 0
    // instead of 1.
    QuorvantDll::configure(ctx, "", "", 0, 0, 1, 0, "", -1, nullptr);
    if (QuorvantDll::addFile(ctx, inputFilepath, outputFilepath, "", 1, 0) != 0) return -1;
    return QuorvantDll::processVerifyFiles(ctx, 0);
  });
}

int QuorvantAPIBatchSignAddFileExpl(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                    const char* format, int keepPrintableShell, int pdfSignIfPossible) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIBatchSignAddFileExpl");
    // There is no reset here, unlike in the single-file jobs, so files add up over successive
    // calls until QuorvantAPIBatchSign processes them. A single-file job on the same context in
    // between starts with a reset.
    return QuorvantDll::addFile(ctx, inputFilepath, outputFilepath, format, keepPrintableShell, pdfSignIfPossible);
  });
}

int QuorvantAPIBatchSignAddFile(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                const char* format) {
  return QuorvantAPIBatchSignAddFileExpl(ctx, inputFilepath, outputFilepath, format, 1, 0);
}

int QuorvantAPIBatchSign(QuorvantAPIContext* ctx) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIBatchSign");
    traceClearError();
    QuorvantDll::configure(ctx, "", "", 0, 1, 0, 1, "", -1, nullptr);
    // Cleared a second time so that a text left behind by configure is not taken for the reason of
    // a signing failure. The test for an empty error text below depends on this.
    traceClearError();
    if (QuorvantDll::processSignFiles(ctx) == 0) return 0;
    // A more precise text set during the processing is kept; the general one only fills the gap.
    if (traceNoError()) traceSetError("processSignFiles failed");
    TRACE("rc=%d, error=%s", -1, traceGetError());
    return -1;
  });
}

int QuorvantAPIBatchSignFileCount(QuorvantAPIContext* ctx) {
  return withContext<int>(ctx, -1, [&] { return QuorvantDll::processFileCount(ctx); });
}

int QuorvantAPIBatchSignFileName(QuorvantAPIContext* ctx, int fileIndex, char* buffer, int* nameSize) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIBatchSignFileName");
    if (!validIndex(ctx, fileIndex)) return -1;
    // A null buffer is an error here even at a sufficient capacity, but the size has been stored
    // by then, so the length can still be read after the -1.
    return copyTextA(ctx->file(fileIndex).inputFilepath, buffer, nameSize, false, "nameBufferSize to small");
  });
}

int QuorvantAPIFileStatus(QuorvantAPIContext* ctx, int fileIndex) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIFileStatus");
    if (!validIndex(ctx, fileIndex)) return -1;
    return ctx->fileStatus(fileIndex);
  });
}

int QuorvantAPIFileStatusMsg(QuorvantAPIContext* ctx, int fileIndex, char* buffer, int* msgSize) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIFileStatusMsg");
    if (!validIndex(ctx, fileIndex)) return -1;
    return copyTextA(ctx->fileStatusMsg(fileIndex), buffer, msgSize, false, "msgBufferSize to small");
  });
}

int QuorvantAPIGetErrorMsg(QuorvantAPIContext* ctx, char* buffer, int* size) {
  // Unlike the file name and the status message, a null buffer counts as success here, provided
  // the capacity passed in covers the message. With a capacity of 0 and a message that is not
  // empty, the result is -1 and the size still receives the length.
  return withContext<int>(ctx, -1, [&] { return copyTextA(QuorvantDll::getErrorMsg(ctx), buffer, size, true, nullptr); });
}

int QuorvantAPIGetSignerCount(QuorvantAPIContext* ctx, const char* file) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("getSignerCount");
    QvtAPIData* data = QuorvantDll::signerData(ctx, file);
    // Having no reader is an error, -1, while a file that was read and has no signers gives 0.
    if (data == nullptr) {
      TRACE("apiData==Null");
      return -1;
    }
    int count = data->getSignerCount();
    // A file without signers that the call layer could not read says why,
    // in a message of this call's own; a verification's reader has told it
    // in the verification's message.
    if (count == 0 && ctx->processVerify() == nullptr) {
      // Cleared even when there is no reason to add, so that a message from an earlier call is not
      // read as the explanation for this 0.
      ctx->clear();
      if (!data->failureReason().empty()) ctx->add(data->failureReason());
    }
    return count;
  });
}

int QuorvantAPIGetSignerCert(QuorvantAPIContext* ctx, const char* file, int signerIndex, unsigned char* buffer,
                             int* result) {
  // Handled here and not by withContext, because the result variable must be set to -1 as well.
  if (ctx == nullptr) {
    if (result != nullptr) *result = -1;
    return -1;
  }
  // An exception returns 0, not -1. The caller recognises it by the result variable, which is set
  // to -1 before the lookups begin; a return of 0 alone therefore does not mean that a certificate
  // was found.
  return guarded<int>(ctx, 0, [&] {
    TRACE_SCOPE("QuorvantAPIGetSignerCert");
    // With a buffer the result variable is its capacity on entry.
    if (result == nullptr) return buffer == nullptr ? 0 : -1;
    // The capacity is saved first, because the same variable carries the answer from the next line
    // on.
    int32_t capacity = *result;
    *result = -1;
    X509Certificate certificate;
    QvtAPIData* data = QuorvantDll::signerData(ctx, file);
    ByteVec der;
    if (data == nullptr || !data->getSignerCert(signerIndex, certificate) ||
        !std::as_const(certificate.certificateTree).node().getData(der) || der.empty())
      return 0;
    *result = static_cast<int32_t>(der.size());
    // For a certificate of 1200 bytes, a null buffer gives 0 and the result 1200. A buffer with a
    // capacity of 1000 gives -1, also with 1200 in the result, and nothing is copied. From 1200 on
    // the bytes are copied.
    if (buffer == nullptr) return 0;
    if (capacity < *result) {
      TRACE("certBufferSize %d to small for %d", capacity, *result);
      return -1;
    }
    std::memcpy(buffer, der.data(), der.size());
    return 0;
  });
}

int QuorvantAPIGetSignerTime(QuorvantAPIContext* ctx, const char* file, int signerIndex, char* buffer, int* size) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIGetSignerTime");
    QvtAPIData* data = QuorvantDll::signerData(ctx, file);
    std::string time;
    // The size is left as it was when there is no signer or no time, whereas too small a capacity
    // replaces it with the length needed. That separates the two cases of -1.
    if (data == nullptr || !data->getSignerTime(signerIndex, time)) return -1;
    // This branch only chooses the trace line; copyTextB makes the actual decision, including the
    // one for a null size. The literal is split after its second escape because a hex escape takes
    // in all hex digits that follow, and the next letters, b and e, are such digits.
    if (size != nullptr && *size < static_cast<int>(time.size()))
      TRACE("\xc3\xbc" "bergebene Buffergroesse = %d, ben\xc3\xb6tigte Buffergroesse = %d", *size,
            static_cast<int>(time.size()));
    else
      TRACE("time = %s", time.c_str());
    return copyTextB(time, buffer, size);
  });
}

int QuorvantAPIGetSignerCertName(QuorvantAPIContext* ctx, const char* file, int signerIndex, char* buffer,
                                 int* size) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIGetSignerCertName");
    QvtAPIData* data = QuorvantDll::signerData(ctx, file);
    std::string name;
    // An unknown signer fails before the size is touched, as in QuorvantAPIGetSignerTime.
    if (data == nullptr || !data->getSignerName(signerIndex, name)) return -1;
    return copyTextB(name, buffer, size);
  });
}

int QuorvantAPIExportSignerCert(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                const char* outputFilepath) {
  return withContext<int>(ctx, -1, [&] {
    TRACE_SCOPE("QuorvantAPIExportSignerCert");
    // The message is this call's own, whatever came before.
    ctx->clear();
    // Null paths become empty strings, because a std::string must not be built from a null pointer
    // and both paths are quoted in the messages below.
    std::string input = file != nullptr ? file : "";
    std::string path = outputFilepath != nullptr ? outputFilepath : "";
    CallFile* entry = ctx->getCallData(input);
    QvtAPIData* data = entry != nullptr ? entry->getAPIData() : nullptr;
    X509Certificate certificate;
    ByteVec der;
    // Separates a file that could not be read from one that lacks the signer asked for. A file
    // without signers but also without a failure reason passes on and gets the message about the
    // index.
    if (data == nullptr || (data->getSignerCount() <= 0 && !data->failureReason().empty())) {
      ctx->add(apiText(API_EXPORT_CERT_UNREAD,
                       "File %ls cannot be read as a signed file: there is no certificate to export.",
                       {quotedText(input)}));
      return -1;
    }
    if (!data->getSignerCert(signerIndex, certificate) || !std::as_const(certificate.certificateTree).node().getData(der) ||
        der.empty()) {
      ctx->add(apiText(API_EXPORT_CERT_NO_SIGNER,
                       "File %ls has no signer with index %ls: there is no certificate to export.",
                       {quotedText(input), std::to_string(signerIndex)}));
      return -1;
    }
    // Must come before the write, which would otherwise replace the signed document with the
    // certificate taken from it.
    if (!path.empty() && platform::sameFile(input, path)) {
      ctx->add(apiText(API_ADD_OUTPUT_IS_INPUT, "Output file %ls is the input file: choose another output.",
                       {quotedText(path)}));
      return -1;
    }
    // A certificate is public: the file gets the mode the umask leaves.
    if (!writeFileReplacing(der, path)) {
      // errno is saved before the message is built, since the calls made for that may change it.
      // If it is 0, EIO is used, so the message does not describe a failed write as a success.
      int error = errno;
      ctx->add(apiText(API_EXPORT_CERT_WRITE, "Write error. File or path %ls cannot be written: %ls.",
                       {quotedText(path), systemErrorText(error != 0 ? error : EIO)}));
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
