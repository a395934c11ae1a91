/*
 * Holds certificates in three lists (cache, installed, other) and answers look-ups by DER bytes,
 * issuer and serial, key identifier or attribute certificate holder. Folder files are first noted
 * as paths; loading them later fills the installed list, which is also the list that decides what
 * a trust anchor is. Certificates handed over by callers or met in a signed file go to the cache,
 * and end-entity ones to the other list as well. Entries marked as coming from a file are dropped
 * when the outermost signed-file scope opens and again when it closes. One recursive mutex guards
 * the lists, and a global counter tells outside readers that the store has changed.
 */
#include "certstore/X509Manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iterator>
#include <numeric>
#include <system_error>

#include "certstore/FindParentCertificates.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509CRLManager.h"
#include "cms/PK7Item.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "x509/Extension.h"
#include "x509/NameMatch.h"
#include "x509/PemBlocks.h"

std::atomic<X509Manager*> X509Manager::instance_{nullptr};

// Recursive because locked methods call one another: getOrCreateEntryAt() holds it while
// getEntry() and addCert() take it again. As a function-local static it is built on first use,
// whichever translation unit is initialised first.
std::recursive_mutex& certStoreMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {

// The length is passed along, so zero bytes inside the DER stay part of the key.
std::string keyOf(const ByteVec& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

// Empty for an invalid certificate. CertList::find() answers -1 for empty bytes, so such a
// certificate is not found in a list.
ByteVec certDer(const X509Certificate& cert) {
  ByteVec out;
  if (cert.valid) cert.certificateTree.node().getData(out);
  return out;
}

std::string subjectLabel(const X509Certificate& cert) { return cert.getSubjectLabel("2 5 4 3"); }


// Installed at load time so the certificate model reaches the store and
// the crypto primitives.
const bool gConnected = (connectCertStore(), true);

}  // namespace

// ---- lists ----------------------------------------------------------------------------------

const RefPtr<CertEntry>& CertList::at(int index) const {
  // Handed out for a position outside the list. Being static, the null entry outlives the call, so
  // the returned reference stays good; callers have to test it for null.
  static const RefPtr<CertEntry> spare;
  if (index < 0 || index >= count()) return spare;
  return entries_[static_cast<size_t>(index)];
}

// Does not look for duplicates; callers that want one entry per certificate call find() first. The
// position is taken before the push, so the first entry gets 0, and the same number goes into the
// DER and subject maps.
int CertList::append(const RefPtr<CertEntry>& entry) {
  // Counted once the entry is in.
  struct Counted {
    // Runs when append() is left, also by an exception, so a reader of certStoreChanges() does not
    // see the new count before the entry is in.
    ~Counted() { noteCertStoreChange(); }
  } counted;
  int index = count();
  entries_.push_back(entry);
  byDer_.emplace(keyOf(entry->der()), index);
  if (entry->cert().valid) {
    // A subject that cannot be turned into a key leaves the certificate out of bySubject_ only; it
    // stays in the list and is found by its DER bytes.
    try {
      bySubject_[nameMatchKey(entry->cert().getTBSChild(entry->cert().subjectIndex))].push_back(index);
    } catch (...) {
    }
  }
  index_.add(entry->cert());
  return index;
}

// Returns the lowest position when the same DER was appended more than once, since the order
// within equal keys is not the list order. -1 means not found or no bytes given.
int CertList::find(const ByteVec& der) const {
  if (der.empty()) return -1;
  auto range = byDer_.equal_range(keyOf(der));
  int best = -1;
  for (auto it = range.first; it != range.second; ++it)
    if (best < 0 || it->second < best) best = it->second;
  return best;
}

// Null when no certificate has this subject. The pointer leads into the list's own map, so use it
// under the store lock and not past dropFileCerts(), which replaces the lists.
const std::vector<int>* CertList::bySubject(const ASN1Object& name) const {
  auto it = bySubject_.find(nameMatchKey(name));
  return it == bySubject_.end() ? nullptr : &it->second;
}

// ---- the store ------------------------------------------------------------------------------

namespace {

// Atomic, so it can be read and raised without the store lock. The function-local static makes it
// usable while other globals are still being initialised.
std::atomic<uint64_t>& storeChangeCounter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

}  // namespace

// Compare two values for equality only; the difference is no number of certificates. A
// dropFileCerts() that keeps three entries raises it by at least four: one for each append() to
// the rebuilt lists and one at its end.
uint64_t certStoreChanges() { return storeChangeCounter().load(); }

void noteCertStoreChange() { ++storeChangeCounter(); }

// A new store counts as a change, so a result remembered from an earlier instance no longer
// carries the current count.
X509Manager::X509Manager() {
  noteCertStoreChange();
  connectCertStore();
}

X509Manager* X509Manager::getInstance() { return singletonInstance(instance_); }

void X509Manager::releaseInstance() { singletonRelease(instance_); }

// The value is not checked here. With one that is neither bytes nor values, compareNames() returns
// false and the issuer-and-serial searches find nothing.
void X509Manager::setCompareMode(int mode) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  compareMode_ = mode;
}

