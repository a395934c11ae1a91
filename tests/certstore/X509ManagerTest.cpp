// The store's lists, look-ups, compare modes and the intake of certificates.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "CertStoreFixtures.h"
#include "asn1/FormatBytesAsText.h"
#include "cms/CertificateIntakeIfc.h"
#include "cms/PK7Item.h"
#include "cms/X509SoftwareCertificate.h"
#include "core/FileIO.h"
#include "core/SecureString.h"
#include "support/TraceOptionsGuard.h"

namespace {

// Asks for the instance at each call instead of keeping a pointer, because the listener below
// releases the instance around every test and a kept pointer would outlive it.
X509Manager* store() { return X509Manager::getInstance(); }

// Each test starts from an empty store and leaves none behind: what one test
// put in a list would be found by the next when the program runs whole.
class FreshStorePerTest : public ::testing::EmptyTestEventListener {
  // googletest fires this before it constructs the test's fixture, so SetUp and the test body both
  // work on the store made after this release.
  void OnTestStart(const ::testing::TestInfo&) override { X509Manager::releaseInstance(); }
  void OnTestEnd(const ::testing::TestInfo&) override { X509Manager::releaseInstance(); }
};
// The bool exists so that its initializer runs before main, when no test has started yet. The
// listener list takes ownership of the new object, and the listener then applies to every test
// linked into the program, not just to those here.
const bool gFreshStorePerTest = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStorePerTest);
  return true;
}();

// Builds the SEQUENCE of issuer and serial that the look-ups take as their query. Both parts are
// copied as encoded in the certificate, so the query matches it byte for byte as well as by value.
ASN1Object issuerAndSerial(const X509Certificate& cert) {
  ASN1Object sequence;
  ByteVec issuer, serial;
  cert.getTBSChild(cert.issuerIndex).getData(issuer);
  cert.getTBSChild(cert.serialNumberIndex).getData(serial);
  ByteVec body = issuer;
  body.insert(body.end(), serial.begin(), serial.end());
  ByteVec der{0x30};
  // DER wants the shortest length form: a body of 100 octets gives 30 64, one of 200 gives 30 81
  // C8, one of 300 gives 30 82 01 2C. Two length octets reach up to 65535.
  if (body.size() < 0x80) {
    der.push_back(static_cast<uchar>(body.size()));
  } else if (body.size() < 0x100) {
    der.insert(der.end(), {0x81, static_cast<uchar>(body.size())});
  } else {
    der.insert(der.end(), {0x82, static_cast<uchar>(body.size() >> 8), static_cast<uchar>(body.size())});
  }
  der.insert(der.end(), body.begin(), body.end());
  // EXPECT rather than ASSERT, since the ASSERT macros return without a value and so cannot stand
  // in a function that returns one. The same holds for the other helpers here.
  EXPECT_TRUE(sequence.parse(der));
  return sequence;
}

TEST(X509Manager, InstalledEntryIsFoundBeforeTheCacheIsFilled) {
  RefPtr<CertEntry> installed = installFixture("root");
  RefPtr<CertEntry> found;
  int position = -1, listId = -1;
  ASSERT_TRUE(store()->getOrCreateEntryAt(found, fixtureCert("root"), position, listId, true, true));
  EXPECT_EQ(found.get(), installed.get());
  EXPECT_EQ(listId, kListInstalled);
  EXPECT_EQ(position, 0);
  // The call may create an entry when its search fails. A cache that is still empty shows that the
  // installed entry was found and nothing was created.
  EXPECT_EQ(store()->cacheCount(), 0);
}

TEST(X509Manager, OtherListIsSearchedOnlyWhenAsked) {
  X509Certificate leaf = fixtureCert("leaf");
  RefPtr<CertEntry> other;
  store()->addOtherCert(leaf, other);
  ASSERT_TRUE(other);
  RefPtr<CertEntry> found;
  // The last two flags choose the lists: first the cache, then the other list. Here the other list
  // alone is switched on.
  EXPECT_TRUE(store()->lookupEntry(found, leaf, false, true));
  EXPECT_EQ(found.get(), other.get());
  EXPECT_FALSE(store()->lookupEntry(found, leaf, false, false));
  // `found` still held the entry from the look-up before, so a miss must reset it and not just
  // return false.
  EXPECT_FALSE(found);
  // Searching the cache without the other list adds a second, separate entry.
  int position = -1, listId = -1;
  ASSERT_TRUE(store()->getOrCreateEntryAt(found, leaf, position, listId, true, false));
  EXPECT_EQ(listId, kListCache);
  EXPECT_NE(found.get(), other.get());
}

TEST(X509Manager, LookupOfUnknownCertificateGivesMinusOne) {
  RefPtr<CertEntry> found;
  // Starts from 7, a value the call must overwrite, so that the -1 checked below cannot be a
  // leftover.
  int position = 7, listId = 7;
  EXPECT_FALSE(store()->getEntry(found, fixtureCert("leaf2"), position, listId, true, true));
  EXPECT_EQ(position, -1);
  EXPECT_EQ(listId, -1);
}

