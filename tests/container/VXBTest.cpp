// The signed container: written from items read with their signer entries,
// checked with openssl, read back, decrypted by password and for recipients,
// and hostile containers failing cleanly.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ContainerFixtures.h"
#include "asn1/Time.h"
#include "cms/AesPassword.h"
#include "cms/Compress.h"
#include "container/QvtLogic.h"
#include "container/VXB.h"
#include "container/VXBCreator.h"
#include "container/VXBItemStructure.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "x509/DerAccess.h"

namespace {

// The tests share the state that setUpLibraryState sets once before the first of them, and one
// work directory, so each file written there has a name no other test here uses. Most tests read a
// signed fixture as an item, encode it with writeContainer and hand the bytes to open or to
// openssl.
class VXBTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

SecureString pw(const std::u16string& text) { return SecureString(UniString(text)); }

// Runs a command line of fixed texts and paths; its exit status.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Gives the form openssl takes for -K and -iv: two lower-case digits per byte, high half first, so
// 0xA0 becomes "a0".
std::string hex(const ByteVec& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uchar b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Neither credential gives a plain container, a password or a recipient list an encrypted one;
// save refuses both together. A failed save is recorded without ending the test, because a
// function that returns a value cannot use the ASSERT macros.
ByteVec writeContainer(const QvtData& item, const SecureString& password = SecureString(),
                       const std::vector<X509Certificate>& recipients = {}) {
  VXBCreator creator;
  EXPECT_TRUE(creator.save(password, recipients, item, true));
  ByteVec der;
  creator.getData(der);
  return der;
}

// ok and result say different things: a wrong password leaves ok true with kVxbNotOpened, while a
// broken container makes ok false. The items may be filled before open is called, which is how the
// offset tests prepare their list.
struct Opened {
  bool ok = false;
  bool needPwd = false;
  bool needCert = false;
  int32_t result = -1;
  QvtDataList items;
};

// With a token (PKCS#12 bytes) the password unlocks the token; without one it is the container's
// own. The offset is the list index at which the container's first item lands, and 0 empties the
// list first.
void open(const ByteVec& bytes, Opened& out, const SecureString& password = SecureString(),
          const ByteVec& token = {}, int32_t offset = 0) {
  out.ok = VXB::openVxb(bytes, password, token, out.needPwd, out.needCert, out.result, offset, "test.qvt", out.items);
}

X509Certificate fixtureCert(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(containerBytes(name + ".der"), false));
  return cert;
}

TEST_F(VXBTest, PlainContainerRoundTripsAndReadsWithOpenssl) {
  RefPtr<QvtData> item = readItem("two.p7m");
  ASSERT_TRUE(item);
  ByteVec der = writeContainer(*item);
  std::string path = containerWorkDir() + "/plain.qvt";
  writeContainerFile(path, der);
  // SEQUENCE { INTEGER 1, [0] { SEQUENCE of three } }
  std::string listing = containerWorkDir() + "/plain.txt";
  // Called without run, whose redirection to /dev/null would come last on the command line and
  // take the listing away from the file.
  ASSERT_EQ(std::system(("openssl asn1parse -inform DER -in '" + path + "' -i > '" + listing + "' 2>/dev/null").c_str()), 0);
  std::vector<std::string> lines = readFixtureFileLines(listing);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_NE(lines[0].find("SEQUENCE"), std::string::npos);
  EXPECT_NE(lines[1].find("INTEGER           :01"), std::string::npos);
  EXPECT_NE(lines[2].find("cont [ 0 ]"), std::string::npos);
  // The first certificate bag inflates into a certificate openssl reads.
  ASN1Object root;
  ASSERT_TRUE(root.parse(der));
  // The path from the root: the [0] element, the content sequence, the certificate bags, the first
  // bag, and that bag's first element, which holds the compressed certificate.
  ByteVec cert = (*(*(*(*(*root[1])[0])[0])[0])[0]).content.toVector();
  // Works in place: cert holds the zlib stream before the call and the certificate's DER after it.
  ASSERT_TRUE(Compress::decodeZlib(cert));
  std::string certPath = containerWorkDir() + "/bag.der";
  writeContainerFile(certPath, cert);
  EXPECT_EQ(run("openssl x509 -inform DER -in '" + certPath + "' -noout"), 0);

  Opened back;
  open(der, back);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.result, kVxbOpened);
  EXPECT_FALSE(back.needPwd);
  ASSERT_EQ(back.items.count(), 1);
  QvtData& read = *back.items.getData(0);
  EXPECT_EQ(read.dataBytes, item->dataBytes);
  EXPECT_EQ(read.dataName, item->dataName);
  EXPECT_TRUE(read.isPk7);
  ASSERT_EQ(read.getCertItemCount(), 2);
  // The signatures inside verify as they did in the PKCS#7 file.
  EXPECT_TRUE(read.verify());
  // Writing the item that was read gives the same octets again, so the reader loses nothing the
  // writer stores and plain output depends on the item alone. A random or time-dependent field in
  // the plain form would break this.
  EXPECT_EQ(writeContainer(read), der);
}

