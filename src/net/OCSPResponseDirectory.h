/*
 * Layers a certificate index on a general chained hash table. HashKey and HashEntry are the bases
 * through which the table handles its contents, CertKey derives a small number from a certificate,
 * and OCSPResponseDirectory adds locking and the file directory. The table itself takes no lock.
 */
#pragma once
// The process-wide store of OCSP responses: files in one directory and an
// index from a certificate to the file and time of its last response.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/UniString.h"
#include "x509/X509Certificate.h"

class HashKey {
 public:
  virtual ~HashKey() = default;
  // -1 is the value for keys that do not override this; bucketOf() can still place it because of
  // its cast.
  virtual int getKey() const { return -1; }
};

class CertKey : public HashKey {
 public:
  explicit CertKey(const X509Certificate& certificate);
  explicit CertKey(int key) : key_(key) {}
  int getKey() const override { return key_; }

 private:
  int key_ = 0;
};

class HashEntry {
 public:
  virtual ~HashEntry() = default;
};

// Each node owns its key, its entry and the rest of the chain, so a node must be detached from
// next before it is destroyed alone.
struct HashTableEntry {
  std::unique_ptr<HashKey> key;
  std::unique_ptr<HashEntry> entry;
  std::unique_ptr<HashTableEntry> next;
};

class HashTable {
 public:
  explicit HashTable(unsigned buckets);
  virtual ~HashTable() = default;

  bool insert(std::unique_ptr<HashKey> key, std::unique_ptr<HashEntry> entry);
  std::unique_ptr<HashTableEntry> remove(const HashKey& key, const HashEntry* entry);
  HashEntry* getEntry(const HashKey& key, const HashEntry* previous) const;
  void clear();

 private:
  // The cast keeps the index from going negative. With 1000 buckets, key 34567 lands in bucket
  // 567, as does 12567.
  unsigned bucketOf(const HashKey& key) const { return static_cast<unsigned>(key.getKey()) % buckets_.size(); }
  std::vector<std::unique_ptr<HashTableEntry>> buckets_;
};

class OcspResponseEntry : public HashEntry {
 public:
  UniString responseFileName;
  UniString responseTime;
  X509Certificate certificate;
};

class OCSPResponseDirectory : public HashTable {
 public:
  static OCSPResponseDirectory& getInstance();

  bool isInitialized() const;
  void setDirectory(const UniString& path);
  bool hasEntry(const X509Certificate& certificate, const UniString& signTime);
  OcspResponseEntry* getEntry(const X509Certificate& certificate, const UniString& signTime);
  bool getResponseFile(const OcspResponseEntry& entry, UniString& path);
  bool removeEntry(const X509Certificate& certificate);
  bool addEntry(const X509Certificate& certificate, const UniString& fileName, const UniString& responseTime);

  // One check at a time uses the store; callers hold this lock around it.
  std::recursive_mutex& mutex() { return mutex_; }

 private:
  // Private, so that getInstance() is the way to the one shared store.
  OCSPResponseDirectory() : HashTable(1000) {}
  UniString directory_;
  std::recursive_mutex mutex_;
};
