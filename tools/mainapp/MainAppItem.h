#pragma once
// The stand-in main application's document item: the data and one signer
// entry per signature, for the PKCS#7 writer and for reading back a file to
// export.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cms/PK7Item.h"

class MainAppItem : public PK7DocumentItem {
 public:
  std::string getItemName() const override { return dataName; }
  bool createVXB(ByteVec&) override { return false; }
  bool isPDF() const override { return false; }
  bool splitQvt() override { return false; }
  bool readDicImage() override { return false; }
  // A PDF's signed byte ranges in rangeFile (dataBytes stay empty): their
  // digest, hashed from the file in blocks.
  bool contentDigest(const std::string& algorithm, ByteVec& digest) override;

  std::string rangeFile;
  int64_t byteRange[4] = {0, 0, 0, 0};

 private:
  std::vector<std::pair<std::string, ByteVec>> rangeDigests_;
};

// Reads the PKCS#7 file at path into the item; a detached signature takes
// its data from the file of the same name without the last extension.
bool readPk7File(const std::string& path, MainAppItem& item);
// The same for a tree already parsed from the file at path; the tree is
// used up (its content moves into the item).
bool readPk7Tree(ASN1Object&& root, const std::string& path, MainAppItem& item);
