// The container read in place (the tree keeps its long values inside the
// file's bytes and the data move out of them) gives the same items as the
// copying read, for every signed fixture and content form.
#include <string>
#include <utility>
#include <vector>

#include "ContainerFixtures.h"
#include "container/QvtLogic.h"
#include "container/VXB.h"
#include "container/VXBCreator.h"

namespace {

class VXBInPlace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

SecureString pw(const std::u16string& text) { return SecureString(UniString(text)); }

ByteVec derOf(VXBCreator& creator) {
  ByteVec der;
  creator.getData(der);
  return der;
}

// What a read gives: per item its data, name, type, form and per signer
// entry what the container carried and the signature check.
std::vector<std::string> summary(QvtDataList& items) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < items.count(); ++i) {
    QvtData* item = items.getData(i);
    if (item == nullptr) {
      out.push_back("null");
      continue;
    }
    out.push_back(std::string(item->dataBytes.begin(), item->dataBytes.end()));
    out.push_back(item->dataName + "|" + std::to_string(item->dataType) + "|" + std::to_string(item->isPk7) + "|" +
                  std::to_string(item->index) + "|" + std::to_string(item->getCertItemCount()));
    for (int k = 0; k < item->getCertItemCount(); ++k) {
      const QvtCertItem* entry = item->getCertItem(k);
      ByteVec cert;
      entry->certificate.certificateTree.node().getData(cert);
      out.push_back(std::string(cert.begin(), cert.end()));
      out.push_back(std::string(entry->signature.begin(), entry->signature.end()));
      out.push_back(std::string(entry->parsedAuthAttr.begin(), entry->parsedAuthAttr.end()));
      out.push_back(std::string(entry->timestampData.begin(), entry->timestampData.end()));
      out.push_back(entry->signTime + "|" + std::to_string(entry->BoundaryID) + "|" +
                    std::to_string(entry->fillBoundary));
    }
    out.push_back(item->verify() ? "verified" : "not verified");
  }
  return out;
}

struct Read {
  bool ok = false;
  bool needPwd = false;
  int32_t status = -1;
  QvtDataList items;
};

// The reader path's opener: the bytes are handed over.
void readInPlace(ByteVec bytes, Read& out, const SecureString& password = SecureString()) {
  out.ok = QvtLogic::openVxb(nullptr, std::move(bytes), password, out.needPwd, out.status, 0, "test.qvt", false,
                             out.items);
}

// The same decoding from a tree that holds copies of its own.
void readCopying(const ByteVec& bytes, Read& out, const SecureString& password = SecureString()) {
  bool needCert = false;
  out.ok = VXB::openVxb(bytes, password, {}, out.needPwd, needCert, out.status, 0, "test.qvt", out.items);
}

void expectSameReads(const ByteVec& der, const std::string& what, const SecureString& password = SecureString()) {
  SCOPED_TRACE(what);
  Read copied, inPlace;
  readCopying(der, copied, password);
  readInPlace(der, inPlace, password);
  EXPECT_EQ(inPlace.ok, copied.ok);
  EXPECT_EQ(inPlace.status, copied.status);
  EXPECT_EQ(inPlace.needPwd, copied.needPwd);
  EXPECT_EQ(summary(inPlace.items), summary(copied.items));
}

const char* const kSigned[] = {"sha1.p7m",   "sha256.p7m", "sha512.p7m",  "two.p7m",     "noattr.p7m",
                               "stream.p7m", "big.p7m",    "expired.p7m", "revoked.p7m", "rogue.p7m"};

TEST_F(VXBInPlace, EverySignedFixtureReadsAsTheCopyingReadInEveryForm) {
  for (const char* name : kSigned) {
    RefPtr<QvtData> item = readItem(name);
    ASSERT_TRUE(item) << name;
    for (bool withSignatures : {true, false}) {
      VXBCreator plain;
      ASSERT_TRUE(plain.save(SecureString(), {}, *item, withSignatures)) << name;
      ByteVec der = derOf(plain);
      expectSameReads(der, std::string(name) + " plain " + std::to_string(withSignatures));
      // A read buffer with the data at its very end and cut containers.
      expectSameReads(ByteVec(der.begin(), der.end() - 1), std::string(name) + " cut");
    }
    VXBCreator password;
    ASSERT_TRUE(password.save(pw(u"Geheim"), {}, *item, true)) << name;
    ByteVec der = derOf(password);
    expectSameReads(der, std::string(name) + " password", pw(u"geheim"));
    expectSameReads(der, std::string(name) + " wrong password", pw(u"falsch"));
  }
}

// Several items: short data (copied by the parse), long ones (runs of the
// buffer; the first takes the buffer over, the others get copies), empty.
TEST_F(VXBInPlace, SeveralItemsOfEverySizeReadAsTheCopyingRead) {
  RefPtr<QvtData> signedItem = readItem("two.p7m");
  ASSERT_TRUE(signedItem);
  const std::vector<std::vector<size_t>> layouts = {
      {10}, {ASN1Object::kShareOctets - 1}, {ASN1Object::kShareOctets}, {0, 5000}, {5000, 20},
      {3000, 4000, 255}, {20, 300, 70000, 1}};
  for (const std::vector<size_t>& sizes : layouts) {
    QvtDataList items;
    for (size_t n = 0; n < sizes.size(); ++n) {
      QvtPagedData* item = items.appendNewItem();
      copyQvtData(*signedItem, *item);
      item->dataBytes.resize(sizes[n]);
      for (size_t i = 0; i < sizes[n]; ++i) item->dataBytes[i] = static_cast<uchar>(i * 7 + n);
      item->dataName = "item" + std::to_string(n) + ".bin";
    }
    VXBCertItemList certs;
    ASSERT_TRUE(certs.fillList(items));
    VXBCreator creator;
    ASSERT_TRUE(creator.create(SecureString(), {}, certs, items, true));
    ByteVec der = derOf(creator);
    std::string what = "sizes";
    for (size_t n : sizes) what += " " + std::to_string(n);
    expectSameReads(der, what);
    Read inPlace;
    readInPlace(der, inPlace);
    ASSERT_EQ(inPlace.items.count(), static_cast<int32_t>(sizes.size())) << what;
    for (size_t n = 0; n < sizes.size(); ++n)
      EXPECT_EQ(inPlace.items.getData(static_cast<int32_t>(n))->dataBytes,
                items.getData(static_cast<int32_t>(n))->dataBytes)
          << what;
  }
}

// The single long data item becomes the file's own buffer: no copy.
TEST_F(VXBInPlace, LongDataBecomeTheReadBuffer) {
  RefPtr<QvtData> item = readItem("big.p7m");
  ASSERT_TRUE(item);
  ASSERT_GE(item->dataBytes.size(), 2 * ASN1Object::kShareOctets);
  VXBCreator creator;
  ASSERT_TRUE(creator.save(SecureString(), {}, *item, true));
  ByteVec der = derOf(creator);
  const uchar* buffer = der.data();
  Read read;
  readInPlace(std::move(der), read);
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.items.count(), 1);
  QvtData& back = *read.items.getData(0);
  EXPECT_EQ(back.dataBytes.data(), buffer);
  EXPECT_EQ(back.dataBytes, item->dataBytes);
  EXPECT_TRUE(back.verify());
}

}  // namespace