TEST(X509Manager, WholeCertificatesCompareByBytes) {
  X509Certificate a = fixtureCert("leaf");
  X509Certificate b = fixtureCert("leaf");
  EXPECT_TRUE(X509Manager::compareCertificates(a, b));
  EXPECT_FALSE(X509Manager::compareCertificates(a, fixtureCert("leaf_sha1")));
  // A default-constructed certificate has no contents to compare and simply counts as different.
  EXPECT_FALSE(X509Manager::compareCertificates(a, X509Certificate()));
}

TEST(X509Manager, IssuerAndSerialLookupPrefersTheCacheAndTakesCandidates) {
  X509Certificate leaf = fixtureCert("leaf");
  ASN1Object ias = issuerAndSerial(leaf);
  X509Certificate out;
  // Neither the store nor the empty candidate list holds the leaf yet, so the query has nothing to
  // match.
  EXPECT_FALSE(store()->getCertForIssuerAndSerial(ias, out, {}));
  // Found only among the candidates: it lands in the cache.
  ASSERT_TRUE(store()->getCertForIssuerAndSerial(ias, out, {fixtureCert("root"), leaf}));
  EXPECT_TRUE(X509Manager::compareCertificates(out, leaf));
  int index = -1;
  // The root stood before the leaf among the candidates, yet the leaf is at position 0: the
  // candidate that did not match was not cached ahead of it.
  EXPECT_TRUE(store()->findCert(kListCache, ias, index));
  EXPECT_EQ(index, 0);
  // Installed too: the cached one still wins.
  installFixture("leaf");
  EXPECT_TRUE(store()->getCertForIssuerAndSerial(ias, out, {}));
  EXPECT_TRUE(store()->findCert(kListInstalled, ias, index));
}

TEST(X509Manager, CompareModesOnIssuerAndSerial) {
  cacheFixture("leaf");
  ASN1Object ias = issuerAndSerial(fixtureCert("leaf"));
  int index = -1;
  for (int mode : {kCompareByValues, kCompareByBytes}) {
    store()->setCompareMode(mode);
    EXPECT_TRUE(store()->findCert(kListCache, ias, index)) << mode;
  }
  // With no compare mode set nothing matches, not even the certificate the query was built from.
  // The parent check depends on the mode in the same way, as the next lines show; it takes the
  // child first and the possible parent second.
  store()->setCompareMode(0);
  EXPECT_FALSE(store()->findCert(kListCache, ias, index));
  EXPECT_FALSE(store()->isParentCertificate(fixtureCert("leaf"), fixtureCert("inter")));
  store()->setCompareMode(kCompareByBytes);
  EXPECT_TRUE(store()->isParentCertificate(fixtureCert("leaf"), fixtureCert("inter")));
}

TEST(X509Manager, NamesInOtherStringTypesMatchUnderEitherMode) {
  // The same "DE" as PrintableString and as UTF8String (RFC 5280 7.1); "DF" is another name.
  ASN1Object printable, utf8, other;
  // The first two names differ in one octet, the string type 0x13 against 0x0C. The third has the
  // type of the second but another last letter, so it must fail on its value and not on its type.
  ASSERT_TRUE(printable.parse(ByteVec{0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13, 0x02, 'D', 'E'}));
  ASSERT_TRUE(utf8.parse(ByteVec{0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x0C, 0x02, 'D', 'E'}));
  ASSERT_TRUE(other.parse(ByteVec{0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x0C, 0x02, 'D', 'F'}));
  for (int mode : {kCompareByValues, kCompareByBytes}) {
    store()->setCompareMode(mode);
    // compareNames matches across string types even in the bytes mode. The look-ups by issuer and
    // serial are stricter: there an issuer re-encoded this way is found by values and missed by
    // bytes.
    EXPECT_TRUE(store()->compareNames(printable, utf8)) << mode;
    EXPECT_FALSE(store()->compareNames(printable, other)) << mode;
  }
  store()->setCompareMode(kCompareByBytes);
}

ByteVec derOfNode(const ASN1Object& node) {
  // The result is the whole encoding with identifier and length, not just the content; callers
  // rely on this when they read octet 0 as the tag and octet 1 as the length.
  ByteVec out;
  node.getData(out);
  return out;
}

