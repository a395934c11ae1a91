// The reader's whole-file path (files below the large-content bound and
// S/MIME messages) parses the file in place and moves the content into the
// item: the same item as parsing a copy and copying the content out.
#include <string>

#include "ContainerFixtures.h"
#include "cms/PK7Parser.h"
#include "container/QvtPagedData.h"

namespace {

class QvtReadInPlace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

void expectSameItem(QvtData& read, QvtData& copied, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(read.dataBytes, copied.dataBytes);
  EXPECT_EQ(read.dataName, copied.dataName);
  EXPECT_EQ(read.isPk7, copied.isPk7);
  ASSERT_EQ(read.getCertItemCount(), copied.getCertItemCount());
  for (int k = 0; k < read.getCertItemCount(); ++k) {
    EXPECT_EQ(read.getCertItem(k)->signature, copied.getCertItem(k)->signature);
    EXPECT_EQ(read.getCertItem(k)->parsedAuthAttr, copied.getCertItem(k)->parsedAuthAttr);
    EXPECT_EQ(read.getCertItem(k)->signTime, copied.getCertItem(k)->signTime);
  }
  EXPECT_EQ(read.verify(), copied.verify());
}

TEST_F(QvtReadInPlace, EnvelopingFilesGiveTheItemOfTheCopyingParse) {
  for (const char* name : {"sha1.p7m", "sha256.p7m", "sha512.p7m", "two.p7m", "noattr.p7m", "stream.p7m",
                           "expired.p7m", "revoked.p7m", "rogue.p7m", "nosign.p7m"}) {
    std::string path = containerFixture(name);
    QvtReadIO reader(nullptr, nullptr);
    bool ok = readThrough(reader, path);
    ASN1Object root;
    ASSERT_TRUE(root.parse(containerBytes(name))) << name;
    QvtPagedData copied;
    PK7Parser parser;
    bool parsed = parser.parseByIfc(&root, &copied, path, nullptr, nullptr, nullptr);
    ASSERT_EQ(ok, parsed) << name;
    if (!ok) continue;
    ASSERT_EQ(reader.items.count(), 1) << name;
    expectSameItem(*reader.items.getData(0), copied, name);
  }
}

// A file that starts as a SEQUENCE but does not parse is read again for the
// S/MIME attempt; it opens as the plain file it is, with all its octets. An
// S/MIME message still opens.
TEST_F(QvtReadInPlace, BrokenSequenceOpensPlainAndSmimeStillOpens) {
  ByteVec bytes = containerBytes("sha256.p7m");
  bytes.resize(bytes.size() / 2);
  std::string cut = containerWorkDir() + "/cut.p7m";
  writeContainerFile(cut, bytes);
  QvtReadIO broken(nullptr, nullptr);
  ASSERT_TRUE(readThrough(broken, cut));
  ASSERT_EQ(broken.items.count(), 1);
  EXPECT_EQ(broken.items.getData(0)->dataBytes, bytes);
  EXPECT_EQ(broken.items.getData(0)->getCertItemCount(), 0);
  QvtReadIO mime(nullptr, nullptr);
  ASSERT_TRUE(readThrough(mime, containerFixture("opaque.eml")));
  ASSERT_EQ(mime.items.count(), 1);
  EXPECT_FALSE(mime.items.getData(0)->dataBytes.empty());
  EXPECT_TRUE(mime.items.getData(0)->verify());
}

}  // namespace
