/* The C interface of libQuorvantAPI: contexts, signing, encryption,
 * verification, batch signing, per-file status and signer information.
 *
 * Texts handed in are zero-terminated UTF-8 strings. Texts handed out are
 * copied into the caller's buffer without a terminating zero; the caller's
 * size variable receives the length. Flags count as set only when they
 * equal 1. Job functions return 0 on success and -1 on failure; the reasons
 * are in QuorvantAPIGetErrorMsg and the per-file status texts. */
#ifndef QUORVANT_API_H
#define QUORVANT_API_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUORVANT_API __attribute__((visibility("default")))
#else
#define QUORVANT_API
#endif

typedef struct QuorvantAPIContext QuorvantAPIContext;
/* The host's trace control (see the library's trace layer); opaque here. */
typedef struct TraceControl TraceControl;

QUORVANT_API int QuorvantAPISetInvocationChain(TraceControl* control);

QUORVANT_API QuorvantAPIContext* QuorvantAPIAcquireContext(void);
QUORVANT_API QuorvantAPIContext* QuorvantAPIAcquireSilentContext(void);
QUORVANT_API int QuorvantAPIFreeContext(QuorvantAPIContext* ctx);
QUORVANT_API int QuorvantAPIResetContext(QuorvantAPIContext* ctx);

QUORVANT_API int QuorvantAPISign(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                 const char* format, int enableMainUI);
QUORVANT_API int QuorvantAPISignExpl(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                     const char* format, int enableMainUI, int keepPrintableShell,
                                     int pdfSignIfPossible);
QUORVANT_API int QuorvantAPISignAndEncrypt(QuorvantAPIContext* ctx, const char* inputFilepath,
                                           const char* outputFilepath, const char* format, int reserved,
                                           int recipientCount, const int* certSizes,
                                           const unsigned char* const* certs);
QUORVANT_API int QuorvantAPISignAndEncryptExpl(QuorvantAPIContext* ctx, const char* inputFilepath,
                                               const char* outputFilepath, const char* format, int reserved,
                                               int recipientCount, const int* certSizes,
                                               const unsigned char* const* certs, int keepPrintableShell,
                                               int pdfSignIfPossible);
QUORVANT_API int QuorvantAPIEncrypt(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                    int enableMainUI);
QUORVANT_API int QuorvantAPIEncryptAsymetric(QuorvantAPIContext* ctx, const char* inputFilepath,
                                             const char* outputFilepath, int enableMainUI, int recipientCount,
                                             const int* certSizes, const unsigned char* const* certs);
QUORVANT_API int QuorvantAPIEncryptSymetric(QuorvantAPIContext* ctx, const char* inputFilepath,
                                            const char* outputFilepath, int enableMainUI, const char* password);
QUORVANT_API int QuorvantAPIVerify(QuorvantAPIContext* ctx, const char* inputFilepath, int enableMainUI);
QUORVANT_API int QuorvantAPIVerifyDocumentation(QuorvantAPIContext* ctx, const char* inputFilepath,
                                                int enableMainUI, const char* verificationDocuDir, int* result);
QUORVANT_API int QuorvantAPIExport(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath);

QUORVANT_API int QuorvantAPIBatchSignAddFile(QuorvantAPIContext* ctx, const char* inputFilepath,
                                             const char* outputFilepath, const char* format);
QUORVANT_API int QuorvantAPIBatchSignAddFileExpl(QuorvantAPIContext* ctx, const char* inputFilepath,
                                                 const char* outputFilepath, const char* format,
                                                 int keepPrintableShell, int pdfSignIfPossible);
QUORVANT_API int QuorvantAPIBatchSign(QuorvantAPIContext* ctx);
QUORVANT_API int QuorvantAPIBatchSignFileCount(QuorvantAPIContext* ctx);
QUORVANT_API int QuorvantAPIBatchSignFileName(QuorvantAPIContext* ctx, int fileIndex, char* buffer, int* nameSize);
QUORVANT_API int QuorvantAPIFileStatus(QuorvantAPIContext* ctx, int fileIndex);
QUORVANT_API int QuorvantAPIFileStatusMsg(QuorvantAPIContext* ctx, int fileIndex, char* buffer, int* msgSize);
QUORVANT_API int QuorvantAPIGetErrorMsg(QuorvantAPIContext* ctx, char* buffer, int* size);

QUORVANT_API int QuorvantAPIGetSignerCount(QuorvantAPIContext* ctx, const char* file);
QUORVANT_API int QuorvantAPIGetSignerCert(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                          unsigned char* buffer, int* result);
QUORVANT_API int QuorvantAPIGetSignerTime(QuorvantAPIContext* ctx, const char* file, int signerIndex, char* buffer,
                                          int* size);
QUORVANT_API int QuorvantAPIGetSignerCertName(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                              char* buffer, int* size);
QUORVANT_API int QuorvantAPIExportSignerCert(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                             const char* outputFilepath);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANT_API_H */