// The node written again with every length in the long form: other bytes,
// the same values.
ByteVec longLengths(const ASN1Object& node) {
  ByteVec body;
  // Children are rewritten first, because their longer length fields add to the length that the
  // parent has to state. Primitive content is copied unchanged.
  if (node.isConstructed()) {
    for (int32_t i = 0; i < node.children.count(); ++i) {
      ByteVec child = longLengths(node.children.at(i));
      body.insert(body.end(), child.begin(), child.end());
    }
  } else {
    body = node.content.toVector();
  }
  ByteVec out(node.identifier.data(), node.identifier.data() + node.identifier.size());
  // Uses 0x81 even where one plain octet would do: the two letters DE under tag 0x13 become 13 81
  // 02 44 45 instead of 13 02 44 45. BER allows this and DER does not.
  if (body.size() < 0x100) out.insert(out.end(), {0x81, static_cast<uchar>(body.size())});
  else out.insert(out.end(), {0x82, static_cast<uchar>(body.size() >> 8), static_cast<uchar>(body.size())});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The identifier octets, DER length octets and body.
ByteVec tagged(const ByteVec& identifier, const ByteVec& body) {
  ByteVec out = identifier;
  if (body.size() < 0x80) out.push_back(static_cast<uchar>(body.size()));
  else if (body.size() < 0x100) out.insert(out.end(), {0x81, static_cast<uchar>(body.size())});
  else out.insert(out.end(), {0x82, static_cast<uchar>(body.size() >> 8), static_cast<uchar>(body.size())});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

ASN1Object issuerAndSerialOf(const ByteVec& issuer, const ByteVec& serial) {
  // Both parts must come already encoded and go in as they are. That lets a test pass issuers and
  // serials in forms that DER would not produce, while the outer SEQUENCE itself stays DER.
  ByteVec body = issuer;
  body.insert(body.end(), serial.begin(), serial.end());
  ASN1Object node;
  EXPECT_TRUE(node.parse(tagged({0x30}, body)));
  return node;
}

// The first occurrence of `part` in `whole` with its first octet replaced.
ByteVec retagged(ByteVec whole, const ByteVec& part, uchar tag) {
  // Only the first match changes, so `part` has to be long enough to hit the intended element.
  // Passing the same bytes as `whole` and `part` matches at the start and replaces the element's
  // own tag.
  auto at = std::search(whole.begin(), whole.end(), part.begin(), part.end());
  EXPECT_NE(at, whole.end());
  // Without a match the bytes come back unchanged and the EXPECT above has recorded the failure;
  // the check keeps the end iterator from being written through.
  if (at != whole.end()) *at = tag;
  return whole;
}

// The tree written again in DER with `target` (a node of it) replaced by
// `replacement`.
ByteVec replacedIn(const ASN1Object& node, const ASN1Object& target, const ByteVec& replacement) {
  // The target is recognised by its address, so it must be a reference into this very tree. An
  // equal copy would not match and the tree would come back without the replacement.
  if (&node == &target) return replacement;
  if (!node.isConstructed()) return derOfNode(node);
  // Every constructed node on the way is put together anew, since a replacement of another size
  // changes the length of each node above it.
  ByteVec body;
  for (int32_t i = 0; i < node.children.count(); ++i) {
    ByteVec child = replacedIn(node.children.at(i), target, replacement);
    body.insert(body.end(), child.begin(), child.end());
  }
  return tagged(ByteVec(node.identifier.data(), node.identifier.data() + node.identifier.size()), body);
}

// A serial INTEGER with a leading zero octet: another encoding of its value.
ByteVec zeroPadded(const ByteVec& serial) {
  // 02 01 05 becomes 02 02 00 05. This needs a one-octet length below 0x7F: one more than 0x7F is
  // 0x80, which no longer states a plain length.
  ByteVec out{0x02, static_cast<uchar>(serial[1] + 1), 0x00};
  out.insert(out.end(), serial.begin() + 2, serial.end());
  return out;
}

// The store's look-ups by issuer and serial give what a scan of the same
// certificates gives, under both compare modes, traced or not: issuers and
// serials in other encodings of the same values, a serial that is no plain
// INTEGER.
TEST(X509Manager, IssuerAndSerialLookUpsAgreeWithTheScan) {
  X509Certificate leaf = fixtureCert("leaf");
  ByteVec issuer = derOfNode(leaf.getTBSChild(leaf.issuerIndex));
  ByteVec serial = derOfNode(leaf.getTBSChild(leaf.serialNumberIndex));
  ASSERT_EQ(serial[0], 0x02);
  // The precondition of zeroPadded, and also what lets the code below take the serial's content
  // from octet 2 on.
  ASSERT_LT(serial[1], 0x7F);
  // A certificate whose serial has a leading zero octet.
  X509Certificate odd = fixtureCert("leaf_revoked");
  // Kept as a reference because replacedIn finds its target by address within `odd`.
  const ASN1Object& oddNode = odd.getTBSChild(odd.serialNumberIndex);
  ByteVec oddSerial = derOfNode(oddNode);
  X509Certificate padded;
  // The signature is carried over although the signed part has changed; the test needs a
  // certificate that parses, not one that verifies. The false keeps init from caching it here,
  // where it would take position 0 ahead of the others.
  ASSERT_TRUE(padded.init(replacedIn(odd.certificateTree.node(), oddNode, zeroPadded(oddSerial)), false));
  ASSERT_TRUE(padded.valid);
  std::vector<X509Certificate> certs = {fixtureCert("root"), fixtureCert("inter"), fixtureCert("leaf_sha1"), leaf,
                                        fixtureCert("leaf_sha512"), padded};
  // The cache is filled in the order of `certs`, so a position in one is the position in the
  // other: the leaf at 3 and the padded certificate at 5. The count check makes sure that none was
  // merged away.
  for (const X509Certificate& cert : certs) store()->addCertToCache(cert);
  ASSERT_EQ(store()->cacheCount(), static_cast<int>(certs.size()));

  // The added zero octet is then overwritten with 0x77, which makes it a different number: 02 01
  // 05 turns into 02 02 77 05.
  ByteVec otherSerial = zeroPadded(serial);
  otherSerial[2] = 0x77;
  ByteVec rootIssuer = derOfNode(certs[0].getTBSChild(certs[0].issuerIndex));
  // The issuer's country as UTF8String instead of PrintableString.
  ByteVec countryAsUtf8 = retagged(issuer, {0x13, 0x02, 'D', 'E'}, 0x0C);
  // The values mode compares a serial that is no INTEGER by its listed text.
  std::string decimal;
  // Takes the content octets without tag and length, as the text stands for the number alone.
  formatBytesAsText(ByteVec(serial.begin() + 2, serial.end()), decimal);
  ASN1Object issuerNode;
  ASSERT_TRUE(issuerNode.parse(issuer));

  // By values, another encoding of the same issuer or serial still matches; by bytes, just the
  // query copied from the certificate does. The ENUMERATED serial fails both ways although its
  // content octets are the leaf's, so equal content under another tag is not enough. The oddSerial
  // query runs the other way round: the query is plain and the certificate at 5 carries the extra
  // zero.
  struct Case {
    const char* name;
    ASN1Object query;
    int byValues;  // position in certs found under each mode, -1 none
    int byBytes;
  } cases[] = {
      {"as in the certificate", issuerAndSerialOf(issuer, serial), 3, 3},
      {"issuer with long-form lengths", issuerAndSerialOf(longLengths(issuerNode), serial), 3, -1},
      {"country as UTF8String", issuerAndSerialOf(countryAsUtf8, serial), 3, -1},
      {"serial with a leading zero octet", issuerAndSerialOf(issuer, zeroPadded(serial)), 3, -1},
      {"serial as its decimal text", issuerAndSerialOf(issuer, tagged({0x13}, ByteVec(decimal.begin(), decimal.end()))),
       3, -1},
      {"serial as ENUMERATED", issuerAndSerialOf(issuer, retagged(serial, serial, 0x0A)), -1, -1},
      {"certificate serial with a leading zero octet", issuerAndSerialOf(issuer, oddSerial), 5, -1},
      {"other serial", issuerAndSerialOf(issuer, otherSerial), -1, -1},
      {"other issuer", issuerAndSerialOf(rootIssuer, serial), -1, -1},
  };
  std::string error;
  // The traced rounds are to run the code that writes trace output, while the output itself is not
  // wanted.
  ASSERT_EQ(setTraceFile("/dev/null", "w", &error), 0) << error;
  for (bool traced : {false, true}) {
    // Being optional and local to the loop body, the guard exists just for the traced round and
    // ends with it.
    std::optional<TraceOptionsGuard> trace;
    if (traced) trace.emplace("all");
    for (Case& c : cases) {
      for (int mode : {kCompareByValues, kCompareByBytes}) {
        SCOPED_TRACE(std::string(c.name) + (mode == kCompareByValues ? " by values" : " by bytes") +
                     (traced ? " traced" : ""));
        store()->setCompareMode(mode);
        int scanned = -1;
        // This overload walks the vector it is given and serves as the reference for the look-up
        // in the store's own list below.
        bool inScan = store()->findCert(certs, c.query, scanned);
        int expected = mode == kCompareByValues ? c.byValues : c.byBytes;
        // The position counts only after a hit, so a miss is turned into -1 to fit the table.
        EXPECT_EQ(inScan ? scanned : -1, expected);
        int index = -1;
        bool inCache = store()->findCert(kListCache, c.query, index);
        EXPECT_EQ(inCache, inScan);
        if (inCache) {
          EXPECT_EQ(index, scanned);
        }
        std::vector<SharedCertificate> out;
        EXPECT_EQ(store()->getCertsForIssuerAndSerial(c.query, {}, out), inScan);
        // One result exactly: other certificates by the same issuer must not slip in, nor the same
        // one twice.
        ASSERT_EQ(out.size(), inScan ? 1u : 0u);
        if (inScan) {
          EXPECT_TRUE(X509Manager::compareCertificates(*out[0], certs[static_cast<size_t>(scanned)]));
        }
      }
    }
  }
  // Trace output is set through free functions and not through the store, so the test detaches it
  // itself instead of leaving that to the listener.
  traceSetStream(nullptr);
  store()->setCompareMode(kCompareByBytes);
}

TEST(CertEntry, RecordAndPathCopies) {
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  // getVerifyStatusPtr merely looks and gives null as long as no record exists. getVerifyStatus
  // creates the record on first use and returns that same one afterwards.
  EXPECT_EQ(leaf->getVerifyStatusPtr(), nullptr);
  CertVerifyStatus* record = &leaf->getVerifyStatus();
  EXPECT_EQ(leaf->getVerifyStatusPtr(), record);
  EXPECT_EQ(&leaf->getVerifyStatus(), record);
  EXPECT_TRUE(record->schale);
  // A new record starts with -1 hours, which cannot be mistaken for a time that has run down to
  // zero.
  EXPECT_EQ(record->remainingHours, -1.0);

  CertEntryPath path{cacheFixture("inter"), cacheFixture("root")};
  leaf->setCertPath(path);
  CertEntryPath copy;
  leaf->getCertPath(copy);
  ASSERT_EQ(copy.size(), 2u);
  CertEntry* inter = copy[0].get();
  // At this point the cache, `path`, the leaf's stored path and `copy` hold the entry. Clearing
  // `path` and storing an empty path each drop one reference, hence the 2 below; it also shows
  // that setCertPath and getCertPath copy the vector.
  int before = inter->refCount();
  path.clear();
  leaf->setCertPath({});
  EXPECT_EQ(leaf->getCertPathLength(), 0);
  EXPECT_EQ(inter->refCount(), before - 2);  // the cache and the copy keep it alive
  EXPECT_EQ(copy[0]->cert().getSubjectLabel("2 5 4 3"), "Store Test CA");
}

// ---- intake ----

TEST(Intake, CacheKeepsOneEntryAndEndEntitiesGoToTheOtherListOnce) {
  struct Case {
    const char* name;
    // How much the other list grows when this certificate is added.
    int other;
  } cases[] = {{"leaf", 1}, {"inter", 0}, {"root", 0}};
  // Running totals, as the store is not reset between the cases: after the third the cache holds 3
  // and the other list 1. Each certificate is added twice, so a duplicate would show at once.
  int cache = 0, other = 0;
  for (const Case& c : cases) {
    X509Certificate cert = fixtureCert(c.name);
    store()->addCertToCache(cert);
    store()->addCertToCache(cert);
    cache += 1;
    other += c.other;
    EXPECT_EQ(store()->cacheCount(), cache) << c.name;
    EXPECT_EQ(store()->otherCount(), other) << c.name;
  }
}

TEST(Intake, BytesThatAreNoCertificateAreDropped) {
  // These bytes are well-formed ASN.1, a SEQUENCE with one INTEGER, so they must be turned down
  // for not having the structure of a certificate.
  store()->addCertBytes(ByteVec{0x30, 0x03, 0x02, 0x01, 0x01});
  store()->addCertBytes(ByteVec());
  EXPECT_EQ(store()->cacheCount(), 0);
  store()->addCertBytes(storeFixture("inter.der"));
  EXPECT_EQ(store()->cacheCount(), 1);
}

TEST(Intake, SoftwareCertificatesAndParsedCertificatesReachTheStore) {
  // The software certificate reader hands bytes to the intake interface.
  ASSERT_NE(certificateIntake(), nullptr);
  // Makes the store's instance before the bytes are handed in, as the listener released the
  // previous one.
  X509Manager::getInstance();
  EXPECT_TRUE(certificateIntake()->addCertBytes(storeFixture("leaf.der")));
  EXPECT_FALSE(certificateIntake()->addCertBytes(ByteVec{1, 2, 3}));
  EXPECT_EQ(store()->cacheCount(), 1);
  // A certificate parsed with its cache flag lands in the cache.
  X509Certificate cert;
  // The test makes no store call for this certificate: parsing it with the flag set is what puts
  // it into the cache, next to the leaf.
  cert.init(storeFixture("inter.der"), true);
  EXPECT_EQ(store()->cacheCount(), 2);
}

class IssuerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder. The files go two levels below `dir`, while the tests hand over `dir` itself, so the
    // store has to find the subfolders.
    dir = std::filesystem::temp_directory_path() / ("qv-issuers-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "certificates" / "issuer_certificates");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string put(const std::string& name, const ByteVec& bytes) {
    std::string path = (dir / "certificates" / "issuer_certificates" / name).string();
    EXPECT_TRUE(writeFile(bytes, path));
    return path;
  }
  std::filesystem::path dir;
};

TEST_F(IssuerFolder, DerAndPemOfTheUsualEndingsAreLoadedOnTheFirstParentSearch) {
  put("b.crt", storeFixture("inter.der"));
  put("a.cer", storeFixture("root.der"));
  put("pem.cer", storeFixture("root2.pem"));  // PEM text under a DER ending
  // A genuine certificate with a wrong ending, followed by a right ending with wrong content. Both
  // must be left out, each for its own reason, which leaves three of the five files.
  put("ignored.txt", storeFixture("leaf.der"));
  put("junk.der", ByteVec{'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'});
  store()->addIssuerCertificateFolder(dir.string());
  EXPECT_EQ(store()->installedCount(), 0);  // nothing read yet
  CertEntryPath path;
  // The search for a parent is what triggers the reading of the folder handed over above.
  EXPECT_TRUE(store()->findParentPath(cacheFixture("leaf"), path));
  ASSERT_EQ(store()->installedCount(), 3);
  EXPECT_EQ(store()->list(kListInstalled).at(0)->cert().getSubjectLabel("2 5 4 3"), "Store Test Root");
  // The order goes by ending first and then by name: a.cer, pem.cer, b.crt. Plain sorting by name
  // would put b.crt second, and the order of creation would put it first.
  EXPECT_NE(store()->list(kListInstalled).at(0)->fileName.find("a.cer"), std::string::npos);
  EXPECT_NE(store()->list(kListInstalled).at(1)->fileName.find("pem.cer"), std::string::npos);
  EXPECT_NE(store()->list(kListInstalled).at(2)->fileName.find("b.crt"), std::string::npos);
  // The path begins with the leaf itself and goes on over the intermediate to the root.
  ASSERT_EQ(path.size(), 3u);
  EXPECT_TRUE(store()->isTrustAnchor(path.back().get()));
}

TEST_F(IssuerFolder, PemAndDerEndingsAreReadAndAFileThatIsNoCertificateIsTraced) {
  put("root.pem", storeFixture("root2.pem"));
  // The ending is in capitals, so it has to be matched without regard to case.
  put("inter.DER", storeFixture("inter.der"));
  put("junk.crt", ByteVec{'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'});
  std::string traceFile = (dir / "trace.txt").string();
  std::string error;
  ASSERT_EQ(setTraceFile(traceFile.c_str(), "w", &error), 0) << error;
  {
    // The block ends the trace options before the stream is detached, and the file is read back
    // after both.
    TraceOptionsGuard all("all");
    store()->addIssuerCertificateFolder(dir.string());
    store()->loadPendingCerts();
  }
  traceSetStream(nullptr);
  // The unreadable file stands beside two good ones and does not stop them from loading.
  EXPECT_EQ(store()->installedCount(), 2);
  std::ifstream in(traceFile);
  std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find("junk.crt is no certificate (DER or PEM expected)"), std::string::npos) << trace;
}

