#pragma once
// CRLs already installed in a system store: a folder of DER .crl files per
// store name under the configured store directory.
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

// The directory that holds one folder per store name. Default: the
// environment variable QUORVANT_SYSTEM_STORES, else /etc/quorvant/stores.
void setSystemStoreDirectory(const std::string& directory);
std::string systemStoreDirectory();

class GetCRLStrategie {
 public:
  virtual ~GetCRLStrategie() = default;
  // The next CRL of the store after `previous` (-1 at the start), or -1.
  virtual int strategie(const std::vector<ByteVec>& store, int previous) = 0;
  bool getCRL(std::vector<ByteVec>& crls, int storeCode);
};

class GetByCert : public GetCRLStrategie {
 public:
  explicit GetByCert(const ByteVec& certificate) : certificate_(certificate) {}
  int strategie(const std::vector<ByteVec>& store, int previous) override;

 private:
  ByteVec certificate_;
};

bool getCRLsFromSystemStore(std::vector<ByteVec>& crls, const ByteVec& certificate, int storeCode);
std::string storeDestinationName(int code);
int storeAddMode(int code);
