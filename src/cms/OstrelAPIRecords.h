#pragma once
// The records the companion time-stamp library and its client share, in the
// field order of the library's interface (native layout), and the entry
// types. The library is C; the records are plain.
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OSAPI_Server {
  int32_t kind;       // 3
  int32_t flags;      // 0
  int32_t errorCode;  // set by the library on failure
  int32_t port;
  int32_t timeoutMs;
  const char* name;  // host name, NUL-terminated
} OSAPI_Server;

typedef struct OSAPI_Blob {
  int32_t length;
  unsigned char* bytes;
} OSAPI_Blob;

typedef struct OSAPI_HashContext {
  int32_t algorithm;  // 256: SHA-1
  unsigned char* digest;  // set by OSAPI_HashFinalize
  int32_t digestLength;
  void* state;
} OSAPI_HashContext;

typedef struct OSAPI_TimestampInfo {
  OSAPI_Blob* token;
  OSAPI_Blob* issuerAndSerial;  // DER of the signer's IssuerAndSerialNumber
  OSAPI_Blob* issuerCertificate;  // set by OSAPI_GetIssuerCertificate
} OSAPI_TimestampInfo;

typedef struct OSAPI_StatusTSS {
  int32_t statusFlags;
  int32_t dcfMissingMinutes;
  int32_t temperature;
  int32_t accuracyMs;
  int32_t deviationMs;
  int32_t maxDeviationMs;
  int32_t battery1mV;
  int32_t battery2mV;
  int32_t clockSource;
} OSAPI_StatusTSS;

typedef struct OSAPI_SlotStatus {
  int32_t count;
  unsigned char slots[36];
} OSAPI_SlotStatus;

// Error codes the library leaves in the server record.
enum {
  OSAPI_OK = 0,
  OSAPI_ERR_ARGUMENT = 1,
  OSAPI_ERR_CONNECT = 2,
  OSAPI_ERR_TIMEOUT = 3,
  OSAPI_ERR_HTTP = 4,
  OSAPI_ERR_RESPONSE = 5,
  OSAPI_ERR_STATUS = 6,
  OSAPI_ERR_NONCE = 7,
  OSAPI_ERR_IMPRINT = 8,
  OSAPI_ERR_NOT_SUPPORTED = 9,
  OSAPI_ERR_NO_CERTIFICATE = 10,
};

typedef int (*OSAPI_GetTimestamp_t)(OSAPI_HashContext*, OSAPI_Blob**, int, OSAPI_Server*);
typedef int (*OSAPI_ReleaseASN1Blob_t)(OSAPI_Blob*);
typedef int (*OSAPI_CreateASN1Blob_t)(OSAPI_Blob**);
typedef int (*OSAPI_SetASN1Blob_t)(OSAPI_Blob*, const unsigned char*, int32_t);
typedef int (*OSAPI_IsValidSigned_t)(OSAPI_Blob*, OSAPI_Server*);
typedef int (*OSAPI_GetCertByIssuer_t)(OSAPI_Blob*, OSAPI_Blob**, OSAPI_Server*);
typedef int (*OSAPI_GetCertByName_t)(const char*, OSAPI_Blob**, OSAPI_Server*);
typedef int (*OSAPI_GetTime_t)(struct tm*, OSAPI_Server*);
typedef int (*OSAPI_GetTimestampInfo_t)(OSAPI_Blob*, int, OSAPI_TimestampInfo**, OSAPI_Server*);
typedef int (*OSAPI_GetIssuerCertificate_t)(OSAPI_TimestampInfo*, OSAPI_Server*);
typedef int (*OSAPI_SetIssuerCertificate_t)(OSAPI_TimestampInfo*, OSAPI_Blob*);
typedef int (*OSAPI_ReleaseTimestampInfo_t)(OSAPI_TimestampInfo*);
typedef int (*OSAPI_GetCertificatePath_t)(OSAPI_Blob*, OSAPI_Blob**, OSAPI_Server*);
typedef int (*OSAPI_GetStatusTSS_t)(OSAPI_StatusTSS*, OSAPI_Server*);
typedef int (*OSAPI_GetStatusAllSC_t)(OSAPI_SlotStatus*, OSAPI_Server*);
typedef OSAPI_HashContext* (*OSAPI_CreateHashContext_t)(int);
typedef int (*OSAPI_SetHashContext_t)(OSAPI_HashContext*, const unsigned char*, int32_t);
typedef int (*OSAPI_ReleaseHashContext_t)(OSAPI_HashContext*);
typedef int (*OSAPI_HashInitialize_t)(OSAPI_HashContext*);
typedef int (*OSAPI_HashBlock_t)(OSAPI_HashContext*, const unsigned char*, int32_t);
typedef int (*OSAPI_HashFinalize_t)(OSAPI_HashContext*);

#ifdef __cplusplus
}
#endif