TEST_F(IssuerFolder, FilesAddedLaterLoadOnlyAfterAnotherHandOver) {
  // Written out by hand because put() would create the file, and the first load has to find it
  // absent.
  std::string late = (dir / "certificates" / "issuer_certificates" / "late.cer").string();
  store()->addCertFiles({late}, dir.string());
  store()->loadPendingCerts();
  EXPECT_EQ(store()->installedCount(), 0);
  put("late.cer", storeFixture("root.der"));
  // An empty hand-over does not start another attempt, even though the file exists by now.
  store()->addCertFiles({}, dir.string());
  store()->loadPendingCerts();
  EXPECT_EQ(store()->installedCount(), 0);
  // A new file sets off loading again, and the item that failed before is taken along: late.cer
  // and other.cer make 2.
  store()->addCertFiles({put("other.cer", storeFixture("inter.der"))}, dir.string());
  store()->loadPendingCerts();
  EXPECT_EQ(store()->installedCount(), 2);  // the failed item is retried
}

TEST(Intake, OneCertificateInTwoFilesGivesOneInstalledEntry) {
  std::string dir = std::filesystem::temp_directory_path() / ("qv-twice-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(writeFile(storeFixture("root.der"), dir + "/one.cer"));
  ASSERT_TRUE(writeFile(storeFixture("root.der"), dir + "/two.cer"));
  store()->addCertFiles({dir + "/one.cer", dir + "/two.cer"}, dir);
  store()->loadPendingCerts();
  EXPECT_EQ(store()->installedCount(), 1);
  // The second file adds no entry, but the existing entry now carries its name.
  EXPECT_EQ(store()->list(kListInstalled).at(0)->fileName, dir + "/two.cer");
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(Intake, SoftwareTokenCertificatesLandInTheCache) {
  X509SoftwareCertificate token;
  ByteVec cert, key;
  // Opening the file also passes on the certificates it contains. The test itself adds nothing to
  // the store, so the intermediate found below can only have come from here.
  ASSERT_TRUE(token.open(storeFixture("leaf.p12"), SecureString(UniString("store-test")), cert, key));
  RefPtr<CertEntry> inter;
  EXPECT_TRUE(X509Manager::getInstance()->lookupEntry(inter, fixtureCert("inter"), true, false));
  std::fill(key.begin(), key.end(), 0);
}

}  // namespace

namespace {

TEST(X509Manager, ThreadsShareTheStore) {
  installFixture("root");
  std::vector<X509Certificate> certs;
  // The order matters: positions 1 to 3 are the leaves that the threads pick from below.
  for (const char* name : {"inter", "leaf", "leaf_sha1", "leaf_sha512", "inter_sha1", "leaf_under_sha1"})
    certs.push_back(fixtureCert(name));
  std::vector<std::thread> threads;
  std::atomic<int> valid{0};
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value, since the loop changes it while the thread runs. The rest goes by
    // reference, which holds because the threads are joined before those variables go out of
    // scope.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const X509Certificate& cert : certs) X509Manager::getInstance()->addCertToCache(cert);
        RefPtr<CertEntry> entry;
        // The index stays within 1 to 3 and differs between threads in the same round: thread 3 in
        // round 4 takes 1 + 7 % 3 = 2. Several threads thus keep meeting on the same entries.
        X509Manager::getInstance()->getOrCreateEntry(entry, certs[1 + (t + round) % 3], true, true);
        TimeItem time;
        // A fixed time keeps the outcome independent of the day on which the test runs.
        time.setTime("20200601120000Z");
        CertStatusProof(time).certStatusProof(entry);
        if (entry->getVerifyStatus().isPathValid()) ++valid;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 threads with 5 rounds each, and every one of the 20 checks must find a valid path.
  EXPECT_EQ(valid.load(), 20);
  // 120 additions of 6 certificates leave 6 entries. The other list has 4, the leaves without the
  // two intermediates, and the installed root counts in neither.
  EXPECT_EQ(X509Manager::getInstance()->cacheCount(), 6);
  EXPECT_EQ(X509Manager::getInstance()->otherCount(), 4);
}

}  // namespace

namespace {

TEST(Intake, PkcsSevenCodeReachesTheStores) {
  installFixture("root");
  PK7CertStoreIfc* pk7 = pk7CertStore();
  ASSERT_NE(pk7, nullptr);
  pk7->addCertToCache(fixtureCert("inter"));
  RefPtr<CertEntry> inter;
  EXPECT_TRUE(X509Manager::getInstance()->lookupEntry(inter, fixtureCert("inter"), true, false));
  // A CRL element of the message: read, checked and stored.
  ASN1Object crl;
  ASSERT_TRUE(crl.parse(storeFixture("crl_sha256.der")));
  EXPECT_TRUE(pk7->addCrl(crl));
  bool fromIssuer = false;
  EXPECT_TRUE(X509CRLManager::getInstance()->getCrlForCert(fixtureCert("leaf_revoked"), "", fromIssuer));
  // A tampered one is read but not stored; an element that is no CRL fails.
  ASN1Object tampered;
  ASSERT_TRUE(tampered.parse(storeFixture("crl_tampered.der")));
  // True means that the element could be read as a CRL, not that it was stored; the count below
  // tells the two apart.
  EXPECT_TRUE(pk7->addCrl(tampered));
  EXPECT_EQ(X509CRLManager::getInstance()->count(), 1u);
  ASN1Object notACrl;
  ASSERT_TRUE(notACrl.parse(ByteVec{0x30, 0x03, 0x02, 0x01, 0x05}));
  EXPECT_FALSE(pk7->addCrl(notACrl));
  // The writer's walk up the path.
  X509Certificate issuer;
  // The issuer of this leaf is not in the store, and that is reported by false rather than by an
  // empty certificate.
  EXPECT_FALSE(pk7->getIssuer(fixtureCert("leaf2"), issuer));
  ASSERT_TRUE(pk7->getIssuer(fixtureCert("leaf"), issuer));
  EXPECT_TRUE(X509Manager::compareCertificates(issuer, fixtureCert("inter")));
  // A self-issued certificate comes back as its own issuer, so a walk up the path has to notice
  // this to come to an end.
  ASSERT_TRUE(pk7->getIssuer(fixtureCert("root"), issuer));
  EXPECT_TRUE(X509Manager::compareCertificates(issuer, fixtureCert("root")));
  // Issuer and serial: the message's certificates first, then the store's,
  // each once.
  X509Certificate leaf = fixtureCert("leaf_sha1");
  SharedCertificate sharedLeaf = std::make_shared<X509Certificate>(leaf);
  ASN1Object ias = issuerAndSerial(leaf);
  std::vector<SharedCertificate> out;
  // The same query succeeds at the end of the test; what differs here is that neither the message
  // nor the store has the certificate yet.
  EXPECT_FALSE(pk7->getCertsForIssuerAndSerial(ias, {}, out));
  SharedCertificate sharedRoot = std::make_shared<X509Certificate>(fixtureCert("root"));
  ASSERT_TRUE(pk7->getCertsForIssuerAndSerial(ias, {sharedRoot, sharedLeaf}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(X509Manager::compareCertificates(*out[0], leaf));
  pk7->addCertToCache(leaf);
  // The certificate is now both in the message and in the cache, and `out` goes in with the result
  // of the call before. One element afterwards shows that neither adds a duplicate.
  ASSERT_TRUE(pk7->getCertsForIssuerAndSerial(ias, {sharedLeaf}, out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(pk7->getCertsForIssuerAndSerial(ias, {}, out));
}

}  // namespace

namespace {

X509AttributeCertificate attributeFixture(const std::string& name) {
  ASN1Object tree;
  EXPECT_TRUE(tree.parse(storeFixture(name + ".der"))) << name;
  X509AttributeCertificate cert;
  EXPECT_TRUE(cert.parse(tree)) << name;
  return cert;
}

// A file's certificate is held once: the cache's and the other list's
// entries and the look-ups share the reader's object. Marking an entry's
// certificate qualified leaves every other holder's as it was.
TEST(Intake, FileCertificateIsSharedAndAQualifiedMarkStaysWithItsEntry) {
  PK7CertStoreIfc* pk7 = pk7CertStore();
  ASSERT_NE(pk7, nullptr);
  SharedCertificate leaf = std::make_shared<X509Certificate>(fixtureCert("leaf"));
  pk7->addFileCertificate(leaf);
  RefPtr<CertEntry> cached;
  ASSERT_TRUE(store()->lookupEntry(cached, *leaf, true, false));
  ASSERT_EQ(store()->otherCount(), 1);
  RefPtr<CertEntry> other = store()->list(kListOther).at(0);
  // Compares addresses and not contents, since an equal copy would pass a comparison of
  // certificates.
  EXPECT_EQ(cached->sharedCert().get(), leaf.get());
  EXPECT_EQ(other->sharedCert().get(), leaf.get());
  std::vector<SharedCertificate> found;
  ASSERT_TRUE(pk7->getCertsForIssuerAndSerial(issuerAndSerial(*leaf), {}, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].get(), leaf.get());

  // The object is shared at this point, so the entry first takes a copy for itself and marks that.
  // From here on its certificate is a different object from the one the other holders have.
  cached->markQualified();
  EXPECT_TRUE(cached->cert().isQualifiedState);
  EXPECT_NE(cached->sharedCert().get(), leaf.get());
  EXPECT_FALSE(other->cert().isQualifiedState);
  EXPECT_FALSE(leaf->isQualifiedState);
  // The mark is no part of the encoded certificate, so the two still compare as equal.
  EXPECT_TRUE(X509Manager::compareCertificates(cached->cert(), *leaf));

  // An entry that holds its certificate alone is marked in place: a
  // reference taken before stays good.
  store()->addCertToCache(fixtureCert("inter"));
  RefPtr<CertEntry> inter;
  ASSERT_TRUE(store()->lookupEntry(inter, fixtureCert("inter"), true, false));
  // An intermediate does not go to the other list, so the cache's entry is its one holder and
  // marking needs no copy. The address taken here must still be the entry's afterwards.
  const X509Certificate* held = &inter->cert();
  inter->markQualified();
  EXPECT_EQ(&inter->cert(), held);
  EXPECT_TRUE(held->isQualifiedState);
}

TEST(Intake, AttributeCertificatesAttachToTheirHolderOnce) {
  // Before the holder is known the attribute certificate is dropped.
  X509Manager::getInstance()->addCert(attributeFixture("ac_serial"));
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  // The attribute certificate handed in earlier was not kept waiting: caching its holder
  // afterwards does not bring it back.
  EXPECT_TRUE(leaf->attrCerts.empty());
  for (const char* name : {"ac_serial", "ac_names"}) {
    X509AttributeCertificate ac = attributeFixture(name);
    RefPtr<CertEntry> holder;
    ASSERT_TRUE(X509Manager::getInstance()->getEntry(holder, ac)) << name;
    EXPECT_EQ(holder.get(), leaf.get()) << name;
    // Added twice on purpose. Two fixtures with one attachment each give the 2 expected below,
    // where duplicates would make it 4.
    X509Manager::getInstance()->addCert(ac);
    X509Manager::getInstance()->addCert(ac);
  }
  EXPECT_EQ(leaf->attrCerts.size(), 2u);
  // With a second leaf in the cache the look-up has to choose, and must still give the first one
  // and attach nothing to the newcomer.
  RefPtr<CertEntry> other = cacheFixture("leaf2");
  RefPtr<CertEntry> holder;
  EXPECT_TRUE(X509Manager::getInstance()->getEntry(holder, attributeFixture("ac_names")));
  EXPECT_EQ(holder.get(), leaf.get());
  EXPECT_TRUE(other->attrCerts.empty());
}

}  // namespace
