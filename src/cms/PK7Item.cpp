/*
 * Matches certificates to the signer of a PKCS#7 item, by issuer and serial number or by key
 * identifier, and then by trying the signature against each candidate's key. The free functions
 * scan a list directly, while the index answers with positions into the list it was built from, so
 * its answers hold only while that list keeps its order. Index hits by serial are candidates only
 * and still need the issuer compared. The process-wide store pointer and the reset of an item
 * before a new parse are also kept here.
 */
#include "cms/PK7Item.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>

#include "cms/RSADigest.h"
#include "x509/Extension.h"

namespace {
// Not owned: the atomic guards only the exchange of the pointer, so an installed store has to
// outlive its users.
std::atomic<PK7CertStoreIfc*> gStore{nullptr};

ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}
}  // namespace

// forceNoContentType and insertCrlf keep their values across a parse. Clearing the entries goes
// through clearCertItems so that the version count moves and an index of them is seen as stale.
void PK7DocumentItem::resetForParse() {
  dataBytes.clear();
  isPk7 = false;
  foreignBoundary = false;
  wasEncrypted = false;
  dataName.clear();
  signedItemFilename.clear();
  preSignDataFile.clear();
  dataType = kDataTypeOther;
  crlfInsertPos = -1;
  clearCertItems();
}

PK7CertStoreIfc* pk7CertStore() noexcept { return gStore.load(); }
void setPk7CertStore(PK7CertStoreIfc* store) noexcept { gStore.store(store); }

namespace {
// Indexes of the list's certificates with that issuer and serial; the first
// only when all is false.
const X509Certificate& certificateOf(const X509Certificate& cert) { return cert; }
// The two overloads let matchesOf serve lists of plain and of shared certificates with one body.
const X509Certificate& certificateOf(const SharedCertificate& cert) { return *cert; }

template <class List>
std::vector<size_t> matchesOf(const List& list, const ASN1Object& issuerAndSerial, bool all) {
  std::vector<size_t> out;
  if (issuerAndSerial.children.count() < 2) return out;
  ByteVec issuer = derOf(*issuerAndSerial.children[0]);
  ByteVec serial = derOf(*issuerAndSerial.children[1]);
  for (size_t i = 0; i < list.size(); ++i) {
    const X509Certificate& c = certificateOf(list[i]);
    if (c.certificateTree.empty()) continue;
    // A certificate whose issuer or serial cannot be read is passed over, so it does not end the
    // search for the others.
    try {
      if (derOf(c.getTBSChild(c.issuerIndex)) == issuer && derOf(c.getTBSChild(c.serialNumberIndex)) == serial) {
        out.push_back(i);
        if (!all) break;
      }
    } catch (const std::exception&) {
    }
  }
  return out;
}
}  // namespace

// Octets 00 8F and 8F both give the key 8F, and a serial of zero gives an empty key, which is
// still valid. Callers must therefore test the return value, not the key's length.
bool serialMatchKey(const ASN1Object& serial, std::string& key) {
  if (serial.identifier.size() != 1 || serial.identifier.front() != 0x02) return false;
  const uchar* p = serial.content.begin();
  while (p != serial.content.end() && *p == 0) ++p;
  key.assign(p, serial.content.end());
  return true;
}

void CertificateListIndex::clear() {
  size_ = 0;
  bySerial_.clear();
  serialUnkeyed_.clear();
  byKeyIdentifier_.clear();
}

void CertificateListIndex::build(const std::vector<X509Certificate>& list) {
  clear();
  for (const X509Certificate& cert : list) add(cert);
}

void CertificateListIndex::add(const X509Certificate& cert) {
  // The position is taken before the validity check, so skipped certificates still count. With an
  // unusable certificate at 1, its neighbours stay at 0 and 2, as in the list.
  size_t position = size_++;
  if (!cert.valid || cert.certificateTree.empty()) return;
  std::string key;
  if (serialMatchKey(cert.getTBSChild(cert.serialNumberIndex), key))
    bySerial_[key].push_back(position);
  else
    serialUnkeyed_.push_back(position);
  ByteVec id = subjectKeyIdentifierOf(cert);
  if (!id.empty()) byKeyIdentifier_[std::string(id.begin(), id.end())].push_back(position);
}

