/* The C interface of libQuorvantAPI: contexts, signing, encryption,
 * verification, batch signing, per-file status and signer information.
 *
 * Order of calls: acquire a context (QuorvantAPIAcquireContext, or
 * QuorvantAPIAcquireSilentContext for a context whose main application runs
 * silently), run jobs on it, read their results, free it with
 * QuorvantAPIFreeContext. A context belongs to one thread at a time. Every
 * one-file job (sign, encrypt, verify, export) first resets the context, so
 * the results readable afterwards are those of the last job. The library
 * owns the context; the caller owns every buffer and text it hands in, and
 * the library keeps no pointer to them after the call returns.
 *
 * Texts handed in are zero-terminated UTF-8 strings; a NULL output path or
 * format counts as an empty text. Flags count as set only when they equal
 * 1. Every function that takes a context returns its failure value (-1
 * unless said otherwise) for a NULL context and does nothing else.
 *
 * Job functions return 0 on success and -1 on failure; the reasons are in
 * QuorvantAPIGetErrorMsg and in the per-file status texts.
 *
 * Texts handed out follow one of two protocols:
 * - Length first (file names, status texts, the message text): the size
 *   variable is the buffer's capacity on entry and receives the text's
 *   length in bytes whenever the text exists. Too small a capacity gives
 *   -1 and copies nothing; otherwise the bytes are copied without a
 *   terminator. Call with capacity 0 to learn the length.
 * - Capacity (signer name and time): the size variable is the buffer's
 *   capacity on entry. Too small a capacity gives -1 and stores the needed
 *   length; otherwise the bytes are copied, a terminating zero follows when
 *   the capacity leaves room for it (pass length + 1 to get one), and the
 *   size variable receives the length. A NULL buffer copies nothing.
 *
 * Signing and the PIN: the library runs the main application (Quorvant in
 * the installation directory), which signs with the software certificate
 * (PKCS#12) its settings object Quorvant.pob names
 * (Signing.SoftAutoSignCertPath). The PIN comes in one of two ways: the
 * environment variable QUORVANT_PIN of the calling process, which the main
 * application inherits, or, when enableMainUI is 1 and a desktop is there
 * (DISPLAY or WAYLAND_DISPLAY), the main application's PIN entry dialog.
 * Without either the job fails with the file status 16, its status text
 * (QuorvantAPIFileStatusMsg) "Sign file "IN" error. Pin not initialized.";
 * a PIN that does not open the certificate gives 15 ("... Wrong pin."). The PIN reaches the main application in a private file that no
 * name on disk holds; the main application ends when the calling process
 * dies.
 *
 * Verdicts: QuorvantAPIVerify returns 0 for a file whose signatures and
 * certificate paths are sound, in two grades: "verified" (every signer's
 * revocation established as good) and "verified locally only" (revocation
 * not checked, unknown or not reachable; a verification without online
 * checks or a CRL ends so). After a 0 the message text
 * (QuorvantAPIGetErrorMsg) begins with "Verified locally only." ("Nur lokal
 * verifiziert." in German) for the second grade; QuorvantAPIVerifyDocumentation
 * gives the grade as its result value. Every signer's lines follow in the
 * message.
 *
 * The stand-in main application of this build signs as p7m, pk7, p7s and
 * signed PDF (pdfs; not pdfm), signs and encrypts, encrypts for recipients
 * or with a password and exports; it never prompts except for the PIN
 * entry dialog.
 *
 * Example (sign with the PIN from QUORVANT_PIN, then verify the result with
 * its documentation and tell the grades apart; cc host.c $(pkg-config
 * --cflags --libs quorvant-api)):
 *
 *   #include <stdio.h>
 *   #include <QuorvantAPI.h>
 *
 *   static void printMessage(QuorvantAPIContext* ctx) {
 *     char text[8192];
 *     int size = sizeof text;
 *     if (QuorvantAPIGetErrorMsg(ctx, text, &size) == 0) printf("%.*s\n", size, text);
 *     size = sizeof text;
 *     if (QuorvantAPIFileStatusMsg(ctx, 0, text, &size) == 0) printf("%.*s\n", size, text);
 *   }
 *
 *   int main(int argc, char** argv) {
 *     QuorvantAPIContext* ctx;
 *     int grade = -1;
 *     if (argc != 4) return 2;  // IN OUT.p7m DOCUMENTATION-FOLDER
 *     ctx = QuorvantAPIAcquireContext();
 *     if (ctx == NULL) return 2;
 *     if (QuorvantAPISign(ctx, argv[1], argv[2], "p7m", 0) != 0) {
 *       printf("not signed (status %d)\n", QuorvantAPIFileStatus(ctx, 0));
 *       printMessage(ctx);
 *       QuorvantAPIFreeContext(ctx);
 *       return 2;
 *     }
 *     if (QuorvantAPIVerifyDocumentation(ctx, argv[2], 0, argv[3], &grade) != 0) {
 *       printf("NOT valid\n");
 *     } else {
 *       printf("%s, %d signer(s)\n", grade == 0 ? "verified" : "verified locally only",
 *              QuorvantAPIGetSignerCount(ctx, argv[2]));
 *     }
 *     printMessage(ctx);
 *     QuorvantAPIFreeContext(ctx);
 *     return grade == 0 ? 0 : grade == 2 ? 3 : 1;
 *   }
 */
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

