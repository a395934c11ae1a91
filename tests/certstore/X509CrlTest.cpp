// CRLs from openssl ca: parsing, revoked entries, file names, the store's
// signature check, times and replacement.
#include <map>
#include <random>
#include <set>

#include "CertStoreFixtures.h"
#include "cms/PK7Parser.h"
#include "cms/Pk7Fixtures.h"
#include "support/DerWriter.h"

namespace {

X509CRLManager* crls() { return X509CRLManager::getInstance(); }

void trustInter() {
  installFixture("root");
  cacheFixture("inter");
}

TEST(X509Crl, RevokedEntryIsFoundWithItsReason) {
  for (const char* name : {"crl_sha256", "crl_sha1"}) {
    SCOPED_TRACE(name);
    X509Crl crl = fixtureCrl(name);
    EXPECT_EQ(crl.parsed, 1);
    EXPECT_EQ(crl.version, "1");  // the INTEGER 1 of a version-2 CRL
    EXPECT_TRUE(crl.hasNextUpdate);
    EXPECT_TRUE(crl.hasCrlNumber);
    EXPECT_TRUE(crl.hasAuthorityKeyIdentifier);
    ASSERT_EQ(crl.entryCount(), 1u);
    X509Certificate revoked = fixtureCert("leaf_revoked");
    CrlEntry entry;
    ASSERT_TRUE(crl.getRevokedEntry(*revoked.getSerialNumberObject(), entry));
    EXPECT_EQ(entry.getReason(), 2);  // keyCompromise
    EXPECT_EQ(storeFixtureText("crl_sha256.reason"), "KeyCompromise");
    EXPECT_FALSE(entry.revocationDate.empty());
    X509Certificate good = fixtureCert("leaf");
    EXPECT_FALSE(crl.getRevokedEntry(*good.getSerialNumberObject(), entry));
  }
}

TEST(X509Crl, SerialValuesMatchWhateverTheirEncoding) {
  // 00 80 and FF 80 are the minimal forms; a redundant 00 or FF octet does
  // not change the value.
  EXPECT_EQ(integerValueKey({0x00, 0x00, 0x80}), integerValueKey({0x00, 0x80}));
  EXPECT_EQ(integerValueKey({0xFF, 0xFF, 0x80}), integerValueKey({0xFF, 0x80}));
  EXPECT_NE(integerValueKey({0x00, 0x80}), integerValueKey({0xFF, 0x80}));
  EXPECT_EQ(integerValueKey({0x05}), std::string("\x05"));
}

TEST(X509Crl, NumberAndFileName) {
  X509Crl crl = fixtureCrl("crl_sha256");
  EXPECT_EQ(storeFixtureText("crl_sha256.number"), "0x01");
  EXPECT_EQ(crl.crlNumberText, "02 01 01 ");
  EXPECT_EQ(crl.getFileName(), "Store_Test_CA_02_01_01_.crl");
  X509Crl newer = fixtureCrl("crl_newer");
  EXPECT_EQ(storeFixtureText("crl_newer.number"), "0x05");
  EXPECT_EQ(newer.getFileName(), "Store_Test_CA_02_01_05_.crl");
}

TEST(X509Crl, TimesAreJudged) {
  X509Crl current = fixtureCrl("crl_sha256");
  X509Crl expired = fixtureCrl("crl_expired");
  EXPECT_EQ(current.checkTimes("20200601000000Z"), kCrlCurrent);
  EXPECT_EQ(current.checkTimes("20180601000000Z"), kCrlNotYetValid);
  EXPECT_EQ(current.checkTimes("20400601000000Z"), kCrlExpired);
  EXPECT_EQ(expired.checkTimes("20200601000000Z"), kCrlExpired);
  EXPECT_EQ(current.checkTimes("no time"), kCrlBadTime);
}

TEST(X509Crl, MalformedBytesAreRefused) {
  ByteVec bytes = storeFixture("crl_sha256.der");
  X509Crl crl;
  EXPECT_FALSE(crl.load(ByteVec(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))));
  EXPECT_FALSE(crl.load(ByteVec()));
  EXPECT_FALSE(crl.load(ByteVec{0x30, 0x03, 0x30, 0x01, 0x02}));
  EXPECT_EQ(crl.parsed, 0);
  // A tbsCertList that ends with thisUpdate fails.
  ASN1Object tree;
  ASSERT_TRUE(tree.parse(bytes));
  ASN1Object& tbs = *tree.children[0];
  while (tbs.children.count() > 4) tbs.children.removeAt(tbs.children.count() - 1);
  EXPECT_FALSE(X509Crl().init(tree));
}

TEST(X509CRLManager, StoredOnlyWhenTheNamedIssuerWithATrustedPathSigned) {
  trustInter();
  cacheFixture("fakeinter");  // same subject, other key, no trusted path
  struct Case {
    const char* name;
    bool stored;
  } cases[] = {{"crl_tampered", false}, {"crl_otherkey", false}, {"crl_sha1", true}};
  for (const Case& c : cases) {
    X509Crl crl;
    // The tampered one still parses.
    ASSERT_TRUE(crl.load(storeFixture(std::string(c.name) + ".der"))) << c.name;
    EXPECT_EQ(crls()->addCrl(crl, "dir", c.name), c.stored) << c.name;
  }
  EXPECT_EQ(crls()->count(), 1u);
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> found = crls()->getCrlForCert(fixtureCert("leaf_revoked"), "", fromIssuer);
  ASSERT_TRUE(found);
  EXPECT_TRUE(fromIssuer);
  EXPECT_EQ(found->sourceName, "crl_sha1");
  EXPECT_FALSE(crls()->getCrlForCert(fixtureCert("inter"), "", fromIssuer));
}