int X509Manager::getCompareMode() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return compareMode_;
}

// The cast only lets both accessors share one switch: listRef() changes nothing, and the caller
// gets a const reference.
const CertList& X509Manager::list(int listId) const {
  return const_cast<X509Manager*>(this)->listRef(listId);
}

CertList& X509Manager::listRef(int listId) {
  switch (listId) {
    case kListInstalled: return installed_;
    case kListOther: return other_;
    // Takes kListCache and also any unknown id, such as the -1 that getEntry() leaves in listId
    // when it finds nothing.
    default: return cache_;
  }
}

int X509Manager::cacheCount() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return cache_.count();
}
int X509Manager::installedCount() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return installed_.count();
}
int X509Manager::otherCount() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return other_.count();
}

bool X509Manager::compareCertificates(const X509Certificate& first, const X509Certificate& second) {
  TRACE_SCOPE("X509Manager::compareCertificates");
  TRACE("X509_COMPARE_BY_BYTES_ALWAYS");
  // Bytes decide here whatever compareMode_ says, and an invalid certificate equals nothing, not
  // even itself.
  bool result = first.valid && second.valid && first.certificateTree.node().compareBytes(second.certificateTree.node());
  TRACE("Return %i", result ? 1 : 0);
  return result;
}

// The mode picks the first comparison; namesMatch() then gets a second say, so names that differ
// in their encoding can still be equal. matchIssuerAndSerial() has no such second step and is
// stricter.
bool X509Manager::compareNames(const ASN1Object& first, const ASN1Object& second) const {
  int mode = getCompareMode();
  if (mode == kCompareByBytes) return first.compareBytes(second) || namesMatch(first, second);
  if (mode == kCompareByValues) return first.comparePrimitivValues(second) || namesMatch(first, second);
  TRACE_SCOPE("X509Manager::compareNames");
  TRACE("Ungueltiger compareMode!");
  return false;
}

// Sets index to -1 on failure, whereas the issuer-and-serial overloads leave it untouched. The
// position holds only as long as the list is unchanged, so a caller that goes on to use it should
// hold the store lock across both steps.
bool X509Manager::findCert(int listId, const X509Certificate& cert, int& index) const {
  TRACE_SCOPE("X509Manager::findCert");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  index = list(listId).find(certDer(cert));
  TRACE(index >= 0 ? "Return true" : "Return false");
  return index >= 0;
}

namespace {

// The issuer-and-serial match of one certificate under the mode; -1 for a
// mode that is none.
int matchIssuerAndSerial(int mode, const ASN1Object& issuerAndSerial, const X509Certificate& cert) {
  // Needs an element with two children, the issuer first and the serial second.
  // getCertsForIssuerAndSerial() checks the count before it comes here.
  const ASN1Object& issuer = issuerAndSerial.children.at(0);
  const ASN1Object& serial = issuerAndSerial.children.at(1);
  // Tested before the mode, so an invalid certificate is a plain mismatch and the search goes on
  // to the next one.
  if (!cert.valid) return 0;
  const ASN1Object& certSerial = cert.getTBSChild(cert.serialNumberIndex);
  const ASN1Object& certIssuer = cert.getTBSChild(cert.issuerIndex);
  if (mode == kCompareByBytes)
    return serial.compareBytes(certSerial) && issuer.compareBytes(certIssuer) ? 1 : 0;
  if (mode == kCompareByValues)
    return serial.comparePrimitivValues(certSerial) && issuer.comparePrimitivValues(certIssuer) ? 1 : 0;
  return -1;
}

}  // namespace

