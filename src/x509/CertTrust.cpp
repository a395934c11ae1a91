// Trust tests of certificates: regulator roots, qualified status, issuer
// path depth and RSA hash checks.
#include <fstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/DerAccess.h"
#include "x509/X509Certificate.h"

// ---- regulator fingerprints -------------------------------------------------------------

namespace {

// 20 upper-case hexadecimal pairs separated by single blanks.
bool isFingerprintForm(const std::string& text) {
  // 20 pairs of 2 characters and 19 blanks make 59.
  if (text.size() != 59) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Positions 2, 5, 8 and so on are the blanks. Lower-case digits are refused because find
    // compares whole strings exactly.
    if (i % 3 == 2) {
      if (c != ' ') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

RegTPFingerprints::RegTPFingerprints() {
  // The file name is appended as is, so the directory text has to end with a separator. Without a
  // directory the table starts empty and find returns -1.
  std::string dir = getProductInstallationPath();
  if (!dir.empty()) load(dir + "RegTPFingerprints.txt");
}

RegTPFingerprints& RegTPFingerprints::instance() {
  static RegTPFingerprints table;
  return table;
}

// Replaces the whole table. The file is read into a local list without the lock, which is then
// held only for the exchange, so a concurrent find sees either the old or the new list. A file
// that cannot be opened empties the table and gives false.
bool RegTPFingerprints::load(const std::string& path) {
  TRACE_SCOPE("RegTPFingerprints::load");
  std::vector<std::string> entries;
  std::ifstream in(path);
  if (!in) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    ++changes_;
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // getline can leave the carriage return of a CRLF line; with it a fingerprint would have 60
    // characters and be skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (isFingerprintForm(line)) entries.push_back(line);
    else TRACE("skipped line %s", line.c_str());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_ = std::move(entries);
  ++changes_;
  return true;
}

void RegTPFingerprints::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  ++changes_;
}

int RegTPFingerprints::find(const std::string& fingerprint) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i] == fingerprint) return static_cast<int>(i);
  return -1;
}

size_t RegTPFingerprints::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// ---- tests --------------------------------------------------------------------------------

void X509Certificate::getTBSFingerprint(std::string& text) const {
  // Hashes the encoding of the signed part, not the whole certificate. The 20 octets become 60
  // characters including a final blank, and dropping it leaves the 59-character form of the table.
  // Without a crypto provider the text stays empty.
  text.clear();
  ByteVec tbs;
  getTBSObject().getData(tbs);
  const X509CryptoIfc* crypto = x509Crypto();
  if (crypto == nullptr) return;
  decodeHex(crypto->sha1(tbs), text);
  if (!text.empty()) text.pop_back();
}

bool X509Certificate::isRegTPFingerprint(const std::string& fingerprint) {
  TRACE_SCOPE("X509Certificate::isRegTPFingerprint");
  TRACE("Fingerprint: %s", fingerprint.c_str());
  int index = RegTPFingerprints::instance().find(fingerprint);
  if (index < 0) return false;
  TRACE("Found: %d", index);
  return true;
}