TEST(X509CRLManager, WithoutTheIssuerInTheStoreNothingIsStored) {
  EXPECT_FALSE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
  cacheFixture("inter");  // issuer known but no trust anchor above it
  EXPECT_FALSE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
  installFixture("root");
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
}

TEST(X509CRLManager, NewerCrlOfTheIssuerReplacesTheOlder) {
  trustInter();
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "one", "first.crl"));
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_newer"), "two", "newer.crl"));
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> held = crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->sourceName, "newer.crl");
  // An older one coming later does not displace it and is not stored; the
  // handle stays valid.
  EXPECT_FALSE(crls()->addCrl(fixtureCrl("crl_expired"), "three", "old.crl"));
  EXPECT_EQ(crls()->count(), 1u);
  EXPECT_EQ(crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer)->sourceName, "newer.crl");
  EXPECT_EQ(held->crlNumberText, "02 01 05 ");
  EXPECT_EQ(crls()->sources(), (std::vector<std::string>{"one", "two"}));
}

TEST(X509CRLManager, ExpiredCrlIsStoredAndReportedExpired) {
  trustInter();
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_expired"), "dir", "expired.crl"));
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> crl = crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer);
  ASSERT_TRUE(crl);
  EXPECT_EQ(crl->checkTimes("20200601000000Z"), kCrlExpired);
}

TEST(X509CRLManager, CrlSignerNeedsCrlSignWhereKeyUsageIsPresent) {
  trustInter();
  X509Certificate signer;
  EXPECT_TRUE(X509CRLManager::findCrlSigner(fixtureCrl("crl_sha256"), &signer));
  EXPECT_TRUE(X509Manager::compareCertificates(signer, fixtureCert("inter")));
  EXPECT_TRUE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_sha256"), fixtureCert("inter")));
  EXPECT_FALSE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_sha256"), fixtureCert("fakeinter")));
  EXPECT_FALSE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_tampered"), fixtureCert("inter")));
}

}  // namespace

