/*
 * Declares the typed records that hold the settings once read, with QvtLogicParam as the object
 * that gathers them in public fields. Its load methods take a file name or the bytes themselves,
 * and its parse methods take the bytes of a value. The records carry in-class initial values, so a
 * field that no setting writes still has a defined value.
 */
#pragma once
// The product's settings object (.pob) read into typed records: a DER SET
// of {name, type code, value} pairs, sections nested as SETs.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/LocalLanguage.h"
#include "core/RefCounted.h"
#include "core/UniString.h"
#include "net/ServiceSettings.h"

struct CardInterface {
  bool aktiv = false;
  int32_t typ = 0;
  std::string param;
  // Sixteen bits wide: a larger number assigned here loses its upper part, so 70000 would be kept
  // as 4464.
  uint16_t port = 0;
};

struct SigningParams {
  // card and softSingle both start true, so neither may be read as the negation of the other.
  bool card = true;
  bool softSingle = true;
  std::string softAutoSignCertPath;
  int32_t signFormat = 0;
  UniString reason;
  UniString location;
  bool adobePdfSign = true;
};

struct PdfStampProperties {
  bool isLine = false;
  int32_t pageNr = 0;
  // Lower case, whereas initLanguage() of the start-up compares its text with upper-case "DE"; the
  // two do not match unless case is folded.
  std::string language = "de";
  int32_t rotation = 0;
  int32_t position = 3;
  int32_t snType = 0;
  int32_t upDown = 30;
  int32_t leftRight = 30;
  std::string info;
  bool isGrey = false;
  int32_t stampSize = 0;
};

struct VerifyParams {
  bool usePath = true;
  bool disableSignStatusStartup = false;
  UniString defaultLogpath;
};

// The process-wide time-stamp values of the settings (a later load
// overwrites them).
struct TimestampProcessValues {
  int32_t tsServerPort = 318;
  int32_t tsDownloadTries = 3;
  std::string tsOstreliumURL;
  std::string tsZentrovaURL;
};
// Returned by value, so a caller's copy stays as it is when a later load overwrites the process's
// values.
TimestampProcessValues timestampProcessValues();

class QvtLogicParam {
 public:
  QvtLogicParam();
  ~QvtLogicParam();

  int loadFromASN1(const std::string& fileName);
  int loadFromASN1(const ByteVec& bytes);

  int parsePdfOptions(const ByteVec& value);
  int parsePdfStampProperties(const ByteVec& value);
  int parsePrinting(const ByteVec& value);
  int parseSigning(const ByteVec& value);
  int parseScanning(const ByteVec& value);
  int parseCardInterfaces(const ByteVec& value);
  int parseCardInterface(const ByteVec& value, CardInterface& entry);
  int parseParamLdap(const ByteVec& value);
  int parseParamOcsp(const ByteVec& value);
  int parseVeri(const ByteVec& value);
  int parseParamTimestamp(const ByteVec& value);
  int parseParamTCService(const ByteVec& value);
  int parseParamAsyncRecipients(const ByteVec& value);
  int parseParamProxy(const ByteVec& value);
  bool parseLanguage(const ByteVec& value);

  std::vector<CardInterface> cardInterfaces;
  RefPtr<LocalLanguage> language;
  int32_t resolution = 600;
  bool bitmap = false;
  SigningParams signing;
  PdfStampProperties pdfStamp;
  VerifyParams verifyParams;
  ServerParams timestampParams;
  ServerParams ldapParams;
  ServerParams ocspParams;
  bool dialogModus = false;
  std::vector<std::string> recipientList;
  ProxyParams proxyParams;
};
