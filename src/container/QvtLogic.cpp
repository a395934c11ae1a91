#include "container/QvtLogic.h"

#include <string>
#include <vector>

#include "certstore/X509CRLManager.h"
#include "certstore/X509Crl.h"
#include "certstore/X509Manager.h"
#include "container/QvtReadIO.h"
#include "core/Base64.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "x509/PemBlocks.h"
#include "x509/X509Certificate.h"

namespace {

// The new item of an opener, read from the file (or the file's first DER
// element only); null when it cannot be.
QvtData* newFileItem(QvtReadIO& reader, QvtDataList& list, const std::string& path, bool firstElement = false,
                     bool* whole = nullptr) {
  TRACE_SCOPE("newFileItem");
  reader.makeNewDataItem(list, path, NOSPECIALIZED_DATA);
  QvtData* item = list.last();
  if (item == nullptr) {
    TRACE("Keine Daten gefunden");
    return nullptr;
  }
  if (!(firstElement ? readLeadingElement(item->dataBytes, path, whole) : readFile(item->dataBytes, path))) return nullptr;
  TRACE("%i bytes read", static_cast<int>(item->dataBytes.size()));
  TRACE("set type (%i). set name...", NOSPECIALIZED_DATA);
  item->setDataType(NOSPECIALIZED_DATA);
  item->dataName = fileName(path);
  return item;
}

// A certificate goes to the cache, never to the trust anchors.
bool takeCertificate(const ByteVec& der) {
  X509Certificate cert;
  if (!cert.init(der, false) || !cert.valid) return false;
  X509Manager::getInstance()->addCertToCache(cert);
  return true;
}

}  // namespace

bool QvtLogic::openCrt(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openCrt");
  TRACE("read certificate from %s...", path.c_str());
  // The certificate is the file's first element; the item holds the whole
  // file, read only when it is one.
  QvtData* item = newFileItem(reader, list, path, true);
  if (item == nullptr) return false;
  if (!takeCertificate(item->dataBytes)) {
    TRACE_ERROR("%s enth\xc3\xa4lt kein Zertifikat", path.c_str());
    return false;
  }
  return readFile(item->dataBytes, path);
}

bool QvtLogic::openPem(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openPem");
  // A file without the line that begins a block holds no certificate and
  // is not read whole.
  bool begins = false;
  if (fileContainsAny(path, {kPemBegin}, begins) && !begins) {
    reader.makeNewDataItem(list, path, NOSPECIALIZED_DATA);
    TRACE_ERROR("%s enth\xc3\xa4lt kein Zertifikat", path.c_str());
    return false;
  }
  QvtData* item = newFileItem(reader, list, path);
  if (item == nullptr) return false;
  TRACE("read %i bytes", static_cast<int>(item->dataBytes.size()));
  // Every certificate block of the file, in order.
  std::vector<ByteVec> blocks = pemCertificateBlocks(item->dataBytes);
  TRACE("%i certificate blocks", static_cast<int>(blocks.size()));
  int taken = 0;
  ByteVec first;
  for (const ByteVec& der : blocks)
    if (takeCertificate(der)) {
      if (taken++ == 0) first = der;
    }
  if (taken == 0) {
    TRACE_ERROR("%s enth\xc3\xa4lt kein Zertifikat", path.c_str());
    return false;
  }
  item->dataBytes.swap(first);
  TRACE("set name (%s).", item->dataName.c_str());
  TRACE("File=%s Bytes=%i", path.c_str(), static_cast<int>(item->dataBytes.size()));
  return true;
}

bool QvtLogic::openCrl(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openCrl");
  TRACE("read crlfrom %s...", path.c_str());
  // A CRL is one DER element as long as the file, or a PEM block: a file
  // that can hold neither is not read whole.
  bool whole = false;
  QvtData* item = newFileItem(reader, list, path, true, &whole);
  if (item == nullptr) return false;
  if (!whole) {
    bool pem = false;
    if (!item->dataBytes.empty() && item->dataBytes[0] == 0x30) return false;
    if (!fileContainsAny(path, {kPemCrlBegin}, pem) || !pem || !readFile(item->dataBytes, path)) return false;
  }
  if (traceIsOn()) {
    TRACE("set name (%s).", item->dataName.c_str());
    TRACE("File=%s Bytes=%i", path.c_str(), static_cast<int>(item->dataBytes.size()));
  }
  // A PEM file: its first CRL block.
  if (!item->dataBytes.empty() && item->dataBytes[0] != 0x30) {
    std::vector<ByteVec> blocks = pemCrlBlocks(item->dataBytes);
    if (!blocks.empty()) item->dataBytes.swap(blocks.front());
  }
  X509Crl crl;
  bool loaded = false;
  try {
    if (reader.crlItemsShareBytes || !reader.plainItemsKeepBytes) {
      // The bytes go to the CRL without a copy; the item reads them there.
      auto held = std::make_shared<ByteVec>(std::move(item->dataBytes));
      item->dataBytes.clear();
      loaded = crl.load(std::shared_ptr<const uchar>(held, held->data()), held->size());
      // Bytes that are no CRL stay the item's.
      if (!loaded && reader.plainItemsKeepBytes) item->dataBytes = std::move(*held);
      item->bytesInCrl = loaded && reader.plainItemsKeepBytes;
    } else {
      loaded = crl.load(item->dataBytes);
    }
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    loaded = false;
  }
  if (!reader.plainItemsKeepBytes) item->dataBytes.clear();
  if (!loaded) {
    TRACE("parsen fehlgeschlagen");
    return false;
  }
  // The copy shares the CRL's bytes and entry index.
  item->crl = std::make_shared<const X509Crl>(crl);
  // Stored only when its signature verifies with its issuer's key.
  X509CRLManager::getInstance()->addCrl(std::move(crl), File::getDirectory(path), fileName(path));
  return true;
}

bool QvtLogic::openOther(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openOther");
  reader.makeNewDataItem(list, path, NOSPECIALIZED_DATA);
  QvtData* item = list.last();
  if (item == nullptr) return false;
  if (reader.plainItemsKeepBytes ? !readFile(item->dataBytes, path) : !canReadFile(path)) return false;
  TRACE("%i bytes read. set type=2...", static_cast<int>(item->dataBytes.size()));
  TRACE("set type (%i). set name...", NOSPECIALIZED_DATA);
  item->setDataType(NOSPECIALIZED_DATA);
  item->setModified(false);
  item->dataName = reader.altName.empty() ? fileName(path) : fileName(reader.altName);
  TRACE("set name (%s).", item->dataName.c_str());
  return true;
}