// Follows the key chain by hand: the password gives a key, that key unwraps the session key, and
// the session key decrypts the content. The library's own reader is tried only afterwards, so an
// error made alike in writer and reader would still show.
TEST_F(VXBTest, PasswordContainerOpensWithOpensslAndEitherCase) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  ByteVec der = writeContainer(*item, pw(u"Geheim\u00e4"));
  ASN1Object root;
  ASSERT_TRUE(root.parse(der));
  ASN1Object& wrapper = *root[1];
  ByteVec wrappedKey = (*(*wrapper[1])[0]).content.toVector();
  // Exactly one AES block, which is why the unwrapping below runs in ECB mode with -nopad.
  ASSERT_EQ(wrappedKey.size(), 16u);
  // The container records the content's length before encryption. Decryption yields whole 16-byte
  // blocks and no padding that tells its own size, so this number is needed to cut off the filler.
  long plainLength = std::atol(decodedText(*(*wrapper[1])[1]).c_str());
  // Derived from the upper-case spelling although the container was written with mixed case. The
  // unwrapping works only if the derivation ignores case, for the umlaut as well as for ASCII
  // letters.
  ByteVec passwordKey = makeAesKeyFromPassword(pw(u"GEHEIM\u00c4"), 16);
  std::string dir = containerWorkDir();
  writeContainerFile(dir + "/key.enc", wrappedKey);
  writeContainerFile(dir + "/content.enc", (*wrapper[2]).content.toVector());
  ASSERT_EQ(run("openssl enc -d -aes-128-ecb -nopad -K " + hex(passwordKey) + " -in '" + dir + "/key.enc' -out '" +
                dir + "/key.bin'"),
            0);
  ByteVec sessionKey = readFixtureFile(dir + "/key.bin");
  ASSERT_EQ(run("openssl enc -d -aes-128-ecb -nopad -K " + hex(sessionKey) + " -in '" + dir + "/content.enc' -out '" +
                dir + "/content.bin'"),
            0);
  ByteVec plain = readFixtureFile(dir + "/content.bin");
  ASSERT_GE(plain.size(), static_cast<size_t>(plainLength));
  // 0xA0 is the constructed context tag [0], the first octet of the content; a wrong session key
  // would almost surely give another value.
  EXPECT_EQ(plain[0], 0xA0);
  ASN1Object inner;
  EXPECT_TRUE(inner.parse(ByteVec(plain.begin(), plain.begin() + plainLength)));

  Opened lower;
  open(der, lower, pw(u"geheim\u00e4"));
  EXPECT_TRUE(lower.ok);
  EXPECT_EQ(lower.result, kVxbOpened);
  ASSERT_EQ(lower.items.count(), 1);
  EXPECT_TRUE(lower.items.getData(0)->verify());
  // A wrong or empty password is no error of the container: the call succeeds, reports
  // kVxbNotOpened and sets needPwd, so a caller can ask again. needCert stays false because no
  // certificate would help.
  for (const char16_t* password : {u"", u"falsch"}) {
    Opened wrong;
    open(der, wrong, pw(password));
    EXPECT_TRUE(wrong.ok);
    EXPECT_EQ(wrong.result, kVxbNotOpened);
    EXPECT_TRUE(wrong.needPwd);
    EXPECT_FALSE(wrong.needCert);
    EXPECT_EQ(wrong.items.count(), 0);
  }
}