bool X509Manager::findCert(int listId, const ASN1Object& issuerAndSerial, int& index) const {
  TRACE_SCOPE("X509Manager::findCert");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  const CertList& entries = list(listId);
  TRACE("listsize: %i", entries.count());
  int mode = compareMode_;
  if (mode == kCompareByBytes) TRACE("compareMode=BYTES using=getData");
  else if (mode == kCompareByValues) TRACE("compareMode=VALUES using=getData");
  std::vector<size_t> positions;
  // The serial narrows the list to a few positions; matchIssuerAndSerial() still compares serial
  // and issuer on each, as different issuers may use the same serial.
  entries.bySerial(issuerAndSerial.children.at(1), positions);
  for (size_t position : positions) {
    int i = static_cast<int>(position);
    int match = matchIssuerAndSerial(mode, issuerAndSerial, entries.at(i)->cert());
    // The mode is the same for the whole search, so an unknown one ends it at once instead of
    // failing on each remaining entry.
    if (match < 0) {
      TRACE("Ungueltiger compareMode!");
      return false;
    }
    if (match == 1) {
      index = i;
      TRACE("Return true");
      return true;
    }
  }
  TRACE("Return false");
  return false;
}

bool X509Manager::findCert(const std::vector<X509Certificate>& candidates, const ASN1Object& issuerAndSerial,
                           int& index) const {
  TRACE_SCOPE("X509Manager::findCert");
  TRACE("listsize: %i", static_cast<int>(candidates.size()));
  // Read once, so a setCompareMode() from another thread cannot change the rule halfway. The store
  // lock is not held during the loop, which touches only the caller's vector.
  int mode = getCompareMode();
  for (size_t i = 0; i < candidates.size(); ++i) {
    int match = matchIssuerAndSerial(mode, issuerAndSerial, candidates[i]);
    if (match < 0) {
      TRACE("Ungueltiger compareMode!");
      return false;
    }
    if (match == 1) {
      index = static_cast<int>(i);
      TRACE("Return true");
      return true;
    }
  }
  TRACE("Return false");
  return false;
}

bool X509Manager::getCertForIssuerAndSerial(const ASN1Object& issuerAndSerial, X509Certificate& out,
                                            const std::vector<X509Certificate>& candidates) {
  TRACE_SCOPE("X509Manager::getCertForIssuerAndSerial");
  TRACE("serching in cert list...");
  {
    // Held from the search until the certificate is copied, so that the position still names the
    // same entry. The block ends before the caller's candidates are searched, which need no lock.
    std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
    int index = -1;
    if (findCert(kListCache, issuerAndSerial, index)) {
      TRACE("found cert (cache) at %i von %i", index, cache_.count());
      out = cache_.at(index)->cert();
      TRACE("Return true (%s)", subjectLabel(out).c_str());
      return true;
    }
    // The first match wins: cache, then installed, then other, and the candidates last.
    for (int listId : {kListInstalled, kListOther}) {
      if (findCert(listId, issuerAndSerial, index)) {
        TRACE("found cert at %i von %i (%i)", index, list(listId).count(), static_cast<int>(certFiles_.size()));
        out = list(listId).at(index)->cert();
        TRACE("Return true (%s)", subjectLabel(out).c_str());
        return true;
      }
    }
  }
  TRACE("serching in other list...");
  int index = -1;
  if (findCert(candidates, issuerAndSerial, index)) {
    ByteVec der = certDer(candidates[static_cast<size_t>(index)]);
    // A store match is copied, while a candidate is built anew from its DER bytes.
    out.init(der, true);
    TRACE("Return true");
    return true;
  }
  TRACE("Return false");
  return false;
}

