#pragma once
// The openers of files that are not signed documents: certificates, PEM
// files, CRLs and any other file.
#include <cstdint>
#include <string>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "core/SecureString.h"

class QvtReadIO;
class QvtReadIOObserver;
class QvtDataList;

// Runs a script file in PostScript syntax with the product's operators; 0
// or -1. runQvtScript (QvtScriptOperators.h) by default; with none a .ps
// input is refused.
using QvtScriptRunnerFn = int (*)(const std::string& path);
void setQvtScriptRunner(QvtScriptRunnerFn runner);

class QvtLogic {
 public:
  // A certificate in DER form; it goes to the store's cache. False when the
  // bytes are no certificate.
  static bool openCrt(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  // A CRL in DER form; it goes to the CRL store when its signature
  // verifies. False when the bytes are no CRL.
  static bool openCrl(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  // PEM blocks of certificates (a chain too); each goes to the cache, the
  // item holds the first one's DER. False without a certificate block.
  static bool openPem(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  // Any file as plain data.
  static bool openOther(QvtReadIO& reader, QvtDataList& list, const std::string& path);

  // A signed container (.qvt) without a password; false for one that needs
  // a password or yields no item.
  static bool openQvt(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  // A script through the installed interpreter; the script file itself
  // becomes an item without data.
  static bool openPS(QvtReadIO& reader, QvtDataList& list, const std::string& path);

  // The reader path's container opener: the items go behind the dataOffset
  // items of the list. Status codes of VXB.h (4 opened).
  // The bytes are released once parsed.
  static bool openVxb(QvtReadIOObserver* observer, ByteVec bytes, const SecureString& password,
                      bool& needPassword, int32_t& status, int32_t dataOffset, const std::string& exportPath,
                      bool decoderFlag, QvtDataList& items);
  // The recipient form through the observer's session-key decryption: 0,
  // -1 (a recipient without certificate), -3 (no key), -5 (decryption or
  // parse failed).
  static int32_t callAsymDecryption(QvtReadIOObserver* observer, const ASN1Object& wrapper, ASN1Object& out);
};
