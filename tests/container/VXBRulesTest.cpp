// Containers written by the writer and then changed: each break of the
// syntax fails with its rule code, a changed data bag, signature or signed
// attribute leaves an item that no longer verifies (here and for openssl),
// and the signatures of an unchanged container verify with openssl cms.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ContainerFixtures.h"
#include "container/SignedObjectExport.h"
#include "container/VXB.h"
#include "container/VXBCreator.h"
#include "support/DerWriter.h"
#include "support/TraceOptionsGuard.h"

namespace {

class VXBRulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

ByteVec writeContainer(const QvtData& item, const SecureString& password = SecureString()) {
  VXBCreator creator;
  EXPECT_TRUE(creator.save(password, {}, item, true));
  ByteVec der;
  creator.getData(der);
  return der;
}

struct Opened {
  bool ok = false;
  int32_t result = -1;
  QvtDataList items;
  std::string trace;  // the reader's trace lines
};

void open(const ByteVec& bytes, Opened& out, const SecureString& password = SecureString()) {
  FILE* sink = std::tmpfile();
  EXPECT_NE(sink, nullptr);
  traceSetStream(sink);
  {
    TraceOptionsGuard all("all");
    bool needPwd = false, needCert = false;
    out.ok = VXB::openVxb(bytes, password, {}, needPwd, needCert, out.result, 0, "rules.qvt", out.items);
  }
  traceSetStream(stderr);
  std::fflush(sink);
  std::rewind(sink);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) out.trace.append(buffer, n);
  std::fclose(sink);
}

ASN1Object& node(ASN1Object& root, const std::vector<int>& path) {
  ASN1Object* at = &root;
  for (int index : path) at = (*at)[index];
  return *at;
}

// The container with the element at path carrying another identifier octet
// (same length: every length stays as it was).
ByteVec retagged(const ByteVec& der, const std::vector<int>& path, uchar octet) {
  ASN1Object root;
  EXPECT_TRUE(root.parse(der));
  ASN1Object& element = node(root, path);
  element.identifier.clear();
  element.identifier.push_back(octet);
  ByteVec out;
  EXPECT_TRUE(root.getData(out));
  EXPECT_EQ(out.size(), der.size());
  return out;
}

// Path of the elements inside a plain container: [1] QVTContent, [0] the
// content, then certificate bags 0, data bags 1, signature bags 2.
const std::vector<int> kContent{1, 0};
std::vector<int> in(std::vector<int> path, std::initializer_list<int> more) {
  path.insert(path.end(), more);
  return path;
}
// The first signature record: bag of certificate 0, its first slot, the record.
const std::vector<int> kRecord = in(kContent, {2, 0, 0, 0});
const std::vector<int> kParam = in(kRecord, {1});