// `narrow` proposes positions in a store list and `matches` decides on each. The candidates come
// first and are all tested. Equal DER is taken once: a certificate that is a candidate and also in
// the cache and the other list comes out as the candidate's object.
bool X509Manager::collectCerts(const std::function<bool(const X509Certificate&)>& matches,
                               const std::vector<SharedCertificate>& candidates, std::vector<SharedCertificate>& out,
                               const std::function<void(const CertList&, std::vector<size_t>&)>& narrow) const {
  out.clear();
  std::vector<ByteVec> seen;
  auto take = [&](const SharedCertificate& cert, ByteVec der) {
    if (std::find(seen.begin(), seen.end(), der) != seen.end()) return;
    seen.push_back(std::move(der));
    out.push_back(cert);
  };
  for (const SharedCertificate& cert : candidates)
    if (cert && matches(*cert)) take(cert, certDer(*cert));
  // Taken after the candidates are done, since they belong to the caller. From here on, positions
  // from `narrow` and the entries they name must belong together.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  std::vector<size_t> positions;
  for (int listId : {kListCache, kListInstalled, kListOther}) {
    const CertList& entries = list(listId);
    narrow(entries, positions);
    // A store entry's DER is at hand.
    for (size_t i : positions) {
      const RefPtr<CertEntry>& entry = entries.at(static_cast<int>(i));
      if (matches(entry->cert())) take(entry->sharedCert(), entry->der());
    }
  }
  return !out.empty();
}

bool X509Manager::getCertsForIssuerAndSerial(const ASN1Object& issuerAndSerial,
                                             const std::vector<SharedCertificate>& candidates,
                                             std::vector<SharedCertificate>& out) const {
  TRACE_SCOPE("X509Manager::getCertsForIssuerAndSerial");
  // Cleared before the candidates are read, so `out` and `candidates` must not be the same vector.
  out.clear();
  if (issuerAndSerial.children.count() < 2) return false;
  int mode = getCompareMode();
  const ASN1Object& serial = issuerAndSerial.children.at(1);
  // Comparing with 1 makes the -1 of an unknown mode a mismatch.
  collectCerts([&](const X509Certificate& cert) { return matchIssuerAndSerial(mode, issuerAndSerial, cert) == 1; },
               candidates, out,
               [&](const CertList& entries, std::vector<size_t>& positions) { entries.bySerial(serial, positions); });
  TRACE("found %i", static_cast<int>(out.size()));
  return !out.empty();
}

bool X509Manager::getCertsForKeyIdentifier(const ByteVec& keyIdentifier,
                                           const std::vector<SharedCertificate>& candidates,
                                           std::vector<SharedCertificate>& out) const {
  TRACE_SCOPE("X509Manager::getCertsForKeyIdentifier");
  out.clear();
  // An empty identifier would equal that of any certificate for which subjectKeyIdentifierOf()
  // yields no bytes, so it is refused up front.
  if (keyIdentifier.empty()) return false;
  collectCerts([&](const X509Certificate& cert) { return subjectKeyIdentifierOf(cert) == keyIdentifier; },
               candidates, out, [&](const CertList& entries, std::vector<size_t>& positions) {
                 entries.byKeyIdentifier(keyIdentifier, positions);
               });
  TRACE("found %i", static_cast<int>(out.size()));
  return !out.empty();
}

