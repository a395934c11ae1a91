#pragma once
// The openers of files that are not signed documents: certificates, PEM
// files, CRLs and any other file.
#include <string>

class QvtReadIO;
class QvtDataList;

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
};