namespace {

ByteVec tlv(uchar tag, const ByteVec& body) { return derTlv(tag, body); }

ByteVec cat(std::initializer_list<ByteVec> parts) { return derCat(parts); }

// A version-1 CRL without nextUpdate and without signature value.
ByteVec handMadeCrl(const std::vector<ByteVec>& entries, bool withNextUpdate) {
  ByteVec algorithm{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
  ByteVec name = tlv(0x30, tlv(0x31, tlv(0x30, cat({ByteVec{0x06, 0x03, 0x55, 0x04, 0x03}, tlv(0x0C, {'C', 'A'})}))));
  ByteVec thisUpdate = tlv(0x17, ByteVec{'2', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
  ByteVec nextUpdate = tlv(0x18, ByteVec{'2', '0', '3', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
  ByteVec list;
  for (const ByteVec& e : entries) list.insert(list.end(), e.begin(), e.end());
  ByteVec tbs = cat({algorithm, name, thisUpdate});
  if (withNextUpdate) tbs = cat({tbs, nextUpdate});
  tbs = cat({tbs, tlv(0x30, list)});
  return tlv(0x30, cat({tlv(0x30, tbs), algorithm, tlv(0x03, {0x00, 0x00})}));
}

ByteVec revoked(const ByteVec& serial, char day, int reason) {
  ByteVec date = tlv(0x17, ByteVec{'2', '0', '0', '1', '0', static_cast<uchar>(day), '0', '0', '0', '0', '0', '0', 'Z'});
  ByteVec body = cat({tlv(0x02, serial), date});
  if (reason >= 0) {
    ByteVec ext = tlv(0x30, cat({ByteVec{0x06, 0x03, 0x55, 0x1D, 0x15}, tlv(0x04, {0x0A, 0x01, static_cast<uchar>(reason)})}));
    body = cat({body, tlv(0x30, ext)});
  }
  return tlv(0x30, body);
}

TEST(X509Crl, VersionOneCrlAndTheFirstOfTwoEqualSerials) {
  X509Crl crl;
  ASSERT_TRUE(crl.load(handMadeCrl({revoked({0x05}, '2', 1), revoked({0x07}, '3', 7), revoked({0x05}, '4', 8)}, false)));
  EXPECT_EQ(crl.version, "1");
  EXPECT_FALSE(crl.hasNextUpdate);
  EXPECT_FALSE(crl.hasCrlNumber);
  ASSERT_EQ(crl.entryCount(), 3u);
  ASN1Object serial;
  ASSERT_TRUE(serial.parse(tlv(0x02, {0x05})));
  CrlEntry entry;
  ASSERT_TRUE(crl.getRevokedEntry(serial, entry));
  EXPECT_EQ(entry.revocationDate, crl.entryAt(0).revocationDate);
  EXPECT_EQ(entry.getReason(), 2);
  EXPECT_EQ(crl.entryAt(1).getReason(), 9);  // certificateHold (6) is 7, value 7 is other
  EXPECT_EQ(crl.entryAt(2).getReason(), 8);  // removeFromCRL
  EXPECT_EQ(crl.getFileName(), "CA_.crl");
  X509Crl general;
  ASSERT_TRUE(general.load(handMadeCrl({revoked({0x01}, '2', -1)}, true)));
  EXPECT_TRUE(general.hasNextUpdate);
  EXPECT_EQ(general.entryCount(), 1u);
  EXPECT_EQ(general.entryAt(0).getReason(), 9);
}

// Large lists in every order a CA may write: every listed serial is found
// with its own entry (the first where a value repeats), and values next to
// them are not, for lengths on both sides of the eight octets held by value
// and of the 64 grouped by length, and for serials that share long prefixes.
TEST(X509Crl, LookUpsInLargeListsOfAnyOrder) {
  enum Order { kShuffled, kSorted, kSortedThenRepeats };
  struct Case {
    const char* name;
    int prefix;  // octets every serial shares (0 for none)
    size_t shortest, longest;
    Order order;
  };
  const Case cases[] = {
      {"random 16-octet serials, shuffled", 0, 16, 16, kShuffled},
      {"random serials, already in order", 0, 16, 16, kSorted},
      {"in order, with repeats listed at the end", 0, 16, 16, kSortedThenRepeats},
      {"mixed lengths 1 to 20, shuffled", 0, 1, 20, kShuffled},
      {"a 12-octet prefix shared by all, shuffled", 12, 16, 16, kShuffled},
      {"a 5-octet prefix and mixed lengths, shuffled", 5, 1, 20, kShuffled},
      {"lengths 60 to 70, shuffled", 0, 60, 70, kShuffled},
  };
  auto byValue = [](const ByteVec& a, const ByteVec& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(17);
    std::vector<ByteVec> serials;
    for (int i = 0; i < 6000; ++i) {
      size_t size = c.shortest + random() % (c.longest - c.shortest + 1);
      size = std::max<size_t>(size, static_cast<size_t>(c.prefix) + 2);
      ByteVec serial(size);
      for (size_t k = 0; k < size; ++k) serial[k] = static_cast<uchar>(k < static_cast<size_t>(c.prefix) ? 0x5A : random());
      serial[0] = static_cast<uchar>((serial[0] & 0x7F) | 0x01);  // positive, minimal
      serials.push_back(serial);
    }
    if (c.order == kSortedThenRepeats) std::sort(serials.begin(), serials.end(), byValue);
    for (int i = 0; i < 50; ++i) serials.push_back(serials[static_cast<size_t>(i) * 97]);  // repeats, listed later
    if (c.order == kSorted) std::sort(serials.begin(), serials.end(), byValue);
    std::vector<ByteVec> entries;
    for (size_t i = 0; i < serials.size(); ++i) entries.push_back(revoked(serials[i], static_cast<char>('1' + i % 9), -1));
    X509Crl crl;
    ASSERT_TRUE(crl.load(handMadeCrl(entries, true)));
    ASSERT_EQ(crl.entryCount(), serials.size());
    std::map<ByteVec, size_t> first;
    for (size_t i = 0; i < serials.size(); ++i) first.emplace(serials[i], i);
    int wrong = 0;
    for (const auto& [serial, position] : first) {
      ASN1Object probe;
      ASSERT_TRUE(probe.parse(tlv(0x02, serial)));
      CrlEntry entry;
      if (!crl.getRevokedEntry(probe, entry) || entry.revocationDate != crl.entryAt(position).revocationDate ||
          entry.serialNumber.node().content != serial)
        ++wrong;
      ByteVec near = serial;
      near.back() ^= 0x01;
      if (first.count(near) == 0) {
        ASN1Object absent;
        ASSERT_TRUE(absent.parse(tlv(0x02, near)));
        if (crl.getRevokedEntry(absent, entry)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A list in serial order keeps every 16th entry's start: lists of every size
// around that step, with runs of equal serials across its blocks, give each
// entry at its position, find each serial at its first entry, and find no
// value below, between or above them.
TEST(X509Crl, ListsInOrderAreLookedUpThroughEvery16thEntry) {
  // Entry i: serial of value `serials[i]`, a revocation time of its own.
  auto entryOf = [](uint32_t value, size_t i) {
    char time[16];
    std::snprintf(time, sizeof time, "0101%02d%02d%02dZ", static_cast<int>(i / 3600 % 24),
                  static_cast<int>(i / 60 % 60), static_cast<int>(i % 60));
    ByteVec serial{static_cast<uchar>(value >> 8), static_cast<uchar>(value)};
    return tlv(0x30, cat({tlv(0x02, serial), tlv(0x17, ByteVec(time, time + 13))}));
  };
  struct Case {
    const char* name;
    size_t count;
    size_t run;  // entries of each value
  };
  const Case cases[] = {
      {"one", 1, 1},         {"fifteen", 15, 1},     {"sixteen", 16, 1},       {"seventeen", 17, 1},
      {"33, in pairs", 33, 2}, {"40, runs of 5", 40, 5}, {"1000, runs of 16", 1000, 16}, {"999, runs of 17", 999, 17},
      {"1001, runs of 3", 1001, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> values;
    std::vector<ByteVec> entries;
    for (size_t i = 0; i < c.count; ++i) {
      values.push_back(static_cast<uint32_t>(0x1000 + 4 * (i / c.run)));
      entries.push_back(entryOf(values.back(), i));
    }
    X509Crl crl;
    ASSERT_TRUE(crl.load(handMadeCrl(entries, true)));
    ASSERT_EQ(crl.entryCount(), c.count);
    int wrong = 0;
    for (size_t i = 0; i < c.count; ++i) {
      CrlEntry at = crl.entryAt(i);
      if (at.serialNumber.node().content != ByteVec({static_cast<uchar>(values[i] >> 8), static_cast<uchar>(values[i])}))
        ++wrong;
      if (i == 0 || values[i] != values[i - 1]) {
        CrlEntry found;
        if (!crl.getRevokedEntry(at.serialNumber.node().content.data(), 2, found) ||
            found.revocationDate != at.revocationDate)
          ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(crl.entryAt(c.count).serialText.empty());
    for (uint32_t absent : {values.front() - 1, values.front() + 1, values.back() + 1, values.back() + 4}) {
      ByteVec serial{static_cast<uchar>(absent >> 8), static_cast<uchar>(absent)};
      CrlEntry found;
      EXPECT_FALSE(crl.getRevokedEntry(serial.data(), serial.size(), found)) << absent;
    }
  }
}

// Short lists whose order is broken in one place only, where the entries are
// read in one pass and the order is judged on the way: beyond the eighth
// octet, by a redundant sign octet, by length, and entries of every frame
// (extensions, long-form lengths) mixed with plain ones. Every serial is
// found with its own entry, the list is counted whole.
TEST(X509Crl, EveryEntryIsFoundWhereverTheListLeavesItsOrder) {
  ByteVec longSerial(130, 0x11);  // the INTEGER and its entry take long-form lengths
  ByteVec longLess = longSerial;
  longLess[129] = 0x10;
  struct Case {
    const char* name;
    std::vector<ByteVec> serials;
    std::vector<int> reasons;  // reasonCode values 0 to 6; -1: no extension
  };
  const Case cases[] = {
      {"nine octets, the first eight equal, the last descending",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 2}},
       {-1, -1, -1}},
      {"eight octets descending in the last",
       {{1, 2, 3, 4, 5, 6, 7, 9}, {1, 2, 3, 4, 5, 6, 7, 8}},
       {-1, -1}},
      {"a redundant sign octet before a smaller value", {{0x00, 0x00, 0x85}, {0x7F}, {0x05}}, {-1, -1, -1}},
      {"a longer value before a shorter one", {{0x01}, {0x01, 0x00}, {0x7F}}, {-1, -1, -1}},
      {"extensions between plain entries, out of order at the end",
       {{0x03}, {0x04}, {0x05}, {0x06}, {0x02}},
       {-1, 1, -1, 3, -1}},
      {"long-form lengths, the last entry smaller",
       {{0x01}, longSerial, {0x7E, 0x01}, longLess},
       {-1, -1, 2, -1}},
      {"in order, every frame", {{0x01}, {0x02, 0x00}, longLess, longSerial}, {-1, 5, -1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ByteVec> entries;
    for (size_t i = 0; i < c.serials.size(); ++i)
      entries.push_back(revoked(c.serials[i], static_cast<char>('1' + i), c.reasons[i]));
    X509Crl crl;
    ASSERT_TRUE(crl.load(handMadeCrl(entries, true)));
    ASSERT_EQ(crl.entryCount(), c.serials.size());
    for (size_t i = 0; i < c.serials.size(); ++i) {
      SCOPED_TRACE(i);
      ASN1Object probe;
      ASSERT_TRUE(probe.parse(tlv(0x02, c.serials[i])));
      CrlEntry entry;
      ASSERT_TRUE(crl.getRevokedEntry(probe, entry));
      EXPECT_EQ(entry.revocationDate, crl.entryAt(i).revocationDate);
      EXPECT_EQ(entry.getReason(), c.reasons[i] < 0 ? 9 : c.reasons[i] + 1);  // reasonCode 1 is keyCompromise (2)
    }
  }
}

// The entries read while the bytes arrive, in pieces of every size: the CRL
// loaded with that reading is the CRL its bytes give on their own; a list
// broken in one entry is refused either way, and a reading of other bytes
// is not taken.
TEST(X509Crl, EntriesReadAsTheBytesArriveGiveTheSameCrl) {
  std::mt19937 random(23);
  std::vector<ByteVec> entries;
  std::set<std::string> values;  // each serial once: a look-up finds the first of equal ones
  for (int i = 0; i < 3000;) {
    ByteVec serial(1 + random() % (i % 50 == 0 ? 140 : 20));
    for (uchar& octet : serial) octet = static_cast<uchar>(random());
    serial[0] &= 0x7F;
    if (!values.insert(integerValueKey(serial)).second) continue;
    entries.push_back(revoked(serial, static_cast<char>('1' + i % 9), i % 3 == 0 ? static_cast<int>(i % 7) : -1));
    ++i;
  }
  ByteVec der = handMadeCrl(entries, true);
  auto shared = std::make_shared<ByteVec>(der);
  auto owned = [&] { return std::shared_ptr<const uchar>(shared, shared->data()); };
  X509Crl direct;
  ASSERT_TRUE(direct.load(der));
  ASSERT_EQ(direct.entryCount(), entries.size());
  for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{4093}, der.size()}) {
    SCOPED_TRACE(piece);
    CrlEntryScan scan;
    for (size_t have = 0; have < der.size();) {
      have = std::min(der.size(), have + piece);
      scan.advance(der.data(), have);
    }
    X509Crl crl;
    ASSERT_TRUE(crl.load(owned(), der.size(), &scan));
    ASSERT_EQ(crl.entryCount(), direct.entryCount());
    int wrong = 0;
    for (size_t k = 0; k < direct.entryCount(); ++k) {
      CrlEntry expected = direct.entryAt(k);
      CrlEntry found;
      if (crl.entryAt(k).serialText != expected.serialText ||
          !crl.getRevokedEntry(expected.serialNumber.node(), found) || found.getReason() != expected.getReason())
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  // A revocationDate that is no time, in the middle of the list.
  std::vector<ByteVec> broken = entries;
  ByteVec& bad = broken[1501];
  bad[2 + 2 + bad[3]] = 0x04;
  ByteVec badDer = handMadeCrl(broken, true);
  CrlEntryScan scan;
  for (size_t have = 0; have < badDer.size();) scan.advance(badDer.data(), have = std::min(badDer.size(), have + 999));
  auto badShared = std::make_shared<ByteVec>(badDer);
  X509Crl crl;
  EXPECT_FALSE(crl.load(std::shared_ptr<const uchar>(badShared, badShared->data()), badDer.size(), &scan));
  EXPECT_FALSE(crl.load(badDer));
  // A reading of another CRL's bytes is not taken for these.
  CrlEntryScan other;
  ByteVec small = handMadeCrl({revoked({0x05}, '2', 1)}, false);
  other.advance(small.data(), small.size());
  ASSERT_TRUE(crl.load(owned(), der.size(), &other));
  EXPECT_EQ(crl.entryCount(), direct.entryCount());
}

// Long runs of entries of one shape (serial length, date), as most large
// CRLs hold, for serials of 1 to 9 octets: in order, or out of order at one
// entry anywhere in the run (by one in the last octet, or a negative serial,
// smaller by value, after positive ones of its length). Read whole and as
// the bytes arrive in pieces, every serial is found at its own entry and a
// value between them is not.
TEST(X509Crl, LongRunsOfEntriesOfOneShapeAreJudgedInOrderOrNot) {
  struct Fault {
    const char* name;
    int at;          // the entry changed; -1 for none
    bool negative;   // a negative serial there, else one below the entry before it
  };
  const Fault faults[] = {{"in order", -1, false},  {"second entry lower", 1, false},
                          {"16th lower", 15, false}, {"17th lower", 16, false},
                          {"18th lower", 17, false}, {"in the middle lower", 37, false},
                          {"last lower", 59, false}, {"a negative serial in the middle", 30, true},
                          {"a negative serial last", 59, true}};
  for (size_t octets = 1; octets <= 9; ++octets) {
    for (const Fault& fault : faults) {
      if (fault.negative && octets == 1) continue;  // one octet: no sign octet to be redundant
      SCOPED_TRACE(std::to_string(octets) + " octets, " + fault.name);
      // Serial i: even values from 2 on, 0x10 before them; a fault is odd or negative.
      auto serialOf = [&](unsigned value) {
        ByteVec serial(octets, 0x10);
        serial[octets - 1] = static_cast<uchar>(value);
        if (octets > 1) serial[octets - 2] = static_cast<uchar>(0x10 + (value >> 8));
        return serial;
      };
      std::vector<ByteVec> serials;
      for (unsigned i = 0; i < 60; ++i) serials.push_back(serialOf(2 * i + 2));
      if (fault.at >= 0 && fault.negative) {
        serials[fault.at] = ByteVec(octets, 0x10);
        serials[fault.at][0] = 0xFF;
        serials[fault.at][1] = 0x85;
      } else if (fault.at >= 0) {
        serials[fault.at] = serialOf(2 * static_cast<unsigned>(fault.at) - 1);
      }
      std::vector<ByteVec> entries;
      for (size_t i = 0; i < serials.size(); ++i) entries.push_back(revoked(serials[i], static_cast<char>('1' + i % 9), -1));
      ByteVec der = handMadeCrl(entries, true);
      auto shared = std::make_shared<ByteVec>(der);
      for (size_t piece : {size_t{0}, size_t{7}, size_t{61}, der.size()}) {
        SCOPED_TRACE(piece);
        X509Crl crl;
        CrlEntryScan scan;
        if (piece == 0) {
          ASSERT_TRUE(crl.load(der));
        } else {
          for (size_t have = 0; have < der.size();) scan.advance(der.data(), have = std::min(der.size(), have + piece));
          ASSERT_TRUE(crl.load(std::shared_ptr<const uchar>(shared, shared->data()), der.size(), &scan));
        }
        ASSERT_EQ(crl.entryCount(), serials.size());
        int wrong = 0;
        for (size_t i = 0; i < serials.size(); ++i) {
          CrlEntry found;
          if (!crl.getRevokedEntry(serials[i].data(), serials[i].size(), found) ||
              found.serialNumber.node().content != serials[i] || found.revocationDate != crl.entryAt(i).revocationDate)
            ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        ByteVec between = serialOf(2 * 20 + 1);
        CrlEntry found;
        EXPECT_FALSE(crl.getRevokedEntry(between.data(), between.size(), found));
      }
    }
  }
}

// A CRL inside a larger buffer (a download's reply: the HTTP header before,
// more bytes after) reads as the same bytes on their own do.
TEST(X509Crl, ACrlReadWhereItsOwnerHoldsItIsTheSameCrl) {
  ByteVec der = storeFixture("crl_sha256.der");
  std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n";
  auto reply = std::make_shared<ByteVec>(header.begin(), header.end());
  reply->insert(reply->end(), der.begin(), der.end());
  reply->insert(reply->end(), {0x30, 0x00, 0xFF});
  X509Crl alone, held;
  ASSERT_TRUE(alone.load(der));
  ASSERT_TRUE(held.load(std::shared_ptr<const uchar>(reply, reply->data() + header.size()), der.size()));
  ByteVec out;
  ASSERT_TRUE(held.getData(out));
  EXPECT_EQ(out, der);
  ASSERT_EQ(held.tbsSize(), alone.tbsSize());
  EXPECT_EQ(ByteVec(held.tbsBegin(), held.tbsBegin() + held.tbsSize()),
            ByteVec(alone.tbsBegin(), alone.tbsBegin() + alone.tbsSize()));
  EXPECT_EQ(held.getFileName(), alone.getFileName());
  ASSERT_EQ(held.entryCount(), alone.entryCount());
  EXPECT_EQ(held.entryAt(0).serialText, alone.entryAt(0).serialText);
  // The same bytes wherever they are held; another CRL's or none are not.
  X509Crl other = fixtureCrl("crl_newer"), none;
  ASSERT_EQ(other.parsed, 1);
  struct Same {
    const X509Crl* a;
    const X509Crl* b;
    bool same;
  };
  const Same pairs[] = {{&held, &alone, true}, {&alone, &held, true}, {&held, &held, true},
                        {&held, &other, false}, {&none, &alone, false}, {&alone, &none, false},
                        {&none, &none, false}};
  for (const Same& pair : pairs) EXPECT_EQ(pair.a->sameBytes(*pair.b), pair.same);
  // The owner's bytes stay while the CRL does.
  reply.reset();
  X509Crl copy = held;
  EXPECT_TRUE(copy.sameBytes(alone));
  held = X509Crl();
  ASSERT_TRUE(copy.getData(out));
  EXPECT_EQ(out, der);
  // Size 0 or no owner: no CRL.
  EXPECT_FALSE(held.load(nullptr, der.size()));
  EXPECT_EQ(held.parsed, 0);
}

}  // namespace

namespace {

TEST(X509CRLManager, DistributionPointWithCrlIssuerSelectsThatIssuersCrl) {
  trustInter();
  ASSERT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "inter.crl"));
  ASSERT_TRUE(crls()->addCrl(fixtureCrl("root_crl"), "dir", "root.crl"));
  X509Certificate leaf = fixtureCert("leaf_dp");
  bool fromIssuer = true;
  std::shared_ptr<const X509Crl> crl = crls()->getCrlForCert(leaf, "http://crl.example/store.crl", fromIssuer);
  ASSERT_TRUE(crl);
  EXPECT_FALSE(fromIssuer);
  EXPECT_EQ(crl->sourceName, "root.crl");
  // Another address: the CRL of the certificate's issuer.
  crl = crls()->getCrlForCert(leaf, "ldap://elsewhere", fromIssuer);
  ASSERT_TRUE(crl);
  EXPECT_TRUE(fromIssuer);
  EXPECT_EQ(crl->sourceName, "inter.crl");
}

}  // namespace

namespace {

const std::string kNow = "20290601120000Z";  // after the fixtures were made, before leaf notAfter

RevocationStatus statusOf(const std::string& cert, const std::string& time) {
  return crls()->revocationStatus(fixtureCert(cert), time);
}

TEST(X509Crl, OnlyTheCrlStructureIsACrl) {
  // A version-1 certificate (serial 1, in the place of a CRL's version)
  // signed by inter: refused whole, and never stored.
  trustInter();
  ByteVec v1 = storeFixture("v1cert.der");
  X509Crl crl;
  EXPECT_FALSE(crl.load(v1));
  EXPECT_EQ(crl.parsed, 0);
  ASN1Object tree;
  ASSERT_TRUE(tree.parse(v1));
  EXPECT_FALSE(crl.init(tree));
  EXPECT_FALSE(crls()->addCrl(crl, "dir", "v1cert.der"));
  EXPECT_EQ(crls()->count(), 0u);
  EXPECT_FALSE(crl.load(storeFixture("leaf.der")));
  // A CRL with anything after its signature, or a broken entry, is no CRL.
  ByteVec bytes = storeFixture("crl_sha256.der");
  ByteVec longer = bytes;
  longer.push_back(0x00);
  EXPECT_FALSE(crl.load(longer));
  ASN1Object good;
  ASSERT_TRUE(good.parse(bytes));
  EXPECT_TRUE(crl.init(good));
  ASN1Object& list = *good.children[0]->children[5];  // version, alg, issuer, this, next, entries
  ASSERT_EQ(list.children.count(), 1);
  list.children[0]->children.removeAt(1);  // the revocationDate
  EXPECT_FALSE(crl.init(good));
}

TEST(X509CRLManager, UnknownCriticalEntryExtensionMakesTheCrlUnusable) {
  trustInter();
  X509Crl crl = fixtureCrl("crl_entry_critical");
  EXPECT_TRUE(crl.hasUnknownCriticalEntryExtension);
  EXPECT_FALSE(crl.unusableReason().empty());
  ASSERT_TRUE(crls()->addCrl(crl, "dir", "entry.crl"));
  // Not listed: still no answer from this CRL.
  for (const char* name : {"leaf", "leaf_revoked"}) {
    RevocationStatus status = statusOf(name, kNow);
    EXPECT_EQ(status.state, RevocationState::kUnusable) << name;
    EXPECT_EQ(status.why, "an entry of the CRL carries an unknown critical extension") << name;
  }
}

TEST(X509CRLManager, SignerIsValidAtThisUpdateAndMaySignCrls) {
  trustInter();
  cacheFixture("signer_noca");
  struct Case {
    const char* name;
    bool stored;
  } cases[] = {
      {"crl_before_signer", false},  // thisUpdate before inter's notBefore
      {"crl_signer_noca", false},    // cA FALSE, no keyUsage
      {"crl_sha256", true},
  };
  for (const Case& c : cases) {
    X509Crl crl = fixtureCrl(c.name);
    EXPECT_EQ(X509CRLManager::findCrlSigner(crl, nullptr), c.stored) << c.name;
    EXPECT_EQ(crls()->addCrl(crl, "dir", c.name), c.stored) << c.name;
  }
  // The signature itself verifies in each case.
  EXPECT_TRUE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_before_signer"), fixtureCert("inter")));
  EXPECT_TRUE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_signer_noca"), fixtureCert("signer_noca")));
  EXPECT_EQ(crls()->count(), 1u);
}

TEST(X509CRLManager, OneVerdictFromTheStoredCrls) {
  trustInter();
  EXPECT_EQ(statusOf("leaf", kNow).state, RevocationState::kUnknown);
  ASSERT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "inter.crl"));
  X509Crl crl = fixtureCrl("crl_sha256");
  CrlEntry entry = crl.entryAt(0);
  RevocationStatus revoked = statusOf("leaf_revoked", kNow);
  EXPECT_EQ(revoked.state, RevocationState::kRevoked);
  EXPECT_EQ(revoked.reason, 2);
  EXPECT_EQ(revoked.revocationDate, entry.revocationDate);
  EXPECT_EQ(revoked.crlSource, "inter.crl");
  EXPECT_NE(revocationStatusText(revoked).find("reason keyCompromise"), std::string::npos);
  struct Case {
    const char* cert;
    std::string time;
    RevocationState state;
  } cases[] = {
      {"leaf", kNow, RevocationState::kNotRevoked},
      {"leaf_revoked", "20190601000000Z", RevocationState::kNotRevoked},  // before its revocation
      {"leaf", "20450101000000Z", RevocationState::kUnusable},           // after nextUpdate
      {"leaf2", kNow, RevocationState::kUnknown},                        // another issuer
      {"leaf_revoked", "20450101000000Z", RevocationState::kRevoked},    // a revocation stays
  };
  for (const Case& c : cases) EXPECT_EQ(statusOf(c.cert, c.time).state, c.state) << c.cert << " " << c.time;
  EXPECT_EQ(statusOf("leaf", "20450101000000Z").why, "the CRL's nextUpdate has passed");
}

TEST(X509CRLManager, RevocationEntersThePathJudgement) {
  trustInter();
  ASSERT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "inter.crl"));
  RefPtr<CertEntry> revoked = cacheFixture("leaf_revoked");
  TimeItem now;
  now.setTime(kNow);
  ASSERT_TRUE(CertStatusProof(now).certStatusProof(revoked));
  const CertVerifyStatus& status = revoked->getVerifyStatus();
  EXPECT_EQ(status.revocation.state, RevocationState::kRevoked);
  EXPECT_FALSE(status.isPathValid());
  ASSERT_EQ(status.reasons.size(), 1u);
  EXPECT_EQ(status.reasons[0].code, kReasonRevoked);
  EXPECT_EQ(status.reasons[0].position, 0);
  EXPECT_NE(certVerifyReasonText(status.reasons[0]).find("keyCompromise"), std::string::npos);
  // At a time before the revocation the path is valid.
  TimeItem before;
  before.setTime("20190601000000Z");
  ASSERT_TRUE(CertStatusProof(before).certStatusProof(revoked));
  EXPECT_TRUE(revoked->getVerifyStatus().isPathValid());
  EXPECT_EQ(revoked->getVerifyStatus().revocation.state, RevocationState::kNotRevoked);
  // A leaf that is not listed: valid, and the record says so.
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  ASSERT_TRUE(CertStatusProof(now).certStatusProof(leaf));
  EXPECT_TRUE(leaf->getVerifyStatus().isPathValid());
  EXPECT_EQ(leaf->getVerifyStatus().revocation.state, RevocationState::kNotRevoked);
}

TEST(X509CRLManager, Md5SignedCrlMakesThePathInvalid) {
  trustInter();
  X509Crl md5 = fixtureCrl("crl_md5");
  EXPECT_TRUE(md5.weakSignature);
  EXPECT_TRUE(X509CRLManager::verifyCrlSignature(md5, fixtureCert("inter")));
  ASSERT_TRUE(crls()->addCrl(md5, "dir", "md5.crl"));
  RevocationStatus status = statusOf("leaf", kNow);
  EXPECT_EQ(status.state, RevocationState::kUnusable);
  EXPECT_TRUE(status.weakSignature);
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  TimeItem now;
  now.setTime(kNow);
  ASSERT_TRUE(CertStatusProof(now).certStatusProof(leaf));
  const CertVerifyStatus& record = leaf->getVerifyStatus();
  EXPECT_FALSE(record.isPathValid());
  ASSERT_EQ(record.reasons.size(), 1u);
  EXPECT_EQ(record.reasons[0].code, kReasonWeakCrlSignature);
  // A sound CRL replaces it; a newer MD5 one never displaces a sound one.
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "inter.crl"));
  EXPECT_FALSE(crls()->addCrl(md5, "dir", "md5.crl"));
  EXPECT_EQ(statusOf("leaf", kNow).state, RevocationState::kNotRevoked);
  ASSERT_TRUE(CertStatusProof(now).certStatusProof(leaf));
  EXPECT_TRUE(leaf->getVerifyStatus().isPathValid());
}

}  // namespace

namespace {

// The content of a SignedData without one.
class FixedSource : public SrcGetter {
 public:
  bool getContentSource(ByteVec& data, UniString& sourceFile) override {
    data = storeFixture("crlset.txt");
    sourceFile = UniString("crlset.txt");
    return true;
  }
};

// CRL sets of SignedData (openssl crl2pkcs7, and an openssl cms signature
// whose crls field holds inter's and the root's CRL) reach the store for
// the verification of their file only.
TEST(X509CRLManager, CrlSetsOfSignedDataAreStored) {
  struct Case {
    const char* file;
    size_t stored;
  } cases[] = {{"crlset_p7b.der", 1u}, {"crlset_cms.der", 2u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    crls()->clearForTests();
    installFixture("root");
    {
      // The file's verification: its CRLs answer.
      SignedFileScope scope;
      ASN1Object root;
      ASSERT_TRUE(root.parse(storeFixture(c.file)));
      PK7Parser parser;
      TestItem item;
      FixedSource source;
      ASSERT_TRUE(parser.parseByIfc(&root, &item, c.file, nullptr, &source, nullptr)) << parser.errorText() << " " << parser.causeText();
      EXPECT_EQ(crls()->count(), c.stored);
      EXPECT_EQ(crls()->sources(), std::vector<std::string>{""});
      EXPECT_EQ(statusOf("leaf_revoked", kNow).state, RevocationState::kRevoked);
      EXPECT_EQ(statusOf("leaf", kNow).state, RevocationState::kNotRevoked);
      // The root's CRL answers for inter.
      EXPECT_EQ(statusOf("inter", kNow).state, c.stored == 2 ? RevocationState::kNotRevoked : RevocationState::kUnknown);
    }
    // After it they serve no other file's verification.
    EXPECT_EQ(crls()->count(), 0u);
    EXPECT_EQ(statusOf("leaf_revoked", kNow).state, RevocationState::kUnknown);
  }
}

}  // namespace

namespace {

// issuingDistributionPoint is read and applied (openssl ca -crlexts).
TEST(X509CRLManager, ScopeOfTheCrlDecidesWhichCertificatesItCovers) {
  trustInter();
  installFixture("root");
  struct Case {
    const char* crl;
    const char* cert;
    RevocationState state;
  } cases[] = {
      {"crl_only_ca", "leaf_revoked", RevocationState::kUnknown},    // a user certificate
      {"crl_only_ca", "subca", RevocationState::kNotRevoked},        // a CA below inter
      {"crl_only_user", "leaf_dp", RevocationState::kNotRevoked},    // its distribution point
      {"crl_only_user", "leaf_revoked", RevocationState::kUnknown},  // without distribution point
      {"crl_only_user", "subca", RevocationState::kUnknown},         // a CA
      {"crl_indirect", "leaf", RevocationState::kUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crl) + " " + c.cert);
    crls()->clearForTests();
    X509Crl crl = fixtureCrl(c.crl);
    EXPECT_TRUE(crl.scope.present);
    EXPECT_FALSE(crl.hasUnknownCriticalExtension);
    ASSERT_TRUE(crls()->addCrl(crl, "dir", c.crl));
    EXPECT_EQ(statusOf(c.cert, kNow).state, c.state);
  }
  EXPECT_EQ(statusOf("leaf", kNow).why, "the CRL is an indirect CRL");
}

}  // namespace

// What keeps a CRL out of the store is said: its issuer unknown, known
// without a trusted path, or its signature made by another key.
TEST(X509CRLManager, WhyACrlIsNotStoredIsSaid) {
  X509Crl crl = fixtureCrl("crl_sha256");
  EXPECT_EQ(crls()->whyNotStored(crl),
            "no certificate of its issuer is known; hand the issuer's certificate over first");
  cacheFixture("inter");
  EXPECT_EQ(crls()->whyNotStored(crl), "its issuer has no path to a trusted certificate");
  installFixture("root");
  EXPECT_EQ(crls()->whyNotStored(fixtureCrl("crl_otherkey")),
            "its signature does not verify with the key of its issuer");
  EXPECT_EQ(crls()->whyNotStored(crl), "no CRL of the issuer is stored");  // would be, but was not handed over
  ASSERT_TRUE(crls()->addCrl(crl, "dir", "a.crl"));
  EXPECT_EQ(crls()->whyNotStored(crl), "");
  // The same bytes read again, into a buffer of their own, are the stored CRL.
  EXPECT_EQ(crls()->whyNotStored(fixtureCrl("crl_sha256")), "");
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_newer"), "dir", "newer.crl"));
  // Replaced by a newer one, it is still held for the revocations it lists;
  // one with an MD5 signature is not.
  EXPECT_EQ(crls()->whyNotStored(crl), "");
  EXPECT_EQ(crls()->whyNotStored(fixtureCrl("crl_md5")), "a newer CRL of its issuer is stored");
}

// Of several CRLs of one issuer the newest answers, but a revocation that an
// older one lists stays, whichever order they came in; only a hold that
// the newer CRL no longer lists was released.
TEST(X509CRLManager, ARevocationANewerCrlNoLongerListsStaysUnlessItWasAHold) {
  struct Case {
    const char* name;
    std::vector<const char*> crlsInOrder;
    RevocationState revoked;  // leaf_revoked at kNow
    const char* source;       // the CRL named for it
  } cases[] = {
      {"key compromise, older first", {"crl_sha256", "crl_silent"}, RevocationState::kRevoked, "crl_sha256"},
      {"key compromise, newer first", {"crl_silent", "crl_sha256"}, RevocationState::kRevoked, "crl_sha256"},
      {"hold released, older first", {"crl_hold", "crl_silent"}, RevocationState::kNotRevoked, "crl_silent"},
      {"hold released, newer first", {"crl_silent", "crl_hold"}, RevocationState::kNotRevoked, "crl_silent"},
      {"hold alone", {"crl_hold"}, RevocationState::kRevoked, "crl_hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    crls()->clearForTests();
    trustInter();
    for (const char* name : c.crlsInOrder) crls()->addCrl(fixtureCrl(name), name, name);
    RevocationStatus status = statusOf("leaf_revoked", kNow);
    EXPECT_EQ(status.state, c.revoked) << status.why;
    EXPECT_EQ(status.crlSource, c.source);
    // The newest CRL is the one held, and answers for the others.
    bool fromIssuer = false;
    std::shared_ptr<const X509Crl> held = crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->sourceName, c.crlsInOrder.size() > 1 ? "crl_silent" : c.source);
    EXPECT_EQ(statusOf("leaf", kNow).state, RevocationState::kNotRevoked);
    EXPECT_EQ(crls()->count(), 1u);
  }
}