// Finds by DER bytes; the compare mode shows up in the trace text only. On false, `out` is null
// and position and listId are both -1.
bool X509Manager::getEntry(RefPtr<CertEntry>& out, const X509Certificate& cert, int& position, int& listId,
                           bool searchCache, bool searchOther) const {
  TRACE_SCOPE("X509Manager::getEntry");
  position = -1;
  listId = -1;
  out.reset();
  ByteVec der = certDer(cert);
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // The installed list is searched in every case, the other two on request. With both flags true
  // the order is cache, installed, other, and the first hit ends the search.
  std::vector<int> order;
  if (searchCache) order.push_back(kListCache);
  order.push_back(kListInstalled);
  if (searchOther) order.push_back(kListOther);
  for (int id : order) {
    int index = list(id).find(der);
    if (index < 0) continue;
    out = list(id).at(index);
    position = index;
    listId = id;
    if (id == kListCache)
      TRACE("Found (%s) cert %s in Cache at %d / %d", compareMode_ == kCompareByBytes ? "BYTES" : "VALUES",
            subjectLabel(cert).c_str(), index + 1, cache_.count());
    return true;
  }
  return false;
}

bool X509Manager::lookupEntry(RefPtr<CertEntry>& out, const X509Certificate& cert, bool searchCache,
                              bool searchOther) const {
  int position = -1;
  int listId = -1;
  return getEntry(out, cert, position, listId, searchCache, searchOther);
}

// Appends without looking for an equal entry; getOrCreateEntryAt() does the look-up first. The
// position returned for a cache entry can shift at the next dropFileCerts().
bool X509Manager::addCert(const X509Certificate& cert, RefPtr<CertEntry>& out, int& position, int& listId,
                          bool toCache) {
  TRACE_SCOPE("X509Manager::addCert");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  out = RefPtr<CertEntry>(new CertEntry(cert));
  // Met while a signed file is verified: it goes with that file.
  out->fromFile = toCache && fileScopes_ > 0;
  listId = toCache ? kListCache : kListInstalled;
  position = listRef(listId).append(out);
  if (toCache) TRACE("Add Cert Cache %s", subjectLabel(cert).c_str());
  else TRACE("Add Cert Inst  %s", subjectLabel(cert).c_str());
  TRACE("Available Cache Certs: %i", cache_.count());
  return true;
}

bool X509Manager::addCert(const X509Certificate& cert, RefPtr<CertEntry>& out, bool toCache) {
  int position = -1;
  int listId = -1;
  return addCert(cert, out, position, listId, toCache);
}

bool X509Manager::getOrCreateEntry(RefPtr<CertEntry>& out, const X509Certificate& cert, bool searchCache,
                                   bool searchOther) {
  int position = -1;
  int listId = -1;
  return getOrCreateEntryAt(out, cert, position, listId, searchCache, searchOther);
}

bool X509Manager::getOrCreateEntryAt(RefPtr<CertEntry>& out, const X509Certificate& cert, int& position,
                                     int& listId, bool searchCache, bool searchOther) {
  // Held over look-up and insertion together; otherwise two threads could both miss the same
  // certificate and both append it.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  if (getEntry(out, cert, position, listId, searchCache, searchOther)) return true;
  // searchCache also picks the target: true adds to the cache, false to the installed list.
  // loadCerts() passes false for that reason.
  return addCert(cert, out, position, listId, searchCache);
}

bool X509Manager::getEntry(int listId, RefPtr<CertEntry>& out, const X509AttributeCertificate& attrCert) const {
  TRACE_SCOPE("X509Manager::getEntry");
  bool isIssuerAndSerial = false;
  // Called for its flag: it tells which form the holder has, and getCompareCertData() below must
  // build the same form from each certificate for the bytes to be comparable.
  attrCert.getHolder(isIssuerAndSerial);
  ByteVec holder;
  if (!attrCert.getHolderCompareData(holder)) return false;
  if (traceScope_.enabled()) {
    TRACE("Attribut Zertifikat SubjectData:");
    TRACE_HEX(holder.data(), static_cast<int32_t>(holder.size()));
  }
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  const CertList& entries = list(listId);
  // There is no index for this look-up, so the list is walked from the start and the lowest
  // matching position wins. `out` is left as it was when nothing matches.
  for (int i = 0; i < entries.count(); ++i) {
    ByteVec data;
    if (!X509AttributeCertificate::getCompareCertData(entries.at(i)->cert(), isIssuerAndSerial, data)) continue;
    if (data == holder) {
      out = entries.at(i);
      TRACE("Found Attribut Zertifikat at %d / %d", i + 1, entries.count());
      return true;
    }
  }
  return false;
}