void CertificateListIndex::bySerial(const ASN1Object& serial, std::vector<size_t>& out) const {
  out.clear();
  std::string key;
  if (!serialMatchKey(serial, key)) {
    out.resize(size_);
    std::iota(out.begin(), out.end(), size_t{0});
    return;
  }
  auto it = bySerial_.find(key);
  if (it == bySerial_.end()) {
    // Certificates without a serial key cannot be ruled out by a look-up, so they are returned
    // even when no key matches.
    out = serialUnkeyed_;
    return;
  }
  // Both lists ascend because add appends growing positions, which std::merge requires. For
  // example, {1, 4} and {2} give 1, 2, 4, which is list order.
  std::merge(it->second.begin(), it->second.end(), serialUnkeyed_.begin(), serialUnkeyed_.end(),
             std::back_inserter(out));
}

void CertificateListIndex::byKeyIdentifier(const ByteVec& keyIdentifier, std::vector<size_t>& out) const {
  out.clear();
  auto it = byKeyIdentifier_.find(std::string(keyIdentifier.begin(), keyIdentifier.end()));
  if (it != byKeyIdentifier_.end()) out = it->second;
}

int findByIssuerAndSerial(const std::vector<X509Certificate>& list, const ASN1Object& issuerAndSerial) {
  std::vector<size_t> found = matchesOf(list, issuerAndSerial, false);
  return found.empty() ? -1 : static_cast<int>(found.front());
}

std::vector<SharedCertificate> allByIssuerAndSerial(const std::vector<SharedCertificate>& list,
                                                    const ASN1Object& issuerAndSerial) {
  std::vector<SharedCertificate> out;
  for (size_t i : matchesOf(list, issuerAndSerial, true)) out.push_back(list[i]);
  return out;
}

bool PK7CertStoreIfc::getCertsForKeyIdentifier(const ByteVec& keyIdentifier,
                                               const std::vector<SharedCertificate>& extra,
                                               std::vector<SharedCertificate>& out) {
  out = allByKeyIdentifier(extra, keyIdentifier);
  return !out.empty();
}

ByteVec subjectKeyIdentifierOf(const X509Certificate& cert) {
  const SubjectKeyIdentifier& ski = cert.subjectKeyIdentifier;
  if (!ski.present || ski.extnValue.empty()) return {};
  ASN1Object tree;
  try {
    // The extension value wraps a further OCTET STRING, whose content is the identifier. Anything
    // else counts as having none.
    if (!parseExtensionContent(ski.extnValue.node(), tree) || !tree.isOctetString()) return {};
  } catch (const std::exception&) {
    return {};
  }
  return tree.content.toVector();
}

std::vector<SharedCertificate> allByKeyIdentifier(const std::vector<SharedCertificate>& list,
                                                  const ByteVec& keyIdentifier) {
  std::vector<SharedCertificate> out;
  // Without this, an empty identifier would equal the empty result of every valid certificate that
  // has none.
  if (keyIdentifier.empty()) return out;
  for (const SharedCertificate& cert : list)
    if (cert->valid && subjectKeyIdentifierOf(*cert) == keyIdentifier) out.push_back(cert);
  return out;
}

bool putKeyHolderFirst(std::vector<SharedCertificate>& candidates, const ByteVec& signature) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    const PublicKeyValue& key = candidates[i]->subjectPublicKeyInfo.publicKey;
    if (key.modulus.empty() || signature.empty()) continue;
    RSASignatureInput input;
    input.signature = signature;
    input.modulus = key.modulus;
    input.exponent = key.publicExponent;
    input.tolerantPadding = candidates[i]->isKelvarCertWithWrongPadding();
    RSADigest rsa;
    try {
      // The input is rebuilt for each candidate because it is moved away here. A throw or an empty
      // digest means that this key does not open the signature.
      rsa.computeSigModExp(std::move(input));
    } catch (const std::exception&) {
      continue;
    }
    if (rsa.digest.empty()) continue;
    // Rotating only the range up to i keeps the others in order: with i = 2, A B C D becomes C A B
    // D.
    if (i > 0) std::rotate(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(i),
                           candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return true;
  }
  return false;
}
