// The writer keeps long octet strings (the item's data, the encrypted
// content) outside its tree: what it encodes, lists and writes to a file is
// the complete container, for every size around the bound and every form.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerFixtures.h"
#include "container/VXB.h"
#include "container/VXBCreator.h"
#include "core/FileIO.h"

namespace {

class VXBOutside : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

SecureString pw(const std::u16string& text) { return SecureString(UniString(text)); }

std::string listingOf(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

X509Certificate fixtureCert(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(containerBytes(name + ".der"), false));
  return cert;
}

struct Form {
  const char* name;
  SecureString password;
  std::vector<X509Certificate> recipients;
  bool withSignatures;
};

// Checks one written container against an independent reading of it; the
// opened item's data in plain and password form.
void checkWritten(VXBCreator& creator, const ByteVec& data, const Form& form, const std::string& what) {
  SCOPED_TRACE(what);
  ByteVec der;
  ASSERT_TRUE(creator.getData(der));
  ByteVec again;
  ASSERT_TRUE(creator.getData(again));
  EXPECT_EQ(again, der);
  // The file written as it is produced has the same octets.
  std::string path = containerWorkDir() + "/outside.qvt";
  ASSERT_TRUE(creator.writeFile(path));
  EXPECT_EQ(readFixtureFile(path), der);
  // Every length is right: the parse takes it all, re-encodes it to the
  // same octets and lists it as the creator lists its tree.
  ASN1Object parsed;
  ASSERT_TRUE(parsed.parse(der));
  ByteVec reencoded;
  parsed.getData(reencoded);
  EXPECT_EQ(reencoded, der);
  std::ostringstream listing;
  creator.printStructure(listing, {});
  EXPECT_EQ(listing.str(), listingOf(parsed));
  if (!form.recipients.empty()) return;
  QvtDataList items;
  bool needPwd = false, needCert = false;
  int32_t result = -1;
  ASSERT_TRUE(VXB::openVxb(der, form.password, {}, needPwd, needCert, result, 0, "test.qvt", items));
  ASSERT_EQ(result, kVxbOpened);
  ASSERT_EQ(items.count(), 1);
  EXPECT_EQ(items.getData(0)->dataBytes, data);
}

TEST_F(VXBOutside, EveryFormAndSizeEncodesTheCompleteContainer) {
  RefPtr<QvtData> signedItem = readItem("big.p7m");
  ASSERT_TRUE(signedItem);
  const size_t bigSize = signedItem->dataBytes.size();
  std::vector<Form> forms = {{"plain", SecureString(), {}, true},
                             {"plain, no signatures", SecureString(), {}, false},
                             {"password", pw(u"Geheim"), {}, true},
                             {"recipients", SecureString(), {fixtureCert("leaf"), fixtureCert("leaf2")}, true}};
  // Around the bound of the outside octets (4096), and the length octets'
  // steps (127/128, 255/256, 65535/65536 content octets).
  for (size_t size : {size_t{0}, size_t{127}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{65535 - 7},
                      size_t{65536}, size_t{70000}, bigSize}) {
    RefPtr<QvtData> item(new QvtPagedData);
    copyQvtData(*signedItem, *item);
    if (size != bigSize) {
      item->dataBytes.resize(size);
      for (size_t i = 0; i < size; ++i) item->dataBytes[i] = static_cast<uchar>(i * 13 + 5);
    }
    for (const Form& form : forms) {
      VXBCreator creator;
      ASSERT_TRUE(creator.save(form.password, form.recipients, *item, form.withSignatures));
      checkWritten(creator, item->dataBytes, form, std::string(form.name) + " " + std::to_string(size));
    }
  }
}

// openssl reads the large container in both unencrypted and encrypted form.
TEST_F(VXBOutside, OpensslParsesTheLargeContainer) {
  RefPtr<QvtData> item = readItem("big.p7m");
  ASSERT_TRUE(item);
  for (bool password : {false, true}) {
    VXBCreator creator;
    ASSERT_TRUE(creator.save(password ? pw(u"x") : SecureString(), {}, *item, true));
    std::string path = containerWorkDir() + "/large.qvt";
    ASSERT_TRUE(creator.writeFile(path));
    EXPECT_EQ(std::system(("openssl asn1parse -inform DER -in '" + path + "' >/dev/null 2>&1").c_str()), 0);
  }
}

// Data changed after the container was built are not written half.
TEST_F(VXBOutside, DataChangedAfterBuildingWriteNothing) {
  RefPtr<QvtData> item = readItem("big.p7m");
  ASSERT_TRUE(item);
  VXBCreator creator;
  ASSERT_TRUE(creator.save(SecureString(), {}, *item, true));
  item->dataBytes.push_back(1);
  ByteVec der{9};
  EXPECT_FALSE(creator.getData(der));
  EXPECT_EQ(der, ByteVec{9});
  EXPECT_FALSE(creator.writeFile(containerWorkDir() + "/changed.qvt"));
}

}  // namespace