bool X509Manager::getEntry(RefPtr<CertEntry>& out, const X509AttributeCertificate& attrCert) const {
  for (int id : {kListCache, kListInstalled, kListOther})
    if (getEntry(id, out, attrCert)) return true;
  return false;
}

// ---- intake ---------------------------------------------------------------------------------

bool X509Manager::isEndEntity(const X509Certificate& cert) {
  const KeyUsage& usage = cert.keyUsage;
  // A certificate without key usage is not counted as end entity, nor is one that may sign
  // certificates besides signing or encrypting data.
  return usage.present && (usage.allowsSigning() || usage.allowsEncryption() || usage.allowsDecryption()) &&
         !usage.isKeyCertSign();
}

void X509Manager::addCertToCache(const X509Certificate& cert) {
  RefPtr<CertEntry> entry;
  // The two-argument overload goes through addCertEntry(): an equal certificate is reused, and an
  // end-entity one reaches the other list too.
  addCert(cert, entry);
}

void X509Manager::addCertBytes(const ByteVec& bytes) {
  X509Certificate cert;
  // Bytes that do not parse are passed over without a report to the caller.
  if (!cert.init(bytes, false) || !cert.valid) return;
  addCertToCache(cert);
}

void X509Manager::addCert(const X509Certificate& cert, RefPtr<CertEntry>& out) {
  // Not marked as from a file, so the entry outlives signed-file scopes, even when it is added
  // while one is open.
  addCertEntry(cert, nullptr, out, false);
}

void X509Manager::addFileCert(const X509Certificate& cert) {
  RefPtr<CertEntry> entry;
  addCertEntry(cert, nullptr, entry, true);
}

void X509Manager::addFileCert(const SharedCertificate& cert) {
  if (!cert) return;
  RefPtr<CertEntry> entry;
  // Passes the shared object along, so that a new entry holds the caller's certificate instead of
  // a copy.
  addCertEntry(*cert, cert, entry, true);
}

// `shared` is either null or the same certificate as `cert`. `out` is the cache entry, new or
// already there, and stays null for an invalid certificate.
void X509Manager::addCertEntry(const X509Certificate& cert, SharedCertificate shared, RefPtr<CertEntry>& out,
                               bool fromFile) {
  TRACE_SCOPE("X509Manager::addCert");
  out.reset();
  if (!cert.valid) return;
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  ByteVec der = certDer(cert);
  int index = cache_.find(der);
  if (index >= 0) {
    out = cache_.at(index);
    // Handed over by the caller: it stays, whoever brought it first.
    if (!fromFile) out->fromFile = false;
  } else {
    TRACE("push %s", subjectLabel(cert).c_str());
    // The copy is made on a cache miss only, and the entry for the other list then shares it. On a
    // cache hit `shared` may still be null, and addOtherEntry() makes its own copy if it needs
    // one.
    if (!shared) shared = std::make_shared<X509Certificate>(cert);
    out = RefPtr<CertEntry>(new CertEntry(shared, der));
    out->fromFile = fromFile;
    cache_.append(out);
  }
  // The other list gets an entry of its own with its own fromFile flag, so the flag has to be
  // updated in both places.
  if (isEndEntity(cert)) {
    int other = other_.find(der);
    if (other >= 0) {
      if (!fromFile) other_.at(other)->fromFile = false;
    } else {
      RefPtr<CertEntry> copy;
      addOtherEntry(cert, std::move(shared), std::move(der), copy);
      // Overrides the flag addOtherEntry() set from the open scopes; what counts here is how the
      // caller handed the certificate over.
      if (copy) copy->fromFile = fromFile;
    }
  }
  TRACE("Available Cache Certs: %i", cache_.count());
}

void X509Manager::addOtherCert(const X509Certificate& cert, RefPtr<CertEntry>& out) {
  addOtherEntry(cert, nullptr, certDer(cert), out);
}

