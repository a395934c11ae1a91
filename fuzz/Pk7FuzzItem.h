#pragma once
// The document item and handlers the PKCS#7 fuzz targets read into.
#include <algorithm>

#include "cms/PK7Parser.h"

class FuzzItem : public PK7DocumentItem {
 public:
  std::string getItemName() const override { return "Quorvant.qvt"; }
  bool createVXB(ByteVec& out) override {
    out = dataBytes;
    return true;
  }
  bool isPDF() const override { return false; }
  bool splitQvt() override { return true; }
  bool readDicImage() override { return true; }
};

// Hands out a key made of the first encrypted key's bytes: 24 bytes for an
// odd length, else 5, so both ciphers are reached.
class FuzzKeys : public AsymDecryptionHdl, public SymDecryptionHdl {
 public:
  bool decrypt(const std::vector<X509Certificate>&, const std::vector<ByteVec>&, const std::vector<ByteVec>& keys,
               ByteVec& key, PK7ParserContext&) override {
    return make(keys, key);
  }
  bool decrypt(const std::vector<PasswordRecipient>&, const std::vector<ByteVec>& keys, ByteVec& key,
               PK7ParserContext&) override {
    return make(keys, key);
  }

 private:
  static bool make(const std::vector<ByteVec>& keys, ByteVec& key) {
    if (keys.empty()) return false;
    size_t n = keys[0].size() % 2 == 1 ? 24 : 5;
    key.assign(n, 0x5A);
    std::copy_n(keys[0].begin(), std::min(n, keys[0].size()), key.begin());
    return true;
  }
};

class FuzzSource : public SrcGetter {
 public:
  bool getContentSource(ByteVec& data, UniString& name) override {
    data = {'d', 'a', 't', 'a'};
    name = UniString("/tmp/x/data.txt");
    return true;
  }
};
