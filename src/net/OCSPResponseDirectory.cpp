/*
 * Maintains an index from certificates to stored response files and decides whether an indexed
 * response still serves a given signing time. The hash table chains entries whose short
 * serial-based keys collide, and the directory class above it settles collisions by comparing
 * whole certificates. addEntry() replaces a certificate's entry, hasEntry() drops one that is
 * outdated, and getResponseFile() builds the path. Call setDirectory() first, because all three
 * check the directory and ask for its creation if it is absent.
 */
#include "net/OCSPResponseDirectory.h"

#include "asn1/Time.h"
#include "core/File.h"
#include "core/Trace.h"
#include "net/OCSPResponse.h"

namespace {

std::string narrow(const UniString& text) {
  UniString copy(text);
  return copy.c_str();
}

// 2 5 4 3 is the common name attribute; the label serves trace output only.
std::string labelOf(const X509Certificate& certificate) { return certificate.getSubjectLabel("2 5 4 3"); }

}  // namespace

// Builds the key from the last five characters of the serial: "1234567" gives 34567 and "12" gives
// 12. Reading stops at the first non-digit, so "12A45" gives 12. Five digits cannot overflow an
// int, but different certificates can share a key.
CertKey::CertKey(const X509Certificate& certificate) {
  const std::string& serial = certificate.serialNumber;
  std::string tail = serial.size() >= 5 ? serial.substr(serial.size() - 5) : serial;
  int value = 0;
  for (char c : tail) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  key_ = value;
}

HashTable::HashTable(unsigned buckets) : buckets_(buckets == 0 ? 1 : buckets) {}

// Appends at the end of the chain and does not look for duplicates, so lookups meet the oldest
// entry of a key first. Replacing an entry is up to the caller, as addEntry() does.
bool HashTable::insert(std::unique_ptr<HashKey> key, std::unique_ptr<HashEntry> entry) {
  TRACE_SCOPE("HashTable::insert");
  auto node = std::make_unique<HashTableEntry>();
  // Must be computed before the key is moved into the node, which leaves the parameter null.
  unsigned pos = bucketOf(*key);
  node->key = std::move(key);
  node->entry = std::move(entry);
  TRACE("make new entry %x / key %d / pos %d", 0, node->key->getKey(), static_cast<int>(pos));
  std::unique_ptr<HashTableEntry>* slot = &buckets_[pos];
  while (*slot) slot = &(*slot)->next;
  *slot = std::move(node);
  return true;
}

// Passing the last result as previous continues the search behind it, which is how callers walk
// through colliding keys. previous is matched by address; if it is not in this bucket the result
// is null.
HashEntry* HashTable::getEntry(const HashKey& key, const HashEntry* previous) const {
  TRACE_SCOPE("HashTable::getEntry");
  unsigned pos = bucketOf(key);
  const HashTableEntry* node = buckets_[pos].get();
  if (previous != nullptr) {
    while (node != nullptr && node->entry.get() != previous) node = node->next.get();
    if (node == nullptr) return nullptr;
    node = node->next.get();
  }
  for (; node != nullptr; node = node->next.get())
    if (node->key->getKey() == key.getKey()) return node->entry.get();
  return nullptr;
}

// With an entry given, the search for the key starts at that very node; with null, the first node
// with the key is taken. The unlinked node is returned to the caller, who thereby owns it, and
// dropping the result destroys the entry.
std::unique_ptr<HashTableEntry> HashTable::remove(const HashKey& key, const HashEntry* entry) {
  TRACE_SCOPE("HashTable::remove");
  unsigned pos = bucketOf(key);
  std::unique_ptr<HashTableEntry>* slot = &buckets_[pos];
  if (entry != nullptr) {
    while (*slot && (*slot)->entry.get() != entry) slot = &(*slot)->next;
    if (!*slot) return nullptr;
  }
  while (*slot && (*slot)->key->getKey() != key.getKey()) slot = &(*slot)->next;
  if (!*slot) return nullptr;
  std::unique_ptr<HashTableEntry> node = std::move(*slot);
  *slot = std::move(node->next);
  TRACE("delete (%x / Key %d)", 0, node->key->getKey());
  return node;
}

void HashTable::clear() {
  for (auto& head : buckets_) {
    // Unlinks iteratively, so a long chain is not freed by deep recursion.
    while (head) head = std::move(head->next);
  }
}

OCSPResponseDirectory& OCSPResponseDirectory::getInstance() {
  static OCSPResponseDirectory* instance = [] {
    static OCSPResponseDirectory store;
    return &store;
  }();
  return *instance;
}

bool OCSPResponseDirectory::isInitialized() const { return !directory_.empty(); }

void OCSPResponseDirectory::setDirectory(const UniString& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  directory_ = path;
}

