// The PKCS#7 reader with the process-wide store behind it: the signer's
// certificate and the verdict of a file never depend on the files the
// process read before.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "cms/PK7Parser.h"
#include "cms/Pk7Fixtures.h"

namespace {

struct Verdict {
  bool parsed = false;
  bool verifies = false;
  ByteVec signer;
  bool operator==(const Verdict& other) const {
    return parsed == other.parsed && verifies == other.verifies && signer == other.signer;
  }
};

Verdict verify(const std::string& file) {
  Verdict v;
  ASN1Object root;
  if (!root.parse(readPk7Resigned(file))) return v;
  PK7Parser parser;
  TestItem item;
  v.parsed = parser.parseByIfc(&root, &item, "letter.txt.p7m", nullptr, nullptr, nullptr);
  if (!v.parsed || item.getCertItemCount() != 1) return v;
  v.verifies = parser.verifySignerInfo(0);
  item.getCertItem(0)->certificate.certificateTree.node().getData(v.signer);
  return v;
}

}  // namespace

TEST(SignerCertificate, VerdictsDoNotDependOnWhatWasReadBefore) {
  connectCertStore();
  const std::vector<std::string> files = {"good_time.p7m", "forged.p7m", "forged_first.p7m", "wrongdigest.p7m"};
  std::map<std::string, Verdict> fresh;
  for (const std::string& f : files) {
    X509Manager::releaseInstance();
    fresh[f] = verify(f);
  }
  EXPECT_TRUE(fresh["good_time.p7m"].verifies);
  EXPECT_TRUE(fresh["forged.p7m"].verifies);
  EXPECT_TRUE(fresh["forged_first.p7m"].verifies);
  EXPECT_FALSE(fresh["wrongdigest.p7m"].verifies);
  EXPECT_NE(fresh["good_time.p7m"].signer, fresh["forged.p7m"].signer);
  // Every order in one process, twice over, gives the fresh verdicts.
  std::vector<std::string> order = files;
  std::sort(order.begin(), order.end());
  do {
    X509Manager::releaseInstance();
    for (int round = 0; round < 2; ++round)
      for (const std::string& f : order) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(verify(f) == fresh[f]);
      }
  } while (std::next_permutation(order.begin(), order.end()));
  X509Manager::releaseInstance();
}