TEST_F(VXBTest, RecipientContainerOpensWithOpensslAndTheToken) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  // The order matters: leaf comes second, so its recipient entry is at index 1, the one picked
  // below to match leaf.key.
  ByteVec der = writeContainer(*item, SecureString(), {fixtureCert("leaf2"), fixtureCert("leaf")});
  ASN1Object root;
  ASSERT_TRUE(root.parse(der));
  ASN1Object& wrapper = *root[1];
  ASN1Object& second = *(*(*wrapper[1])[0])[1];
  std::string dir = containerWorkDir();
  writeContainerFile(dir + "/rc2key.enc", (*second[2]).content.toVector());
  ASSERT_EQ(run("openssl pkeyutl -decrypt -inkey '" + containerFixture("leaf.key") + "' -in '" + dir +
                "/rc2key.enc' -out '" + dir + "/rc2key.bin'"),
            0);
  ByteVec key = readFixtureFile(dir + "/rc2key.bin");
  // Five bytes are the 40 bits that rc2-40-cbc expects.
  ASSERT_EQ(key.size(), 5u);
  ASN1Object& algorithm = *(*(*(*wrapper[1])[1])[0])[0];
  ByteVec iv = (*algorithm[2]).content.toVector();
  writeContainerFile(dir + "/rc2.enc", (*wrapper[2]).content.toVector());
  // RC2 lives in openssl's legacy provider. Naming a provider stops the default one from loading
  // by itself, so both are listed.
  ASSERT_EQ(run("openssl enc -d -rc2-40-cbc -provider legacy -provider default -K " + hex(key) + " -iv " + hex(iv) +
                " -in '" + dir + "/rc2.enc' -out '" + dir + "/rc2.bin'"),
            0);
  ByteVec plain = readFixtureFile(dir + "/rc2.bin");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[0], 0xA0);

  Opened opened;
  // The password opens the PKCS#12 token here; the container itself was written without one.
  open(der, opened, pw(u"test"), containerBytes("leaf.p12"));
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.result, kVxbOpened);
  ASSERT_EQ(opened.items.count(), 1);
  EXPECT_EQ(opened.items.getData(0)->dataBytes, item->dataBytes);
  Opened other;
  // Written for leaf2 alone, so leaf's key fits no entry. Unlike a wrong password this makes the
  // call return false, with needCert set.
  open(writeContainer(*item, SecureString(), {fixtureCert("leaf2")}), other, pw(u"test"),
       containerBytes("leaf.p12"));
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.result, kVxbNotForYourPfx);
  EXPECT_TRUE(other.needCert);
  // Both credentials at once: nothing is written.
  VXBCreator both;
  EXPECT_FALSE(both.save(pw(u"x"), {fixtureCert("leaf")}, *item, true));
}

TEST_F(VXBTest, BoundaryCodesDecodeByTheTable) {
  struct Case {
    int32_t code, boundary;
    bool fill, pk7;
  };
  // In these rows an added 100 sets the fill flag and leaves the boundary alone: 42 and 142 both
  // give 40, 5 and 105 both give 1. The last digit of 42 and 123 is dropped, giving 40 and 20.
  // 1500 and 9999 come back unchanged, and for them the function returns true.
  const Case cases[] = {{5, 1, false, false},   {42, 40, false, false}, {142, 40, true, false},
                        {105, 1, true, false},  {123, 20, true, false}, {1500, 1500, false, true},
                        {9999, 9999, false, true}};
  for (const Case& c : cases) {
    int32_t boundary = 0;
    bool fill = false;
    EXPECT_EQ(decodeBoundaryCode(c.code, boundary, fill), c.pk7) << c.code;
    EXPECT_EQ(boundary, c.boundary) << c.code;
    EXPECT_EQ(fill, c.fill) << c.code;
  }
}

