// The signer records of an opened file: with the items kept (the
// verification's reader) and with them dropped (the call layer's), against
// the certificates openssl signed with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ApiFixtures.h"
#include "api/QvtAPIData.h"
#include "container/QvtPrintedInput.h"

namespace {

ByteVec derOfPem(const std::string& pem) {
  std::string der = apiWorkDir() + "/records_" + std::filesystem::path(pem).stem().string() + ".der";
  EXPECT_EQ(run("openssl x509 -in '" + pem + "' -outform DER -out '" + der + "'"), 0);
  return readFixtureFile(der);
}

ByteVec derOf(const X509Certificate& certificate) {
  ByteVec der;
  if (certificate.valid) certificate.certificateTree.node().getData(der);
  return der;
}

TEST(SignerRecords, KeptAndDroppedItemsAnswerEachSignersCertificateNameAndTime) {
  const std::vector<std::string> keys = {"signer", "rcptA", "expired"};
  std::vector<SigningKey> signers;
  for (const std::string& key : keys) signers.push_back(fixtureKey(key));
  std::string file = opensslSignedBy(apiWorkDir() + "/records_three.p7m", signers);
  ASSERT_TRUE(std::filesystem::exists(file));
  // The signers' order is the one of the file's SET (DER order): compared
  // as a set against openssl's, signer by signer between the two forms.
  std::vector<ByteVec> expected;
  for (const SigningKey& s : signers) expected.push_back(derOfPem(s.pem));
  std::sort(expected.begin(), expected.end());
  std::vector<ByteVec> certificates[2];
  std::vector<std::string> names[2], times[2];
  for (bool dropItems : {false, true}) {
    SCOPED_TRACE(dropItems ? "items dropped" : "items kept");
    QvtAPIData data(file, dropItems);
    ASSERT_TRUE(data.parse());
    EXPECT_EQ(data.itemCount(), dropItems ? 0 : 1);
    ASSERT_EQ(data.getSignerCount(), 3);
    // Twice: kept items make the records anew for each question.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 3; ++i) {
        X509Certificate certificate;
        ASSERT_TRUE(data.getSignerCert(i, certificate)) << i;
        std::string name, time;
        ASSERT_TRUE(data.getSignerName(i, name));
        ASSERT_TRUE(data.getSignerTime(i, time));
        EXPECT_EQ(name, certificate.getSubjectLabel("2 5 4 3")) << i;
        EXPECT_FALSE(time.empty()) << i;
        if (round == 0) {
          certificates[dropItems].push_back(derOf(certificate));
          names[dropItems].push_back(name);
          times[dropItems].push_back(time);
        }
      }
    }
    X509Certificate none;
    EXPECT_FALSE(data.getSignerCert(3, none));
  }
  EXPECT_EQ(certificates[0], certificates[1]);
  std::vector<ByteVec> found = certificates[0];
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(names[0], names[1]);
  EXPECT_EQ(times[0], times[1]);
}

}  // namespace

// A file read once is not read again by the signer getters: a page image
// without a code (its codes searched at every reading) and a file of no
// signed form give their count from the first reading.
TEST(SignerRecords, AFileWithoutSignersIsReadOnce) {
  std::string page = apiWorkDir() + "/records_blank.tif";
  ASSERT_EQ(run("convert -size 850x1100 xc:white -fill black -draw 'rectangle 100,100 700,140' -monochrome "
                "-compress group4 '" + page + "'"),
            0);
  std::string plain = workFile("records_plain.txt", "no signature here\n");
  for (bool dropItems : {false, true}) {
    SCOPED_TRACE(dropItems ? "items dropped" : "items kept");
    QvtAPIData data(page, dropItems);
    int64_t before = QvtPrintedInput::codeReadCount();
    EXPECT_EQ(data.getSignerCount(), 0);
    int64_t once = QvtPrintedInput::codeReadCount() - before;
    EXPECT_GE(once, 1);
    EXPECT_EQ(data.getSignerCount(), 0);
    X509Certificate cert;
    EXPECT_FALSE(data.getSignerCert(0, cert));
    EXPECT_EQ(QvtPrintedInput::codeReadCount() - before, once);
    QvtAPIData other(plain, dropItems);
    EXPECT_EQ(other.getSignerCount(), 0);
    EXPECT_EQ(other.getSignerCount(), 0);
  }
}