TEST_F(VXBRulesTest, EachSyntaxRuleFailsWithItsCode) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  ByteVec plain = writeContainer(*item);
  ByteVec locked = writeContainer(*item, SecureString(UniString("pw")));
  Opened good;
    open(plain, good);
  ASSERT_EQ(good.result, kVxbOpened);

  struct Case {
    const char* code;
    const ByteVec* container;
    std::vector<int> path;
    uchar octet;
  };
  const Case cases[] = {
      {"1", &plain, {}, 0x31},
      {"2", &plain, {0}, 0x0A},
      {"3", &plain, {1}, 0xA2},
      {"5", &locked, {1, 0}, 0x04},
      {"7", &locked, {1, 1}, 0x31},
      {"8", &locked, {1, 2}, 0x03},
      {"9", &plain, in(kContent, {0}), 0x31},
      {"9", &plain, in(kContent, {0, 0}), 0x31},
      {"11_1", &plain, in(kContent, {0, 0, 0}), 0x03},
      {"11_2", &plain, in(kContent, {0, 0, 1}), 0x0A},
      {"10_1", &plain, in(kContent, {1}), 0x31},
      {"10_2", &plain, in(kContent, {1, 0}), 0x31},
      {"12", &plain, in(kContent, {1, 0, 0}), 0x0A},
      {"13", &plain, in(kContent, {1, 0, 1}), 0x03},
      {"33", &plain, in(kContent, {1, 0, 2}), 0x0C},
      {"14", &plain, in(kContent, {2}), 0x31},
      {"BE", &plain, in(kContent, {2, 0}), 0x31},
      {"15_1", &plain, in(kContent, {2, 0, 0}), 0x31},
      {"15_2", &plain, kRecord, 0x31},
      {"16", &plain, in(kRecord, {0}), 0x03},
      {"17", &plain, kParam, 0x31},
      {"18", &plain, in(kParam, {0}), 0x02},
      {"19", &plain, in(kParam, {1}), 0x31},
      {"22", &plain, in(kParam, {1, 0}), 0x31},
      {"23", &plain, in(kParam, {1, 0, 0}), 0x0A},
      {"20", &plain, in(kParam, {2}), 0x04},
      {"21", &plain, in(kParam, {3}), 0x0A},
      {"21", &plain, in(kParam, {4}), 0x0C},
  };
  for (const Case& c : cases) {
    Opened o;
    open(retagged(*c.container, c.path, c.octet), o);
    std::string code = c.code;
    EXPECT_FALSE(o.ok) << code;
    EXPECT_EQ(o.result, kVxbNotContainer) << code;
    EXPECT_EQ(o.items.count(), 0) << code;
    // Rules of the content report their own code, then the content's BB.
    bool inContent = c.path.size() > 2;
    std::string expected = inContent ? "ASN1 Zugriff Fehler:" + code : "BaseException: " + code;
    EXPECT_NE(o.trace.find(expected + "\n"), std::string::npos) << code;
    if (inContent) {
      EXPECT_NE(o.trace.find("BaseException: BB\n"), std::string::npos) << code;
    }
  }

  // The wrapper's element counts of the encrypted forms.
  ByteVec aes = derTlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01});
  ByteVec version = derTlv(0x02, {1});
  struct Shape {
    const char* code;
    ByteVec container;
  };
  const Shape shapes[] = {
      {"4", derSeq({version, derTlv(0xA1, aes)})},
      {"6", derSeq({version, derTlv(0xA1, derCat({aes, derSeq({})}))})},
      {"4", derSeq({version, derTlv(0xA1, derCat({aes, derSeq({}), derTlv(0x04, {1}), derTlv(0x04, {2})}))})},
  };
  for (const Shape& s : shapes) {
    Opened o;
    open(s.container, o, SecureString(UniString("pw")));
    EXPECT_FALSE(o.ok) << s.code;
    EXPECT_EQ(o.result, kVxbNotContainer) << s.code;
    EXPECT_NE(o.trace.find(std::string("BaseException: ") + s.code + "\n"), std::string::npos) << s.code;
  }
}

// Writes the item's PKCS#7 export and verifies it with openssl against the
// fixture root; the exit status of openssl.
int opensslVerifiesExport(QvtData& item, const std::string& name) {
  std::string dir = containerWorkDir() + "/" + name;
  mkdir(dir.c_str(), 0755);
  item.signedItemFilename = name;
  std::string path;
  EXPECT_TRUE(xportSignObject(item, dir, path));
  return run("openssl cms -verify -binary -inform DER -in '" + path + "' -CAfile '" + containerFixture("root.pem") +
             "' -certfile '" + containerFixture("inter.pem") + "' -purpose any -out '" + path + ".out'");
}

size_t find(const ByteVec& haystack, const ByteVec& needle) {
  auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? std::string::npos : static_cast<size_t>(at - haystack.begin());
}