namespace {

// Changes A to Z only, so the octets of umlauts stay as they are and the result does not depend on
// the locale.
void asciiLower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

// Compares the subject's whole organisation name (2 5 4 10) with three spellings; both sides are
// lowered first, so a name that merely contains one of them does not match.
bool X509Certificate::isRegTPOrganisation() const {
  std::string organisation = getLabelLocal(subject, "2 5 4 10");
  asciiLower(organisation);
  for (const char* known : {"Regulierungsbehörde für Telekommunikation und Post",
                            "Regulierungsbehoerde für Telekommunikation und Post", "RegTP"}) {
    std::string text = known;
    asciiLower(text);
    if (organisation == text) return true;
  }
  return false;
}

bool X509Certificate::isTCCertificate() const {
  TRACE_SCOPE("X509Certificate::isTCCertificate");
  for (const AttributTypeAndValue& attribute : issuer.attributes) {
    for (const std::string& stored : attribute.values) {
      std::string value = wstring2ansi(displayValue(stored));
      asciiLower(value);
      TRACE("Value=%s", value.c_str());
      // The value was lowered above, so the search text has to be lower case; a match anywhere in
      // the value counts.
      size_t at = value.find("tc velmora");
      TRACE("Compare Result=%i", at == std::string::npos ? -1 : static_cast<int>(at));
      if (at != std::string::npos) {
        TRACE("OK");
        return true;
      }
    }
  }
  return false;
}

// Looks at the country of the issuer, not of the subject.
bool X509Certificate::isGerman() const { return issuer.findType("2 5 4 6", "DE") >= 0; }

bool X509Certificate::isQualified() const {
  TRACE_SCOPE("X509Certificate::isQualified");
  if (isQualifiedState) {
    TRACE("isQualifiedState is set");
    return true;
  }
  // A conforming policy is enough whatever the issue date; only the statement test below depends
  // on it.
  bool policy = certificatePolicies.present && certificatePolicies.isSigGconform();
  std::string issuedText;
  getCertSignTime(issuedText, true);
  Time issued(issuedText);
  Time limit("20031231235959Z");
  bool statement = false;
  // Strictly after the limit: a certificate issued at 20040101000000Z needs the compliance entry,
  // while for one issued at 20031231235959Z the presence of the statement is enough.
  if (limit.isBefore(issued)) {
    TRACE("%s liegt nach dem 31.12.03", issuedText.c_str());
    statement = qcStatement.present && qcStatement.hasQcComplience();
    if (statement) TRACE("qcComplience enthalten!");
  } else {
    statement = qcStatement.present;
    if (statement) TRACE("qcStatement enthalten!");
  }
  return policy || statement;
}

bool X509Certificate::hasFullCertPath(CertPath& path) const {
  TRACE_SCOPE("X509Certificate::hasFullCertPath");
  TRACE("Subject: %s", getSubjectLabel("2 5 4 3").c_str());
  // Cleared first, so that without a store the caller does not see entries of an earlier search.
  path.clear();
  X509StoreIfc* store = x509Store();
  return store != nullptr && store->findFullCertPath(*this, path);
}

int X509Certificate::getCertPathDepth() const {
  CertPath path;
  bool complete = hasFullCertPath(path);
  int n = static_cast<int>(path.size());
  // A complete path of 3 certificates has depth 2, an incomplete one of 3 has depth 3. The test
  // for n > 0 keeps a complete but empty path at 0 instead of -1.
  return complete && n > 0 ? n - 1 : n;
}

// Applies the RSA key found in certBytes to the signature and compares the recovered digest with
// hash. A certificate that is not valid, a missing crypto provider or an empty modulus, as with
// keys of other algorithms, gives false.
bool X509Certificate::verifyHash(const ByteVec& hash, const ByteVec& signature, const ByteVec& certBytes) {
  TRACE_SCOPE("X509Certificate::verifyHash");
  X509Certificate cert;
  if (!cert.init(certBytes, true) || !cert.valid) {
    TRACE("No Cert");
    return false;
  }
  const PublicKeyValue& key = cert.subjectPublicKeyInfo.publicKey;
  bool tolerance = false;
  // An exception from this test leaves tolerance false and does not end the verification.
  try {
    tolerance = cert.isKelvarCertWithWrongPadding();
  } catch (...) {
  }
  if (traceScope_.enabled()) {
    TRACE("Hash:");
    TRACE_HEX(hash.data(), static_cast<int32_t>(hash.size()));
    TRACE("Signatur:");
    TRACE_HEX(signature.data(), static_cast<int32_t>(signature.size()));
    TRACE("Kelvar ? %s", tolerance ? "true" : "false");
    TRACE("Modulus:");
    TRACE_HEX(key.modulus.data(), static_cast<int32_t>(key.modulus.size()));
    TRACE("Exponent:");
    TRACE_HEX(key.publicExponent.data(), static_cast<int32_t>(key.publicExponent.size()));
  }
  const X509CryptoIfc* crypto = x509Crypto();
  if (crypto == nullptr || key.modulus.empty()) return false;
  ByteVec digest = crypto->computeSigModExp(signature, key.modulus, key.publicExponent, tolerance);
  if (traceScope_.enabled()) {
    TRACE("Calc Hash:");
    TRACE_HEX(digest.data(), static_cast<int32_t>(digest.size()));
  }
  return digest == hash;
}

namespace {

// The issuer of the one certificate whose signatures need the tolerant
// padding search: C=DE, O=Zertifizierungsstelle Verschl<C8>usselung und
// Authentisierung (T61), 0 2 262 1 10 7 20=1, CN=CA ENCAUTH 1:PN (T61).
ByteVec kelvarIssuer() {
  // Builds one SET { SEQUENCE { OID, value } }. Lengths are written as a single octet, which DER
  // allows only up to 127. The organisation has 58 characters, giving a SET of 69 octets, and the
  // four SETs add up to 124, so the longest length still fits.
  auto atv = [](const ByteVec& oid, uchar tag, const std::string& text) {
    ByteVec value;
    value.push_back(tag);
    value.push_back(static_cast<uchar>(text.size()));
    value.insert(value.end(), text.begin(), text.end());
    ByteVec seq{0x30, static_cast<uchar>(oid.size() + value.size())};
    seq.insert(seq.end(), oid.begin(), oid.end());
    seq.insert(seq.end(), value.begin(), value.end());
    ByteVec set{0x31, static_cast<uchar>(seq.size())};
    set.insert(set.end(), seq.begin(), seq.end());
    return set;
  };
  std::string organisation = "Zertifizierungsstelle Verschl";
  // T.61 writes the diaeresis as octet C8 before its base letter, here the u that follows.
  organisation += static_cast<char>(0xC8);
  organisation += "usselung und Authentisierung";
  ByteVec body;
  for (const ByteVec& rdn : {atv({0x06, 0x03, 0x55, 0x04, 0x06}, 0x13, "DE"),
                             atv({0x06, 0x03, 0x55, 0x04, 0x0A}, 0x14, organisation),
                             atv({0x06, 0x07, 0x02, 0x82, 0x06, 0x01, 0x0A, 0x07, 0x14}, 0x13, "1"),
                             atv({0x06, 0x03, 0x55, 0x04, 0x03}, 0x14, "CA ENCAUTH 1:PN")})
    body.insert(body.end(), rdn.begin(), rdn.end());
  ByteVec name{0x30, static_cast<uchar>(body.size())};
  name.insert(name.end(), body.begin(), body.end());
  return name;
}

}  // namespace

bool X509Certificate::isKelvarCertWithWrongPadding() const {
  TRACE_SCOPE("X509Certificate::isKelvarCertWithWrongPadding");
  static const ByteVec issuerBytes = kelvarIssuer();
  static const ByteVec serialBytes{0x02, 0x01, 0x00};
  // The serial number must be the INTEGER 0 (02 01 00) and the issuer must match octet by octet,
  // string tags and attribute order included. The indexes come from parseTBSCertificate.
  bool result = getTBSChild(serialNumberIndex).compareBytes(serialBytes) &&
                getTBSChild(issuerIndex).compareBytes(issuerBytes);
  TRACE("return %i", result ? 1 : 0);
  return result;
}

bool isWeakSignatureAlgorithm(const std::string& oid) {
  // RSA signatures with MD2, MD4 and MD5.
  return oid == "1 2 840 113549 1 1 2" || oid == "1 2 840 113549 1 1 3" || oid == "1 2 840 113549 1 1 4";
}

bool isWeakDigestAlgorithm(const std::string& oid) {
  // Takes the plain digest identifiers of MD2, MD4 and MD5 as well as the signature identifiers
  // above, so callers may pass either kind.
  return oid == "1 2 840 113549 2 2" || oid == "1 2 840 113549 2 4" || oid == "1 2 840 113549 2 5" ||
         isWeakSignatureAlgorithm(oid);
}

bool X509Certificate::hasWeakSignatureAlgorithm() const {
  // One match is enough, in the outer identifier or in the one inside the signed part.
  return isWeakSignatureAlgorithm(signatureAlgorithm.algorithm.oidText) ||
         isWeakSignatureAlgorithm(signature.algorithm.oidText);
}

bool X509Certificate::signatureAlgorithmsAgree() const {
  if (certificateTree.empty()) return false;
  try {
    // The counterpart of the outer algorithm follows the serial number, at TBS child 2 in v3 and
    // child 1 in v1. Whole encodings are compared, so a NULL parameter and an absent one differ.
    // node() is the const form here and leaves the tree shared.
    const ASN1Object& outer = childOf(certificateTree.node(), 1);
    const ASN1Object& inner = getTBSChild(serialNumberIndex + 1);
    return outer.compareBytes(inner);
  } catch (const std::exception&) {
    return false;
  }
}