void X509Manager::addOtherEntry(const X509Certificate& cert, SharedCertificate shared, ByteVec der,
                                RefPtr<CertEntry>& out) {
  TRACE_SCOPE("X509Manager::addOtherCert");
  out.reset();
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // `out` stays null when the certificate is already listed; the existing entry is not returned.
  if (other_.find(der) >= 0) return;
  if (!shared) shared = std::make_shared<X509Certificate>(cert);
  out = RefPtr<CertEntry>(new CertEntry(std::move(shared), std::move(der)));
  // Without a caller's word on the origin, an open signed-file scope decides.
  out->fromFile = fileScopes_ > 0;
  other_.append(out);
  TRACE(" Path=%s", "");
}

void X509Manager::dropFileCerts() {
  TRACE_SCOPE("X509Manager::dropFileCerts");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  int dropped = 0;
  for (CertList* list : {&cache_, &other_}) {
    // Rebuilt instead of erased in place because the look-up maps store positions. If entry 1 of
    // 0, 1, 2 goes, entry 2 becomes position 1, and append() enters it anew under that number.
    CertList kept;
    for (const RefPtr<CertEntry>& entry : list->entries()) {
      if (entry->fromFile) ++dropped;
      else kept.append(entry);
    }
    *list = std::move(kept);
  }
  // Entries that stay, installed ones included, may remember a path that leads over a dropped
  // entry, so this comes after the lists are rebuilt and covers all three.
  for (CertList* list : {&installed_, &cache_, &other_})
    for (const RefPtr<CertEntry>& entry : list->entries()) entry->forgetPathThroughFileEntries();
  X509CRLManager::getInstance()->dropFileCrls();
  // Needed for the case where nothing is kept: then no append() has counted the change.
  noteCertStoreChange();
  TRACE("dropped %i", dropped);
}

int X509Manager::signedFileScopes() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return fileScopes_;
}

namespace {

// Held by the open scopes of one thread at a time.
std::recursive_mutex& signedFileMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

// Takes the signed-file mutex before the store mutex. Open a scope before locking the store: a
// thread that waits here with the store lock held would block the thread whose scope is open.
SignedFileScope::SignedFileScope() : exclusive_(signedFileMutex()) {
  X509Manager* store = X509Manager::getInstance();
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // Only the outermost scope drops. Nested: 0 to 1 drops, 1 to 2 does not; on the way out 2 to 1
  // does not, 1 to 0 drops.
  if (store->fileScopes_++ == 0) store->dropFileCerts();
}

// The body runs before the member exclusive_ is released, so another thread's scope cannot begin
// until this one's certificates are gone.
SignedFileScope::~SignedFileScope() {
  X509Manager* store = X509Manager::getInstance();
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  if (--store->fileScopes_ == 0) store->dropFileCerts();
}

void X509Manager::addCert(const X509AttributeCertificate& attrCert) {
  TRACE_SCOPE("X509Manager::addCert");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry;
  // The attribute certificate hangs on the entry of its holder, so the holder's certificate must
  // be in the store beforehand; otherwise nothing is added.
  if (!getEntry(entry, attrCert)) return;
  TRACE("Found Entry for AttrCert (Zert=%s)", subjectLabel(entry->cert()).c_str());
  TRACE("AttrCert Count in Entry %d", static_cast<int>(entry->attrCerts.size()));
  ByteVec der = derOf(attrCert.getASN1Object());
  for (size_t i = 0; i < entry->attrCerts.size(); ++i) {
    // Compared by encoding, so adding the same attribute certificate again leaves one copy in the
    // entry.
    if (compareByteVec(derOf(entry->attrCerts[i].getASN1Object()), der)) {
      TRACE("AttrCert found in Entrylist at %d", static_cast<int>(i) + 1);
      return;
    }
  }
  TRACE("Push back new AttrCert");
  entry->attrCerts.push_back(attrCert);
}

// Only notes the paths; the files are read by loadPendingCerts(). An empty list still sets the
// folder but does not ask for a load.
void X509Manager::addCertFiles(const std::vector<std::string>& paths, const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  certFolder_ = folder;
  for (const std::string& path : paths) certFiles_.push_back(CertFileItem{false, path});
  if (!paths.empty()) loadPending_ = true;
}

void X509Manager::addIssuerCertificateFolder(const std::string& libraryDirectory) {
  TRACE_SCOPE("X509Manager::addIssuerCertificateFolder");
  std::string folder = libraryDirectory;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += "certificates/issuer_certificates";
  // DER or PEM, under any of the usual endings (in either case), one ending
  // after the other from one reading of the folder.
  constexpr const char* kEndings[] = {".cer", ".crt", ".der", ".pem"};
  std::vector<std::string> paths[std::size(kEndings)];
  std::error_code error;
  // With the error code overload a folder that cannot be opened yields no items instead of an
  // exception.
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    std::string extension = item.path().extension().string();
    // The cast matters: std::tolower() is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t e = 0; e < std::size(kEndings); ++e)
      if (extension == kEndings[e] && item.is_regular_file(error)) paths[e].push_back(item.path().string());
  }
  for (size_t e = 0; e < std::size(kEndings); ++e) {
    // Directory order is unspecified, so sorting makes the load order repeatable. Files b.cer,
    // a.pem and a.CER are queued as a.CER, b.cer, a.pem.
    std::sort(paths[e].begin(), paths[e].end());
    TRACE("%d %s files in %s", static_cast<int>(paths[e].size()), kEndings[e], folder.c_str());
    addCertFiles(paths[e], folder);
  }
}