TEST_F(VXBRulesTest, ChangedContentFailsItsCheck) {
  RefPtr<QvtData> item = readItem("two.p7m");
  ASSERT_TRUE(item);
  ASSERT_EQ(item->getCertItemCount(), 2);
  ByteVec der = writeContainer(*item);
  {
    Opened good;
    open(der, good);
    ASSERT_EQ(good.result, kVxbOpened);
    QvtData& read = *good.items.getData(0);
    EXPECT_TRUE(read.verify());
    EXPECT_EQ(opensslVerifiesExport(read, "unchanged"), 0);
  }
  // A byte of the data bag.
  {
    ByteVec changed = der;
    size_t at = find(changed, ByteVec(item->dataBytes.begin(), item->dataBytes.begin() + 16));
    ASSERT_NE(at, std::string::npos);
    changed[at + 5] ^= 0x01;
    Opened o;
    open(changed, o);
    ASSERT_EQ(o.result, kVxbOpened);
    QvtData& read = *o.items.getData(0);
    EXPECT_FALSE(read.verify());
    EXPECT_FALSE(read.getCertItem(0)->verified || read.getCertItem(1)->verified);
    EXPECT_NE(opensslVerifiesExport(read, "databyte"), 0);
  }
  // A byte of the second signature: that one alone fails.
  {
    ByteVec changed = der;
    const ByteVec& signature = item->getCertItem(1)->signature;
    size_t at = find(changed, signature);
    ASSERT_NE(at, std::string::npos);
    changed[at + signature.size() / 2] ^= 0x40;
    Opened o;
    open(changed, o);
    ASSERT_EQ(o.result, kVxbOpened);
    QvtData& read = *o.items.getData(0);
    EXPECT_FALSE(read.verify());
    int verified = 0;
    for (int i = 0; i < read.getCertItemCount(); ++i) {
      if (read.getCertItem(i)->verified) {
        ++verified;
        EXPECT_NE(read.getCertItem(i)->signature, signature);
      }
    }
    EXPECT_EQ(verified, 1);
    EXPECT_NE(opensslVerifiesExport(read, "signaturebyte"), 0);
  }
  // A byte of the compressed AuthAttr (its check sum): the content does not decode.
  {
    ASN1Object root;
    ASSERT_TRUE(root.parse(der));
    ASN1Object& param = node(root, kParam);
    ASN1Object& authAttr = *param[static_cast<int>(param.children.count()) - 1];
    ASSERT_EQ(authAttr.identifier.front(), 0xA7);
    ByteVec stored = (*authAttr[0]).content.toVector();
    ByteVec changed = der;
    size_t at = find(changed, stored);
    ASSERT_NE(at, std::string::npos);
    changed[at + stored.size() - 1] ^= 0x01;
    Opened o;
    open(changed, o);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.result, kVxbNotContainer);
    EXPECT_NE(o.trace.find("!ci->certData.parse(currentCertData)"), std::string::npos);
    EXPECT_NE(o.trace.find("Fehler beim decodieren des QVTContent"), std::string::npos);
  }
  // The AuthAttr written with one changed value (signing time, message
  // digest): it decodes, the signature over it no longer holds.
  struct Attribute {
    const char* name;
    ByteVec oid;
    size_t offset;  // from the OID's end to the byte changed
  };
  const Attribute attributes[] = {
      {"signingTime", {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05}, 2 + 2 + 11},
      {"messageDigest", {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04}, 2 + 2 + 7},
  };
  for (const Attribute& a : attributes) {
    RefPtr<QvtData> copy = readItem("two.p7m");
    ASSERT_TRUE(copy);
    ByteVec& attrs = copy->getCertItem(0)->parsedAuthAttr;
    size_t at = find(attrs, a.oid);
    ASSERT_NE(at, std::string::npos) << a.name;
    uchar& octet = attrs[at + a.oid.size() + a.offset];
    octet = octet == '9' ? '8' : static_cast<uchar>(a.name[0] == 's' ? octet + 1 : octet ^ 0x01);
    Opened o;
    open(writeContainer(*copy), o);
    ASSERT_EQ(o.result, kVxbOpened) << a.name;
    QvtData& read = *o.items.getData(0);
    EXPECT_FALSE(read.verify()) << a.name;
    EXPECT_NE(opensslVerifiesExport(read, std::string("attr-") + a.name), 0) << a.name;
  }
}

}  // namespace
