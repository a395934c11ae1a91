#pragma once
// Containers of several items made from files that openssl signs with the
// fixtures' signer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiFixtures.h"
#include "container/QvtPagedData.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"

inline std::string signedByOpenssl(const std::string& in, const std::string& out, const std::string& extra = "") {
  EXPECT_EQ(run("openssl cms -sign -binary -nodetach -outform DER -md sha256 " + extra + " -in '" + in + "' -signer '" +
                apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "' -out '" + out + "'"),
            0);
  return out;
}

// A container of the files, each signed by openssl and named as given; an
// item's data may be replaced after signing (its signature then no longer
// holds). Empty on failure.
inline std::string containerOf(const std::vector<std::string>& contents, const std::vector<std::string>& names,
                               const std::string& out, const std::vector<std::string>& replacedData = {}) {
  QvtDataList items;
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string p7m = signedByOpenssl(contents[i], contents[i] + ".p7m");
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(p7m);
    RefPtr<QvtData> read;
    if (!reader.read() || !reader.items.getData(0, read) || !read) return std::string();
    QvtPagedData* item = items.appendNewItem();
    copyQvtData(*read, *item);
    item->dataName = names[i];
    item->signedItemFilename.clear();
    if (i < replacedData.size() && !replacedData[i].empty())
      item->dataBytes.assign(replacedData[i].begin(), replacedData[i].end());
  }
  VXBCertItemList certs;
  VXBCreator creator;
  ByteVec der;
  if (!certs.fillList(items) || !creator.create(SecureString(), {}, certs, items, true) || !creator.getData(der))
    return std::string();
  writeText(out, std::string(der.begin(), der.end()));
  return out;
}
