#pragma once
// The time-stamp client: a TSPParser that knows one server and talks to it
// through the companion time-stamp library.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "cms/OstrelAPIRecords.h"
#include "cms/TSPParser.h"
#include "core/DynamicLibrary.h"

// The binding to the companion library, loaded by absolute path.
class OstrelAPIDll {
 public:
  // From the installation directory.
  OstrelAPIDll();
  explicit OstrelAPIDll(const std::string& path);
  ~OstrelAPIDll();
  OstrelAPIDll(const OstrelAPIDll&) = delete;
  OstrelAPIDll& operator=(const OstrelAPIDll&) = delete;

  bool loadLibrary(const std::string& path);
  bool isLoaded() const noexcept { return loaded_; }

  int getTimestamp(OSAPI_HashContext* context, OSAPI_Blob** out, int flags, OSAPI_Server* server);
  int releaseASN1Blob(OSAPI_Blob* blob);
  int createASN1Blob(OSAPI_Blob** out);
  int setASN1Blob(OSAPI_Blob* blob, const unsigned char* bytes, int32_t length);
  int getTime(struct tm* out, OSAPI_Server* server);
  int getTimestampInfo(OSAPI_Blob* token, int flags, OSAPI_TimestampInfo** out, OSAPI_Server* server);
  int getIssuerCertificate(OSAPI_TimestampInfo* info, OSAPI_Server* server);
  int releaseTimestampInfo(OSAPI_TimestampInfo* info);
  int getStatusTSS(OSAPI_StatusTSS* out, OSAPI_Server* server);
  int getStatusAllSC(OSAPI_SlotStatus* out, OSAPI_Server* server);
  OSAPI_HashContext* createHashContext(int algorithm);
  int releaseHashContext(OSAPI_HashContext* context);
  int hashInitialize(OSAPI_HashContext* context);
  int hashBlock(OSAPI_HashContext* context, const unsigned char* bytes, int32_t length);
  int hashFinalize(OSAPI_HashContext* context);

 private:
  DynamicLibrary library_;
  bool loaded_ = false;
  OSAPI_GetTimestamp_t getTimestamp_ = nullptr;
  OSAPI_ReleaseASN1Blob_t releaseASN1Blob_ = nullptr;
  OSAPI_CreateASN1Blob_t createASN1Blob_ = nullptr;
  OSAPI_SetASN1Blob_t setASN1Blob_ = nullptr;
  OSAPI_IsValidSigned_t isValidSigned_ = nullptr;
  OSAPI_GetCertByIssuer_t getCertByIssuer_ = nullptr;
  OSAPI_GetCertByName_t getCertByName_ = nullptr;
  OSAPI_GetTime_t getTime_ = nullptr;
  OSAPI_GetTimestampInfo_t getTimestampInfo_ = nullptr;
  OSAPI_GetIssuerCertificate_t getIssuerCertificate_ = nullptr;
  OSAPI_SetIssuerCertificate_t setIssuerCertificate_ = nullptr;
  OSAPI_ReleaseTimestampInfo_t releaseTimestampInfo_ = nullptr;
  OSAPI_GetCertificatePath_t getCertificatePath_ = nullptr;
  OSAPI_GetStatusTSS_t getStatusTSS_ = nullptr;
  OSAPI_GetStatusAllSC_t getStatusAllSC_ = nullptr;
  OSAPI_CreateHashContext_t createHashContext_ = nullptr;
  OSAPI_SetHashContext_t setHashContext_ = nullptr;
  OSAPI_ReleaseHashContext_t releaseHashContext_ = nullptr;
  OSAPI_HashInitialize_t hashInitialize_ = nullptr;
  OSAPI_HashBlock_t hashBlock_ = nullptr;
  OSAPI_HashFinalize_t hashFinalize_ = nullptr;
};

// The file name of the companion library in the installation directory.
extern const char* const kOstrelLibraryName;

class OSError : public std::exception {
 public:
  OSError(std::string message, int32_t code) : message(std::move(message)), code(code) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
  int32_t code;
};

struct TimestampServer {
  int32_t kind = 3;
  int32_t flags = 0;
  int32_t timeoutMs = 10000;
  int32_t port = 0;
  std::string name;

  // The library's record of this server (its name points into this object).
  OSAPI_Server record() const;
  bool getCertificateByIssuerAndSerial(OstrelAPIDll& library, OSAPI_TimestampInfo*& info, const ByteVec& token,
                                       int tries) const;
};

// Defaults of the settings TsOstreliumURL and TsZentrovaURL.
extern std::string gTsOstreliumURL;
extern std::string gTsZentrovaURL;

class TimestampIfc : public TSPParser {
 public:
  TimestampIfc(const std::string& serverName, int32_t port);
  // With the companion library at the given path.
  TimestampIfc(const std::string& serverName, int32_t port, const std::string& libraryPath);
  ~TimestampIfc() override;

  void init(const std::string& serverName, int32_t port);
  bool isAvailable();
  bool downloadTSCert(const ByteVec& token, int32_t tries);

  // The server record's time-out of every call (10000 ms).
  void setTimeoutMs(int32_t ms) noexcept { timeoutMs_ = ms; }

  std::string serverName;
  std::string serverPort;

 private:
  TimestampServer makeServer() const;
  std::unique_ptr<OstrelAPIDll> library_;
  std::string libraryPath_;
  int32_t timeoutMs_ = 10000;

  friend bool timestamp(OstrelAPIDll& library, const ByteVec& data, ByteVec& token, TimestampIfc& client,
                        const TimestampServer& server, OSAPI_TimestampInfo*& info);
};

bool timestamp(OstrelAPIDll& library, const ByteVec& data, ByteVec& token, TimestampIfc& client,
               const TimestampServer& server, OSAPI_TimestampInfo*& info);