/* Hands the library the host's process-wide trace control, which then
 * receives all trace output and error handling; the host keeps owning it
 * and keeps it alive while the library is used. Returns 1. */
QUORVANT_API int QuorvantAPISetInvocationChain(TraceControl* control);

/* A new context, or NULL when none can be made. The first acquisition of
 * the process runs the start-up (installation directory, trace, trusted
 * issuer certificates, language), the same for both kinds. Free each
 * context with QuorvantAPIFreeContext. */
QUORVANT_API QuorvantAPIContext* QuorvantAPIAcquireContext(void);
/* As QuorvantAPIAcquireContext; the main application of its jobs is told to
 * run silently (-silent). */
QUORVANT_API QuorvantAPIContext* QuorvantAPIAcquireSilentContext(void);
/* Destroys the context and what its jobs left; NULL is accepted. The
 * context must not be used afterwards. Returns 0. */
QUORVANT_API int QuorvantAPIFreeContext(QuorvantAPIContext* ctx);
/* Forgets the queued files, their statuses, the recipients, the PIN and
 * the job's options; NULL is accepted. The last message
 * (QuorvantAPIGetErrorMsg) and the last verification the signer calls
 * describe stay until the next job replaces them. Returns 0. */
QUORVANT_API int QuorvantAPIResetContext(QuorvantAPIContext* ctx);

/* Signs inputFilepath into outputFilepath through the main application.
 * format: "pk7", "p7s", "p7m", "pdfs", "pdfm" or empty/NULL for the
 * installation's default; the output's extension must fit it ("pdf" for
 * the PDF formats). enableMainUI 1 allows the main application's window.
 * 0 / -1. */
QUORVANT_API int QuorvantAPISign(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                 const char* format, int enableMainUI);
/* As QuorvantAPISign, with the two per-file switches: keepPrintableShell 1
 * keeps a printable document's shell, pdfSignIfPossible 1 signs a PDF
 * input as a signed PDF where it can. QuorvantAPISign passes 1 and 0. */
QUORVANT_API int QuorvantAPISignExpl(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                     const char* format, int enableMainUI, int keepPrintableShell,
                                     int pdfSignIfPossible);
/* Signs and encrypts for recipients. certSizes[i] is the length of the DER
 * certificate certs[i], for i below recipientCount; a certificate that does
 * not parse is left out. reserved is not read (the main window stays
 * disabled). The arrays are read during the call only. The detached format
 * "p7s", named or the installation's default, is refused: the recipient
 * would get no document. 0 / -1. */
QUORVANT_API int QuorvantAPISignAndEncrypt(QuorvantAPIContext* ctx, const char* inputFilepath,
                                           const char* outputFilepath, const char* format, int reserved,
                                           int recipientCount, const int* certSizes,
                                           const unsigned char* const* certs);
/* As QuorvantAPISignAndEncrypt, with the per-file switches of
 * QuorvantAPISignExpl. */
QUORVANT_API int QuorvantAPISignAndEncryptExpl(QuorvantAPIContext* ctx, const char* inputFilepath,
                                               const char* outputFilepath, const char* format, int reserved,
                                               int recipientCount, const int* certSizes,
                                               const unsigned char* const* certs, int keepPrintableShell,
                                               int pdfSignIfPossible);
