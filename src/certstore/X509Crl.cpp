#include "certstore/X509Crl.h"

#include <algorithm>
#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "core/Exceptions.h"
#include "core/File.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/CertParser.h"

namespace {

const ASN1Object& child(const ASN1Object& node, int index) {
  if (index < 0 || index >= node.children.count()) throw BaseException("ASN1Object int []");
  return node.children.at(index);
}

std::string decoded(const ASN1Object& node) {
  std::string text;
  ASN1DecoderInterface::derDecode(node, text);
  return text;
}

std::string structure(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

bool isCriticalFlag(const ASN1Object& node) {
  return node.getTypeName() == "BOOLEAN" && !node.content.empty() && node.content[0] != 0;
}

int32_t reasonOf(const ASN1Object& value) {
  const ContentOctets& octets = value.content;
  if (octets.size() < 3) return 9;
  switch (octets[2]) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 8: return 8;
    default: return 9;
  }
}

}  // namespace

std::string integerValueKey(const uchar* content, size_t size) {
  size_t start = 0;
  while (start + 1 < size &&
         ((content[start] == 0x00 && content[start + 1] < 0x80) || (content[start] == 0xFF && content[start + 1] >= 0x80)))
    ++start;
  return std::string(reinterpret_cast<const char*>(content) + start, size - start);
}

std::string integerValueKey(const ByteVec& content) { return integerValueKey(content.data(), content.size()); }

// ---- entries --------------------------------------------------------------------------------

bool CrlEntry::init(const ASN1Object& element) { return init(element, nullptr); }

bool CrlEntry::init(const ASN1Object& element, CrlOidCache* oids) {
  TRACE_SCOPE("CrlEntry::init");
  try {
    if (element.children.count() < 2) throw BaseException("ASN1Object int []");
    serialNumber = child(element, 0);
    serialText = decoded(child(element, 0));
    revocationDate = decoded(child(element, 1));
    extensions.clear();
    hasUnknownCriticalExtension = false;
    if (element.children.count() > 2) {
      const ASN1Object& list = child(element, 2);
      for (int i = 0; i < list.children.count(); ++i) {
        const ASN1Object& e = child(list, i);
        CrlExtension extension;
        const ASN1Object& oidNode = child(e, 0);
        if (oids != nullptr && oidNode.isObjectIdentifier()) {
          std::string key(reinterpret_cast<const char*>(oidNode.content.data()), oidNode.content.size());
          auto found = oids->find(key);
          if (found == oids->end()) {
            CertParser::parseObjectIdentifier(oidNode, extension.oid);
            oids->emplace(std::move(key), extension.oid);
          } else {
            extension.oid = found->second;
          }
        } else {
          CertParser::parseObjectIdentifier(oidNode, extension.oid);
        }
        int n = e.children.count();
        if (n == 2) extension.value = child(e, 1);
        else if (n == 3) extension.value = child(e, 2);
        extension.critical = n == 3 && isCriticalFlag(child(e, 1));
        const std::string& oid = extension.oid.oidText;
        if (oid == "2 5 29 21" && !extension.value.empty()) extension.reason = reasonOf(extension.value.node());
        // reasonCode, invalidityDate and certificateIssuer are read; others not.
        if (extension.critical && oid != "2 5 29 21" && oid != "2 5 29 24") hasUnknownCriticalExtension = true;
        extensions.push_back(std::move(extension));
      }
    }
    return true;
  } catch (...) {
    if (traceIsOn()) TRACE("ASN1Error %s", structure(element).c_str());
    return false;
  }
}

int32_t CrlEntry::getReason() const {
  for (const CrlExtension& extension : extensions)
    if (extension.oid.oidText == "2 5 29 21") return extension.reason;
  return 9;
}

// ---- the CRL --------------------------------------------------------------------------------

bool X509Crl::load(const ByteVec& bytes) {
  auto crl = std::make_unique<ASN1Object>();
  if (bytes.empty() || !crl->parse(bytes)) return false;
  return initTree(std::move(crl));
}

bool X509Crl::init(const ASN1Object& crl) { return initTree(std::make_unique<ASN1Object>(crl)); }