TEST_F(VXBTest, ChangedContainersFailWithTheirRule) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  ByteVec der = writeContainer(*item);
  // A byte of the data bag: the item no longer verifies.
  ByteVec data = der;
  // The search works because a plain container stores the data bag uncompressed; 32 bytes are
  // enough to find its start. The fixture's data must be at least that long.
  auto at = std::search(data.begin(), data.end(), item->dataBytes.begin(), item->dataBytes.begin() + 32);
  ASSERT_NE(at, data.end());
  // Writes through the iterator into the copy; der stays intact for the next case. No length
  // changes, so the container still opens and only the signature check can notice.
  at[10] ^= 1;
  Opened changed;
  open(data, changed);
  ASSERT_EQ(changed.result, kVxbOpened);
  EXPECT_FALSE(changed.items.getData(0)->verify());
  // Version 2: unsupported function.
  ByteVec version = der;
  ASN1Object root;
  ASSERT_TRUE(root.parse(version));
  size_t versionAt = 0;
  // Looks for the header of a one-byte INTEGER, 02 01; the version is the first element inside the
  // outer SEQUENCE. The bound keeps the value octet behind the header inside the buffer.
  while (versionAt + 2 < version.size() && !(version[versionAt] == 0x02 && version[versionAt + 1] == 0x01))
    ++versionAt;
  version[versionAt + 2] = 2;
  Opened two;
  open(version, two);
  EXPECT_FALSE(two.ok);
  EXPECT_EQ(two.result, kVxbUnsupportedFunction);
  // Not DER at all.
  Opened empty;
  open({}, empty);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.result, kVxbNotContainer);
  // When the bytes are no container at all, both flags are set, so they say something about the
  // needed credential only together with the result.
  EXPECT_TRUE(empty.needPwd && empty.needCert);
}

TEST_F(VXBTest, DataOffsetPlacesTheItemsBehindTheListsOwn) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  ByteVec der = writeContainer(*item);
  Opened opened;
  opened.items.appendNewItem();
  opened.items.appendNewItem();
  opened.items.appendNewItem();
  // Three items are present and the offset is 3, so the container's item becomes index 3 and the
  // count 4. The earlier items must not receive its signer entry.
  open(der, opened, SecureString(), {}, 3);
  ASSERT_EQ(opened.result, kVxbOpened);
  ASSERT_EQ(opened.items.count(), 4);
  EXPECT_EQ(opened.items.getData(3)->getCertItemCount(), 1);
  EXPECT_EQ(opened.items.getData(0)->getCertItemCount(), 0);
  // Offset 0 empties the list first.
  open(der, opened, SecureString(), {}, 0);
  EXPECT_EQ(opened.items.count(), 1);
}

// The two containers differ in signer count, and the two reads in offset, so any state shared
// between the readers would show up as a wrong count.
TEST_F(VXBTest, TwoThreadsReadTwoContainersAtOnce) {
  RefPtr<QvtData> one = readItem("sha256.p7m");
  RefPtr<QvtData> two = readItem("two.p7m");
  ASSERT_TRUE(one && two);
  ByteVec a = writeContainer(*one), b = writeContainer(*two);
  // Each counter is written by one thread and read only after both joins, so neither needs a lock.
  int countA = 0, countB = 0;
  std::thread first([&] {
    for (int i = 0; i < 20; ++i) {
      Opened o;
      o.items.appendNewItem();
      open(a, o, SecureString(), {}, 1);
      // Adds 1 for a fully correct read, else 0. The count is tested before getData(1), so a
      // failed read never reaches for an item that is not there.
      countA += o.result == kVxbOpened && o.items.count() == 2 && o.items.getData(1)->getCertItemCount() == 1;
    }
  });
  std::thread second([&] {
    for (int i = 0; i < 20; ++i) {
      Opened o;
      open(b, o);
      countB += o.result == kVxbOpened && o.items.count() == 1 && o.items.getData(0)->getCertItemCount() == 2;
    }
  });
  first.join();
  second.join();
  EXPECT_EQ(countA, 20);
  EXPECT_EQ(countB, 20);
}

TEST_F(VXBTest, ReaderOpensPlainContainersOnly) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  std::string plain = containerWorkDir() + "/reader.qvt";
  writeContainerFile(plain, writeContainer(*item));
  QvtReadIO reader(nullptr, nullptr);
  ASSERT_TRUE(readThrough(reader, plain));
  ASSERT_EQ(reader.items.count(), 1);
  EXPECT_TRUE(reader.items.getData(0)->verify());
  std::string locked = containerWorkDir() + "/locked.qvt";
  writeContainerFile(locked, writeContainer(*item, pw(u"pw")));
  QvtReadIO lockedReader(nullptr, nullptr);
  EXPECT_FALSE(readThrough(lockedReader, locked));
  // A recipient container with the library's observer: not for us.
  std::string forOthers = containerWorkDir() + "/others.qvt";
  writeContainerFile(forOthers, writeContainer(*item, SecureString(), {fixtureCert("leaf")}));
  QvtReadIO othersReader(nullptr, nullptr);
  EXPECT_FALSE(readThrough(othersReader, forOthers));
}