/* Encrypts through the main application with its own settings: no
 * recipients and no password are handed over, so only a main application
 * configured to encrypt on its own can do it. The stand-in main application
 * of this build has no such settings, and the call always fails there
 * (-1, the message and the file's status text saying that there is neither
 * a recipient certificate nor a password to encrypt for); use
 * QuorvantAPIEncryptAsymetric or QuorvantAPIEncryptSymetric. */
QUORVANT_API int QuorvantAPIEncrypt(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath,
                                    int enableMainUI);
/* Encrypts for recipients (arrays as in QuorvantAPISignAndEncrypt). */
QUORVANT_API int QuorvantAPIEncryptAsymetric(QuorvantAPIContext* ctx, const char* inputFilepath,
                                             const char* outputFilepath, int enableMainUI, int recipientCount,
                                             const int* certSizes, const unsigned char* const* certs);
/* Encrypts with a password (PBKDF2 and 3DES); the password reaches the main
 * application only through a private file that no name on disk holds. An
 * empty or NULL password fails the call. 0 / -1. */
QUORVANT_API int QuorvantAPIEncryptSymetric(QuorvantAPIContext* ctx, const char* inputFilepath,
                                            const char* outputFilepath, int enableMainUI, const char* password);
/* Verifies one file inside the library: 0 when it is validly signed, -1
 * otherwise. enableMainUI 1 shows the result dialog. Afterwards the signer
 * calls below describe this file, QuorvantAPIFileStatus(ctx, 0) and
 * QuorvantAPIFileStatusMsg(ctx, 0, ...) give its status. The data of a
 * detached signature is the file the environment variable
 * QUORVANT_SIGNED_DATA names, else the signature's name without its ending
 * ("doc" for "doc.p7s"); the message names the file looked for when it is
 * missing. Beside a file that reads no detached data (a signature that
 * carries its data, a PDF, a container) the variable is not used, and the
 * message's last line says so. */
QUORVANT_API int QuorvantAPIVerify(QuorvantAPIContext* ctx, const char* inputFilepath, int enableMainUI);
/* As QuorvantAPIVerify, and writes the verification documentation into the
 * folder verificationDocuDir, with online checks of revocation (OCSP, the
 * certificates' CRL distribution points). On success *result (when result
 * is not NULL) receives the verification's value, a number of three bits
 * (0 to 7) of which this library gives:
 *   0  verified: signatures, paths and every signer's revocation good;
 *   2  verified locally only: revocation not checked, unknown or not
 *      reachable.
 * A file that is not valid (1) fails the call (-1) and *result is not
 * written; 3 to 7 are not given. Asking for the documentation changes no
 * verdict: the value is the one the verification alone gives, with the
 * online answers of the documentation. A folder that cannot be made or
 * written (NULL, an empty name, a file) fails the call (-1) before the
 * verification, the reason in the message; QuorvantAPIFileStatus(ctx, 0) is
 * then -1. A file of the documentation that cannot be written (a symbolic
 * link under its name is refused, never followed; a folder in the way; a
 * full disk) fails the call (-1) after the verification: the message's
 * first line names the file and why, the verdict lines follow, and
 * QuorvantAPIFileStatus(ctx, 0) is 3. */
QUORVANT_API int QuorvantAPIVerifyDocumentation(QuorvantAPIContext* ctx, const char* inputFilepath,
                                                int enableMainUI, const char* verificationDocuDir, int* result);
/* Writes the signed content of inputFilepath to outputFilepath through the
 * main application. 0 / -1. */
QUORVANT_API int QuorvantAPIExport(QuorvantAPIContext* ctx, const char* inputFilepath, const char* outputFilepath);

/* Queues one file for QuorvantAPIBatchSign without resetting the context
 * (at most 127 files). Arguments as QuorvantAPISign. An output that a file
 * queued before already names, as its output or its input, is refused.
 * 0 / -1. */
QUORVANT_API int QuorvantAPIBatchSignAddFile(QuorvantAPIContext* ctx, const char* inputFilepath,
                                             const char* outputFilepath, const char* format);
/* As QuorvantAPIBatchSignAddFile, with the per-file switches of
 * QuorvantAPISignExpl. */