bool X509Crl::initTree(std::unique_ptr<ASN1Object> crl) {
  TRACE_SCOPE("X509Crl::init");
  parsed = 0;
  const ASN1Object& r = *crl;
  try {
    const ASN1Object& t = child(r, 0);
    if (t.children.count() < 1) throw BaseException("ASN1Object int []");
    int i = 0;
    if (child(t, 0).getTypeName() == "INTEGER") {
      version = decoded(child(t, 0));
      i = 1;
    } else {
      version = "1";
    }
    TRACE("Version: %s", version.c_str());
    if (!signatureAlgorithm.parse(child(t, i))) throw BaseException("AlgorithmIdentifier");
    ++i;
    issuer.clear();
    CertParser::parseName(child(t, i), issuer);
    ++i;
    thisUpdate = decoded(child(t, i));
    TRACE("ThisUp: %s", thisUpdate.c_str());
    ++i;
    const ASN1Object& next = child(t, i);
    hasNextUpdate = false;
    nextUpdate.clear();
    if (next.getTypeName() == "UTCTIME" || next.getTypeName() == "UTCTIME_SHORT") {
      nextUpdate = decoded(next);
      hasNextUpdate = true;
      ++i;
    }
    TRACE("NextUp: %s", nextUpdate.c_str());
    entries.clear();
    if (i < t.children.count() && !child(t, i).identifier.empty() && child(t, i).identifier.front() == 0x30) {
      const ASN1Object& list = child(t, i);
      int n = list.children.count();
      TRACE("Entrys: %i ", n);
      entries.reserve(static_cast<size_t>(n));
      CrlOidCache oids;
      for (int j = 0; j < n; ++j) {
        CrlEntry entry;
        if (!entry.init(child(list, j), &oids)) break;
        entries.push_back(std::move(entry));
      }
      ++i;
    }
    hasCrlNumber = false;
    hasAuthorityKeyIdentifier = false;
    hasUnknownCriticalExtension = false;
    otherExtensions.clear();
    if (t.children.count() == i + 1 && !child(t, i).identifier.empty() && child(t, i).identifier.front() == 0xA0) {
      const ASN1Object& list = child(child(t, i), 0);
      int n = list.children.count();
      for (int k = 0; k < n; ++k) {
        const ASN1Object& e = child(list, k);
        ObjectIdentifier oid;
        CertParser::parseObjectIdentifier(child(e, 0), oid);
        TRACE("Extension: %i von %i: %s", k, n, oid.oidText.c_str());
        int count = e.children.count();
        bool critical = count == 3 && isCriticalFlag(child(e, 1));
        if (oid.oidText == "2 5 29 20") {
          if (count != 2 && count != 3) throw BaseException("wrong crlNumber Extension");
          const ASN1Object& value = child(e, count - 1);
          crlNumber.assign(value.content.begin(), value.content.end());
          decodeHex(crlNumber, crlNumberText);
          hasCrlNumber = true;
        } else if (oid.oidText == "2 5 29 35") {
          authorityKeyIdentifier.init(e);
          hasAuthorityKeyIdentifier = true;
        } else {
          AttributTypeAndValue other;
          other.type = oid;
          for (int v = 1; v < count; ++v) other.values.push_back(decoded(child(e, v)));
          otherExtensions.push_back(std::move(other));
          if (critical) hasUnknownCriticalExtension = true;
        }
      }
    }
    if (r.children.count() > 2) signature.assign(child(r, 2).content.begin(), child(r, 2).content.end());
    else signature.clear();
    tree.adopt(std::move(crl));
    buildIndex();
    TRACE("Crl finished");
    parsed = 1;
    return true;
  } catch (...) {
    if (traceIsOn()) TRACE("ASN1Error %s", structure(r).c_str());
    return false;
  }
}

void X509Crl::buildIndex() {
  index_.clear();
  index_.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ASN1Object& serial = entries[i].serialNumber.node();
    // emplace keeps the first of equal serials.
    index_.emplace(integerValueKey(serial.content.data(), serial.content.size()), static_cast<int32_t>(i));
  }
}

bool X509Crl::getRevokedEntry(const ASN1Object& serial, CrlEntry& out) const {
  auto it = index_.find(integerValueKey(serial.content.data(), serial.content.size()));
  if (it == index_.end()) return false;
  out = entries[static_cast<size_t>(it->second)];
  return true;
}

int32_t X509Crl::checkTimes(const std::string& time) const {
  Time now(time);
  Time issued(thisUpdate);
  if (!now.isValid() || !issued.isValid()) return kCrlBadTime;
  if (now.isBefore(issued)) return kCrlNotYetValid;
  if (hasNextUpdate) {
    Time next(nextUpdate);
    if (!next.isValid()) return kCrlBadTime;
    if (next.isBefore(now)) return kCrlExpired;
  }
  return kCrlCurrent;
}

std::string X509Crl::getFileName() const {
  std::string value;
  bool isHexOfWC = false;
  issuer.findOrganisationOrCommonName(value, isHexOfWC);
  std::string text = wstring2ansi(UString(value, isHexOfWC ? 1 : 0));
  text += "_" + crlNumberText + ".crl";
  std::string out;
  for (char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    out += keep ? c : '_';
  }
  return out;
}