TEST_F(VXBTest, CutAndFlippedContainersFailCleanly) {
  RefPtr<QvtData> item = readItem("two.p7m");
  ASSERT_TRUE(item);
  for (const ByteVec& der : {writeContainer(*item), writeContainer(*item, pw(u"pw"))}) {
    // The added 1 keeps the step above zero. For 5000 bytes the step is 295 and the cuts run from
    // 0 to 4720; a cut is always shorter than the container, so none may open.
    for (size_t cut = 0; cut < der.size(); cut += der.size() / 17 + 1) {
      Opened o;
      open(ByteVec(der.begin(), der.begin() + static_cast<long>(cut)), o, pw(u"pw"));
      EXPECT_NE(o.result, kVxbOpened) << cut;
    }
    for (size_t step = 3; step < der.size(); step += der.size() / 41 + 1) {
      ByteVec flipped = der;
      // Changes two bits and keeps the size. The result is not checked, since a flip inside the
      // data still leaves a container that opens; what opens must merely get through verify
      // without crashing.
      flipped[step] ^= 0x21;
      Opened o;
      open(flipped, o, pw(u"pw"));
      for (int32_t i = 0; i < o.items.count(); ++i) o.items.getData(i)->verify();
    }
  }
}

}  // namespace

namespace {

// The list is kept per certificate, with one slot for each item. An item the certificate did not
// sign holds an empty slot, because the slot's position is what ties a signature to its item.
TEST_F(VXBTest, CertificateListKeepsOneSlotPerItem) {
  RefPtr<QvtData> signedItem = readItem("sha256.p7m");
  ASSERT_TRUE(signedItem);
  QvtDataList items;
  items.appendNewItem();  // item 1 unsigned
  QvtPagedData* second = items.appendNewItem();
  copyQvtData(*signedItem, *second);
  // The same signature twice on one item is held once.
  QvtCertItem& again = second->makeQvtCertItem();
  again.certificate = second->getCertItem(0)->certificate;
  again.signature = second->getCertItem(0)->signature;
  again.parsedAuthAttr = second->getCertItem(0)->parsedAuthAttr;
  VXBCertItemList certs;
  ASSERT_TRUE(certs.fillList(items));
  ASSERT_EQ(certs.certs.size(), 1u);
  ASSERT_EQ(certs.certs[0]->slots.size(), 2u);
  EXPECT_TRUE(certs.certs[0]->slots[0].empty);
  EXPECT_FALSE(certs.certs[0]->slots[1].empty);
  EXPECT_EQ(certs.certs[0]->slots[1].signature, signedItem->getCertItem(0)->signature);
  VXBCreator creator;
  ASSERT_TRUE(creator.create(SecureString(), {}, certs, items, true));
  ByteVec der;
  creator.getData(der);
  Opened back;
  open(der, back);
  ASSERT_EQ(back.result, kVxbOpened);
  ASSERT_EQ(back.items.count(), 2);
  // The empty slot must not turn into a signer entry when read back, and the signature must return
  // to the second item rather than slide to the first.
  EXPECT_EQ(back.items.getData(0)->getCertItemCount(), 0);
  EXPECT_EQ(back.items.getData(1)->getCertItemCount(), 1);
}

// The local time of a container item is not signed: edited to 1999 (the
// certificate was not valid then) the item is still judged at its signed
// signingTime and stays valid; the edited time is kept, shown as such and
// its difference from the signed time said.
TEST_F(VXBTest, EditedLocalTimeNeitherDecidesNorHides) {
  RefPtr<QvtData> item = readItem("sha256.p7m");
  ASSERT_TRUE(item);
  ASSERT_EQ(item->getCertItemCount(), 1);
  const std::string signedTime = item->getCertItem(0)->signTime;
  ByteVec der = writeContainer(*item);
  std::string local = Time::time2ShortGMT(signedTime);
  ASSERT_FALSE(local.empty());
  auto at = std::search(der.begin(), der.end(), local.begin(), local.end());
  ASSERT_NE(at, der.end());
  // Makes sure the match is the local time field: the octet before the text is its length and the
  // one before that its tag.
  ASSERT_EQ(*(at - 2), 0x16);  // IA5String
  struct Case {
    const char* time;  // the local time written over the original
    bool differs;
  };
  const Case cases[] = {{nullptr, false}, {"990101000000Z", true}, {"451231235959Z", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time != nullptr ? c.time : "original");
    ByteVec edited = der;
    // Cut to the original's length so the new text cannot run over into the elements that follow.
    std::string text = c.time != nullptr ? std::string(c.time).substr(0, local.size()) : local;
    // The iterator at belongs to der, so its distance from the start is applied to the edited
    // copy.
    std::copy(text.begin(), text.end(), edited.begin() + (at - der.begin()));
    Opened back;
    open(edited, back);
    ASSERT_EQ(back.result, kVxbOpened);
    QvtData& read = *back.items.getData(0);
    EXPECT_TRUE(read.verify());
    const QvtCertItem& entry = *read.getCertItem(0);
    EXPECT_TRUE(entry.isValidSignature());
    EXPECT_EQ(entry.signTime, signedTime);
    EXPECT_EQ(entry.localTime, text);
    // The certificate path is judged at the signed time in all three cases, whatever the local
    // time says.
    EXPECT_EQ(entry.path.judgedAt, signedTime);
    bool said = false;
    for (const CertVerifyReason& reason : entry.path.reasons) said = said || reason.code == kReasonLocalTimeDiffers;
    EXPECT_EQ(said, c.differs);
  }
}

// A second, different signature of one certificate on one item has no
// place in the format: the writer refuses with its reason instead of
// reporting success with a signature lost.
TEST_F(VXBTest, SecondSignatureOfOneCertificateIsRefusedNotDropped) {
  TRACE_SCOPE("test");
  RefPtr<QvtData> signedItem = readItem("sha256.p7m");
  ASSERT_TRUE(signedItem);
  QvtDataList items;
  QvtPagedData* item = items.appendNewItem();
  copyQvtData(*signedItem, *item);
  QvtCertItem& again = item->makeQvtCertItem();
  again.certificate = item->getCertItem(0)->certificate;
  // Another value than the first signature is what matters: an identical one would be merged into
  // the same slot and fillList would succeed.
  again.signature = {1, 2, 3};
  VXBCertItemList certs;
  traceClearError();
  EXPECT_FALSE(certs.fillList(items));
  EXPECT_NE(std::string(traceGetError()).find("two signatures of one certificate"), std::string::npos)
      << traceGetError();
  VXBCreator creator;
  // Cleared again so the text found below comes from save and not from the fillList call before
  // it. The message counts items from 1, so list index 0 is "Item 1".
  traceClearError();
  EXPECT_FALSE(creator.save(SecureString(), {}, *item, true));
  EXPECT_NE(std::string(traceGetError()).find("Item 1 carries two signatures"), std::string::npos) << traceGetError();
}

TEST_F(VXBTest, ShellGoesInFrontAndUndoMakesTheItemWritable) {
  QvtDataList items;
  QvtPagedData* item = items.appendNewItem();
  item->setDataFilePath(UniString("/data/letter.txt"));
  RefPtr<QvtData> shell;
  int32_t index = -1;
  std::vector<RefPtr<VXBUndoOp>> undo;
  ASSERT_TRUE(VXBItemStructure::insertShell(item, items, shell, index, &undo));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(items.count(), 2);
  // The same object, moved one place back by the shell and not copied.
  EXPECT_EQ(items.getData(1), item);
  EXPECT_TRUE(item->isReadOnly());
  EXPECT_EQ(shell->getShellNumber(), 1);
  EXPECT_EQ(shell->getDataFilePath().toString(), "/data/letter.txt");
  ASSERT_EQ(undo.size(), 1u);
  // Already read-only: no second undo, still a shell.
  RefPtr<QvtData> shell2;
  // The item is still read-only from the first call, so there is no change to take back and no
  // undo entry is added, yet a further shell goes into the list.
  ASSERT_TRUE(VXBItemStructure::insertShell(item, items, shell2, index, &undo));
  EXPECT_EQ(undo.size(), 1u);
  // Undo gives back the item's writable state only. Both shells stay, which is why the count is
  // still 3.
  EXPECT_TRUE(undo[0]->undo());
  EXPECT_FALSE(item->isReadOnly());
  EXPECT_EQ(items.count(), 3);
  // Not in the list: nothing changes.
  RefPtr<QvtData> stranger(new QvtData);
  EXPECT_FALSE(VXBItemStructure::insertShell(stranger.get(), items, shell2, index, nullptr));
  EXPECT_EQ(items.count(), 3);
}

}  // namespace