QUORVANT_API int QuorvantAPIBatchSignAddFileExpl(QuorvantAPIContext* ctx, const char* inputFilepath,
                                                 const char* outputFilepath, const char* format,
                                                 int keepPrintableShell, int pdfSignIfPossible);
/* Signs the queued files in one run of the main application. The queue
 * stays readable through the four calls below until the next reset. 0 / -1
 * (-1 also for an empty queue). It signs every file the context holds: a
 * file verified or exported on this context (QuorvantAPIVerify, ...) stays
 * in it, and is signed too, unless QuorvantAPIResetContext comes between. */
QUORVANT_API int QuorvantAPIBatchSign(QuorvantAPIContext* ctx);
/* Number of files of the last job or of the queue; -1 without context. */
QUORVANT_API int QuorvantAPIBatchSignFileCount(QuorvantAPIContext* ctx);
/* Input path of file fileIndex (0-based), length-first protocol; a NULL
 * buffer gives -1 after storing the length. An index beyond the files
 * gives -1 and leaves *nameSize alone. */
QUORVANT_API int QuorvantAPIBatchSignFileName(QuorvantAPIContext* ctx, int fileIndex, char* buffer, int* nameSize);
/* Status value of file fileIndex after the last job (0 done; see the
 * status text), or -1 for an index beyond the files. */
QUORVANT_API int QuorvantAPIFileStatus(QuorvantAPIContext* ctx, int fileIndex);
/* Status text of file fileIndex, protocol as QuorvantAPIBatchSignFileName. */
QUORVANT_API int QuorvantAPIFileStatusMsg(QuorvantAPIContext* ctx, int fileIndex, char* buffer, int* msgSize);
/* The context's message text (the reasons of the last failure),
 * length-first protocol; a NULL buffer with a large enough capacity gives 0
 * and the length. */
QUORVANT_API int QuorvantAPIGetErrorMsg(QuorvantAPIContext* ctx, char* buffer, int* size);

/* The signer calls describe the file last verified on this context
 * (QuorvantAPIVerify, QuorvantAPIVerifyDocumentation): file is then not
 * read, also after QuorvantAPIResetContext. On a context that has not
 * verified a file yet they open file themselves.
 * signerIndex counts from 0 below QuorvantAPIGetSignerCount. */

/* Number of signers, or -1 when the file cannot be read. */
QUORVANT_API int QuorvantAPIGetSignerCount(QuorvantAPIContext* ctx, const char* file);
/* DER encoding of a signer's certificate. With a NULL buffer *result
 * receives its length and the result is 0. With a buffer, *result is the
 * buffer's capacity on entry: too small a capacity gives -1 and stores the
 * needed length, copying nothing; otherwise the bytes are copied, *result
 * receives their number and the result is 0. A signer or certificate that
 * cannot be read gives 0 with *result -1. result must not be NULL when a
 * buffer is given. */
QUORVANT_API int QuorvantAPIGetSignerCert(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                          unsigned char* buffer, int* result);
/* A signer's signing time as text (capacity protocol); -1 when the signer
 * cannot be read. The text is the file's own: a PKCS#7 signature's
 * signingTime as stored (a UTCTime YYMMDDHHMMSSZ; one stored without its zone
 * gets the Z of the UTC it is judged as), a signed PDF's signingTime
 * or, without one, its /M date after "D:" (unsigned, not used as a check
 * time), a container's time as it holds it: its time stamp's time
 * (YYYYMMDDHHMMSS with Z or its zone) or, without one, its signer's
 * signingTime (a UTCTime YYMMDDHHMMSSZ); empty without any. A container's
 * time stamp gives its time only as the verification takes it: verified,
 * and over the item's data; one over other bytes gives an empty text. */
QUORVANT_API int QuorvantAPIGetSignerTime(QuorvantAPIContext* ctx, const char* file, int signerIndex, char* buffer,
                                          int* size);
/* A signer's name (the subject of the certificate that verified the
 * signature; capacity protocol); -1 when the signer cannot be read. */
QUORVANT_API int QuorvantAPIGetSignerCertName(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                              char* buffer, int* size);
/* Writes a signer's certificate (DER) to outputFilepath. 0 / -1. */
QUORVANT_API int QuorvantAPIExportSignerCert(QuorvantAPIContext* ctx, const char* file, int signerIndex,
                                             const char* outputFilepath);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANT_API_H */