// Walks all entries with the same key until the stored certificate is identical byte for byte,
// since the key alone is ambiguous. signTime is used for tracing only. The table still owns the
// returned entry, so the pointer is valid only until that entry is removed.
OcspResponseEntry* OCSPResponseDirectory::getEntry(const X509Certificate& certificate, const UniString& signTime) {
  TRACE_SCOPE("OCSPResponseDirectory::getEntry");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CertKey key(certificate);
  ByteVec wanted = certificateBytes(certificate);
  auto* entry = static_cast<OcspResponseEntry*>(HashTable::getEntry(key, nullptr));
  while (entry != nullptr && certificateBytes(entry->certificate) != wanted)
    entry = static_cast<OcspResponseEntry*>(HashTable::getEntry(key, entry));
  if (traceIsOn() || (entry == nullptr && traceIsOnFor("OCSP_notGetEntry")))
    TRACE("hasEntry (cert=%s/key=%d/time=%s) = %s (entry=%x)", labelOf(certificate).c_str(), key.getKey(),
          narrow(signTime).c_str(), entry != nullptr ? "true" : "false", 0);
  return entry;
}

// Besides answering, this drops an entry that no longer serves. A response from 12:00 is removed
// for a signature made at 12:05, but kept for one made at 11:55 or exactly 12:00. The nested calls
// lock the same mutex again, which is why it is recursive.
bool OCSPResponseDirectory::hasEntry(const X509Certificate& certificate, const UniString& signTime) {
  TRACE_SCOPE("OCSPResponseDirectory::hasEntry");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  OcspResponseEntry* entry = getEntry(certificate, signTime);
  if (entry == nullptr) {
    TRACE("no entry");
    return false;
  }
  Time responseTime(entry->responseTime);
  Time signingTime;
  if (!signTime.empty()) signingTime.setTime(signTime);
  if (signingTime.secDifference(responseTime) > 0) {
    TRACE("signTime(%s) > ocspResponseTime(%s)", narrow(signTime).c_str(), narrow(entry->responseTime).c_str());
    removeEntry(certificate);
    return false;
  }
  TRACE("signTime(%s) <= ocspResponseTime(%s)", narrow(signTime).c_str(), narrow(entry->responseTime).c_str());
  // If the directory is gone, so are the files in it; the index entry would point to nothing and
  // is removed as well.
  if (!File::isDirectory(narrow(directory_))) {
    File::createDirectory(directory_);
    removeEntry(certificate);
    return false;
  }
  return true;
}

// Joins directory and file name with nothing in between, so a separator must already be part of
// one of them. path is untouched on false, and true does not promise that the file exists.
bool OCSPResponseDirectory::getResponseFile(const OcspResponseEntry& entry, UniString& path) {
  TRACE_SCOPE("OCSPResponseDirectory::getResponseFile");
  if (!File::isDirectory(narrow(directory_))) {
    File::createDirectory(directory_);
    return false;
  }
  path = UniString(narrow(directory_) + narrow(entry.responseFileName));
  TRACE("Dir=%s", narrow(directory_).c_str());
  TRACE("Name=%s", narrow(entry.responseFileName).c_str());
  return true;
}

// Destroys the entry, so pointers obtained earlier from getEntry() must not be used afterwards.
bool OCSPResponseDirectory::removeEntry(const X509Certificate& certificate) {
  TRACE_SCOPE("OCSPResponseDirectory::removeEntry");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CertKey key(certificate);
  OcspResponseEntry* entry = getEntry(certificate, UniString(""));
  if (entry == nullptr) return false;
  if (!remove(key, entry)) {
    TRACE("!HashTable::remove(&key=%d)", key.getKey());
    return false;
  }
  return true;
}

bool OCSPResponseDirectory::addEntry(const X509Certificate& certificate, const UniString& fileName,
                                     const UniString& responseTime) {
  TRACE_SCOPE("OCSPResponseDirectory::addEntry");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!File::isDirectory(narrow(directory_))) File::createDirectory(directory_);
  TRACE("has entries...");
  // insert() would keep both entries and getEntry() would go on finding the older one, so the old
  // entry has to go first. False here just means there was none.
  bool removed = removeEntry(certificate);
  TRACE("%s", removed ? "successful" : "failed");
  TRACE("remove old entries...");
  removed = removeEntry(certificate);
  TRACE("%s", removed ? "successful" : "failed");
  auto entry = std::make_unique<OcspResponseEntry>();
  entry->responseFileName = fileName;
  entry->responseTime = responseTime;
  entry->certificate = certificate;
  bool inserted = insert(std::make_unique<CertKey>(certificate), std::move(entry));
  if (traceIsOn()) {
    TRACE("add responseFilename = %s", narrow(fileName).c_str());
    TRACE("    ocspResponseTime = %s", narrow(responseTime).c_str());
    TRACE("    cert = %s / %d", labelOf(certificate).c_str(), CertKey(certificate).getKey());
    TRACE("%s", inserted ? "successful" : "failed");
  }
  return true;
}