void X509Manager::loadPendingCerts() {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  if (!loadPending_) return;
  // Goes over the whole list of noted files, not just the new ones; files already loaded are
  // skipped, and those that failed get another try. The flag is cleared afterwards, so an
  // exception leaves the load pending.
  loadCerts(certFiles_);
  loadPending_ = false;
}

void X509Manager::loadCerts(std::vector<CertFileItem>& files) {
  TRACE_SCOPE("X509Manager::loadCerts");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // Set aside for the load and put back at the end. The store lock is held all the while, so no
  // other thread reads the temporary mode.
  int remembered = compareMode_;
  compareMode_ = kCompareByBytes;
  Stopwatch whole;
  int32_t timeAC = 0;
  TRACE("Load %d certificates", static_cast<int>(files.size()));
  for (CertFileItem& item : files) {
    if (!File::fileExist(item.path)) {
      TRACE("file dosnt exist %s", item.path.c_str());
      continue;
    }
    if (item.loaded) continue;
    ByteVec bytes;
    if (!readFile(bytes, item.path)) {
      TRACE("readFile () : failed");
      continue;
    }
    std::vector<ByteVec> ders;
    // 0x30 is the DER tag of a SEQUENCE, with which a certificate starts: the whole file is then
    // one certificate. Anything else is read as PEM, which may hold several blocks.
    if (!bytes.empty() && bytes[0] == 0x30) ders.push_back(std::move(bytes));
    else ders = pemCertificateBlocks(bytes);
    for (const ByteVec& der : ders) {
      X509Certificate cert;
      if (!cert.init(der, false) || !cert.valid) continue;
      Stopwatch add;
      RefPtr<CertEntry> entry;
      // With both flags false only the installed list is searched and added to. A certificate that
      // is already in the cache therefore still becomes an installed one.
      getOrCreateEntry(entry, cert, false, false);
      timeAC += add.elapsedMs();
      // When two files hold the same certificate they share one entry, which then names the file
      // read last.
      entry->fileName = item.path;
      // One readable certificate is enough to mark the file; other blocks in it that fail to parse
      // do not cause a second reading.
      item.loaded = true;
    }
    if (!item.loaded) TRACE("%s is no certificate (DER or PEM expected)", item.path.c_str());
  }
  compareMode_ = remembered;
  TRACE("timer(%d), timeAC(%d)", whole.elapsedMs(), timeAC);
}

bool X509Manager::isTrustAnchor(const CertEntry* entry) const {
  if (entry == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // Decided by DER bytes, not by the entry object: a cache entry counts as well when the same
  // certificate is in the installed list.
  int index = installed_.find(entry->der());
  return index >= 0;
}
