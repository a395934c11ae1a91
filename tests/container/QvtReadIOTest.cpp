// The input reader on openssl-made files: each signed file opens with its
// items and signers and verifies with its signer path judged; tampered
// files fail with their lines; certificates, CRLs and other files open as
// what they are.
#include <algorithm>
#include <string>
#include <vector>

#include "ContainerFixtures.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Crl.h"
#include "cms/PK7Creator.h"
#include "container/QvtData.h"
#include "container/SignedDataContent.h"
#include "container/SignedObjectExport.h"
#include "core/File.h"
#include "messages/Vxb2StrMap.h"
#include "support/HexBytes.h"

namespace {

class QvtReadIOTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

// The single item of a file read through a fresh reader.
RefPtr<QvtData> readSingle(const std::string& path, bool expectRead = true) {
  QvtReadIO reader(nullptr, nullptr);
  bool ok = readThrough(reader, path);
  EXPECT_EQ(ok, expectRead) << path;
  RefPtr<QvtData> item;
  if (ok) {
    EXPECT_EQ(reader.items.count(), 1) << path;
    reader.items.getData(0, item);
  }
  return item;
}

bool hasLine(const TreePrinter& printer, int32_t mode) {
  for (int i = 0; i < printer.lineCount(); ++i)
    if (printer.lineAt(i).status == mode) return true;
  return false;
}

bool hasReason(const QvtCertItem& entry, int32_t code) {
  for (const CertVerifyReason& reason : entry.path.reasons)
    if (reason.code == code) return true;
  return false;
}

struct SignedCase {
  const char* file;
  int signers;
  bool verified;   // every signature's digest and RSA check holds
  bool valid;      // and every signer path is valid with a key fit for signing
  const char* check;  // what sets the path verdict apart
};

TEST_F(QvtReadIOTest, SignedFilesOpenAndVerifyWithTheirPaths) {
  const SignedCase cases[] = {
      {"sha1.p7m", 1, true, true, ""},
      {"sha256.p7m", 1, true, true, ""},
      {"sha512.p7m", 1, true, true, ""},
      {"two.p7m", 2, true, true, ""},
      {"stream.p7m", 1, true, true, ""},
      {"noattr.p7m", 1, true, true, ""},
      {"detached/letter.txt.p7s", 1, true, true, ""},
      {"opaque.eml", 1, true, true, ""},
      {"multipart.eml", 1, true, true, ""},
      {"rogue.p7m", 1, true, false, "untrusted"},
      {"nosign.p7m", 1, true, false, "keyusage"},
      {"expired.p7m", 1, true, false, "expired"},
      {"revoked.p7m", 1, true, false, "revoked"},
      {"resigned.p7m", 1, false, false, ""},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.file);
    RefPtr<QvtData> item = readSingle(containerFixture(c.file));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getCertItemCount(), c.signers);
    EXPECT_EQ(item->dataBytes, containerBytes("letter.txt"));
    // The signature file's name without its ending.
    EXPECT_EQ(item->dataName, File::removeFileExtension(fileName(std::string(c.file)), true, 1));
    EXPECT_TRUE(item->isSigned());
    bool result = item->verify();
    EXPECT_EQ(result, c.valid);
    EXPECT_EQ(item->subjectInfo.allSignaturesVerified, c.verified);
    EXPECT_EQ(item->subjectInfo.allSignaturesValid, c.valid);
    EXPECT_EQ(hasLine(*item, kQvtLineVerifyOk), c.valid);
    EXPECT_EQ(hasLine(*item, kQvtLineVerifyFailed), !c.valid);
    for (int i = 0; i < item->getCertItemCount(); ++i) {
      const QvtCertItem& entry = *item->getCertItem(i);
      EXPECT_EQ(entry.verified, c.verified);
      EXPECT_EQ(entry.isValidSignature(), c.valid);
      // A right signature always gets a path verdict; a wrong one none.
      EXPECT_EQ(entry.path.judged, c.verified);
    }
    const QvtCertItem& first = *item->getCertItem(0);
    std::string check = c.check;
    if (check == "untrusted") {
      EXPECT_FALSE(first.path.trusted);
      EXPECT_TRUE(hasReason(first, kReasonNotTrusted));
      EXPECT_TRUE(hasLine(*item, kQvtLineCertStatusFailed));
    } else if (check == "keyusage") {
      EXPECT_TRUE(first.path.pathValid);
      EXPECT_FALSE(first.path.keyUsageOk);
    } else if (check == "expired") {
      EXPECT_TRUE(first.path.trusted);
      EXPECT_FALSE(first.path.pathValid);
    } else if (check == "revoked") {
      EXPECT_EQ(first.path.revocation, 2);
      EXPECT_FALSE(first.path.pathValid);
    } else if (c.valid) {
      EXPECT_TRUE(first.path.trusted);
      EXPECT_TRUE(first.path.nonRepudiation);
      EXPECT_TRUE(hasLine(*item, kQvtLineCertStatusOk));
    }
  }
}

TEST_F(QvtReadIOTest, ReaderMarksP7sThatCarryTheirData) {
  // Enveloping data in a .p7s: the reader says so in its second text.
  std::string path = containerWorkDir() + "/enveloping.p7s";
  writeContainerFile(path, containerBytes("sha256.p7m"));
  QvtReadIO reader(nullptr, nullptr);
  ASSERT_TRUE(readThrough(reader, path));
  EXPECT_NE(reader.secondText.toString().find("contains the signed data"), std::string::npos);
  EXPECT_NE(reader.secondText.toString().find(path), std::string::npos);
  // A detached one takes its data from beside it and says nothing.
  QvtReadIO detached(nullptr, nullptr);
  ASSERT_TRUE(readThrough(detached, containerFixture("detached/letter.txt.p7s")));
  EXPECT_TRUE(detached.secondText.empty());
  EXPECT_EQ(detached.items.getData(0)->getPreSignDataFile().toString(), containerFixture("detached/letter.txt"));
}

TEST_F(QvtReadIOTest, LargeContentIsReadApartWithTheSameResult) {
  ByteVec big = containerBytes("big.bin");
  RefPtr<QvtData> item = readSingle(containerFixture("big.p7m"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->dataBytes, big);
  EXPECT_EQ(item->dataName, "big");
  EXPECT_TRUE(item->preSignDataFile == containerFixture("big.p7m"));
  EXPECT_TRUE(item->verify());
  // As a .p7s it carries its data; changed content does not verify.
  ByteVec bytes = containerBytes("big.p7m");
  std::string p7s = containerWorkDir() + "/big.bin.p7s";
  writeContainerFile(p7s, bytes);
  QvtReadIO reader(nullptr, nullptr);
  ASSERT_TRUE(readThrough(reader, p7s));
  EXPECT_FALSE(reader.secondText.empty());
  auto at = std::search(bytes.begin(), bytes.end(), big.begin(), big.begin() + 64);
  ASSERT_NE(at, bytes.end());
  at[500000] ^= 0x20;
  std::string changed = containerWorkDir() + "/changed.p7m";
  writeContainerFile(changed, bytes);
  RefPtr<QvtData> bad = readSingle(changed);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->verify());
  EXPECT_FALSE(bad->getCertItem(0)->verified);
}

TEST_F(QvtReadIOTest, DetachedSignatureWithoutItsDataFails) {
  QvtReadIO reader(nullptr, nullptr);
  EXPECT_FALSE(readThrough(reader, containerFixture("lonely/letter.txt.p7s")));
  EXPECT_EQ(reader.items.count(), 0);
}

// A tampered copy of sha256.p7m: its content, a signed attribute, its
// signature, each changed by one byte.
ByteVec tampered(const std::string& what) {
  ByteVec bytes = containerBytes("sha256.p7m");
  ByteVec letter = containerBytes("letter.txt");
  if (what == "content") {
    auto at = std::search(bytes.begin(), bytes.end(), letter.begin(), letter.end());
    EXPECT_NE(at, bytes.end());
    at[100] ^= 0x01;
  } else if (what == "attribute") {
    // The signingTime attribute: its OID, then SET, UTCTime with 13 digits.
    const ByteVec oid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
    auto at = std::search(bytes.begin(), bytes.end(), oid.begin(), oid.end());
    EXPECT_NE(at, bytes.end());
    at[static_cast<long>(oid.size()) + 4 + 11] ^= 0x01;  // a seconds digit
  } else if (what == "signature") {
    bytes.back() ^= 0x01;
  }
  return bytes;
}

TEST_F(QvtReadIOTest, TamperedFilesFailWithTheirLines) {
  struct Case {
    const char* what;
    int32_t errorLine;
  };
  const Case cases[] = {
      {"content", kPk7LineErrMsgNotAA},
      {"attribute", kPk7LineErrAANotSign},
      {"signature", kPk7LineErrAANotSign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = containerWorkDir() + "/tampered_" + c.what + ".p7m";
    writeContainerFile(path, tampered(c.what));
    RefPtr<QvtData> item = readSingle(path);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->getCertItemCount(), 1);
    EXPECT_FALSE(item->verify());
    EXPECT_FALSE(item->subjectInfo.allSignaturesVerified);
    EXPECT_FALSE(item->getCertItem(0)->verified);
    EXPECT_TRUE(hasLine(*item, kQvtLineVerifyFailed));
    EXPECT_TRUE(hasLine(item->getPk7Creator(), c.errorLine));
  }
}

TEST_F(QvtReadIOTest, VerdictDoesNotDependOnEarlierFiles) {
  // The good file after the bad ones and after itself: the same verdict.
  for (int round = 0; round < 2; ++round) {
    RefPtr<QvtData> bad = readSingle(containerFixture("resigned.p7m"));
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->verify());
    RefPtr<QvtData> good = readSingle(containerFixture("sha256.p7m"));
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->verify());
    EXPECT_TRUE(good->verify());
  }
}

TEST_F(QvtReadIOTest, CertificatesAndCrlsOpenAsWhatTheyAre) {
  X509Manager* store = X509Manager::getInstance();
  struct Case {
    const char* file;
    bool asFileItem;  // the any-file fallback made the item
    const char* certificate;  // DER the item holds, when a certificate
  };
  const Case cases[] = {
      {"leaf.cer", false, "leaf.der"},
      {"leaf2.crt", false, "leaf2.der"},
      {"single.pem", false, "leaf.der"},
      {"chain.pem", false, "leaf2.der"},
      {"inter.crl", false, nullptr},
      {"random.cer", true, nullptr},
      {"random.crl", true, nullptr},
      {"random.bin", true, nullptr},
      {"notes.txt", true, nullptr},
  };
  int installed = store->installedCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RefPtr<QvtData> item = readSingle(containerFixture(c.file));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->dataType, NOSPECIALIZED_DATA);
    EXPECT_EQ(item->dataName, c.file);
    EXPECT_EQ(item->getCertItemCount(), 0);
    if (c.certificate != nullptr) {
      EXPECT_EQ(item->dataBytes, containerBytes(c.certificate));
      X509Certificate cert;
      ASSERT_TRUE(cert.init(containerBytes(c.certificate), false));
      RefPtr<CertEntry> entry;
      EXPECT_TRUE(store->lookupEntry(entry, cert, true, false));
      EXPECT_FALSE(store->isTrustAnchor(entry.get()));
    } else {
      EXPECT_EQ(item->dataBytes, containerBytes(c.file));
    }
    if (c.asFileItem) {
      EXPECT_FALSE(item->bIsModified);
    }
  }
  // A chain's issuer went to the cache too; nothing became a trust anchor.
  X509Certificate inter;
  ASSERT_TRUE(inter.init(containerBytes("inter.der"), false));
  RefPtr<CertEntry> entry;
  EXPECT_TRUE(store->lookupEntry(entry, inter, true, false));
  EXPECT_EQ(store->installedCount(), installed);
  EXPECT_GE(X509CRLManager::getInstance()->count(), 1u);
}

// A reader whose plain items keep no bytes opens the same items: a CRL file's
// CRL is loaded from the file's bytes, without a copy left in the item, and
// goes to the store; any other file is only named. A reader that keeps them
// has the file's bytes and the same CRL.
TEST_F(QvtReadIOTest, PlainItemsWithoutTheirBytesAreTheSameItems) {
  struct Case {
    const char* file;
    bool crl;  // the item holds a CRL
  };
  const Case cases[] = {{"inter.crl", true}, {"random.crl", false}, {"random.bin", false}, {"notes.txt", false}};
  for (const Case& c : cases)
    for (bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.file) + (keep ? " kept" : " not kept"));
      QvtReadIO reader(nullptr, nullptr);
      reader.plainItemsKeepBytes = keep;
      ASSERT_TRUE(readThrough(reader, containerFixture(c.file)));
      ASSERT_EQ(reader.items.count(), 1);
      QvtData* item = reader.items.getData(0);
      EXPECT_EQ(item->dataName, c.file);
      EXPECT_EQ(item->dataType, NOSPECIALIZED_DATA);
      EXPECT_EQ(item->dataBytes, keep ? containerBytes(c.file) : ByteVec());
      ASSERT_EQ(item->crl != nullptr, c.crl);
      if (!c.crl) continue;
      X509Crl direct;
      ASSERT_TRUE(direct.load(containerBytes(c.file)));
      EXPECT_TRUE(item->crl->sameBytes(direct));
      EXPECT_EQ(item->crl->entryCount(), direct.entryCount());
      // Stored: the store holds these bytes.
      EXPECT_EQ(X509CRLManager::getInstance()->whyNotStored(*item->crl), "");
    }
  // A path that is no file is no item either way.
  for (bool keep : {true, false}) {
    QvtReadIO reader(nullptr, nullptr);
    reader.plainItemsKeepBytes = keep;
    EXPECT_FALSE(readThrough(reader, containerFixtureDir()));
    EXPECT_FALSE(readThrough(reader, containerFixture("no such file.bin")));
    EXPECT_EQ(reader.items.count(), 0);
  }
}

// A reader whose CRL items share their bytes: a CRL file's bytes are held
// once, by its CRL (the item's own are empty), and the item gives them as
// the file's bytes wherever it is read: its size, its content written out,
// the source copied for a documentation. Bytes that are no CRL stay the
// item's; a reader that keeps no plain bytes still gives none. Bytes set
// into the item later take the place of the CRL's; a reset drops both.
TEST_F(QvtReadIOTest, ACrlItemHoldsTheFileBytesOnceInItsCrl) {
  struct Case {
    const char* file;
    bool keep;  // plain items keep their bytes
    bool crl;   // the bytes load as a CRL
  };
  const Case cases[] = {{"inter.crl", true, true}, {"inter.crl", false, true}, {"random.crl", true, false},
                        {"random.crl", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.keep ? " kept" : " not kept"));
    QvtReadIO reader(nullptr, nullptr);
    reader.plainItemsKeepBytes = c.keep;
    reader.crlItemsShareBytes = true;
    ASSERT_TRUE(readThrough(reader, containerFixture(c.file)));
    ASSERT_EQ(reader.items.count(), 1);
    QvtData* item = reader.items.getData(0);
    const ByteVec file = containerBytes(c.file);
    ASSERT_EQ(item->crl != nullptr, c.crl);
    EXPECT_EQ(item->bytesInCrl, c.crl && c.keep);
    ByteVec held(item->heldBytes(), item->heldBytes() + item->heldSize());
    EXPECT_EQ(held, c.keep ? file : ByteVec());
    if (c.crl) {
      EXPECT_TRUE(item->dataBytes.empty());
      EXPECT_EQ(X509CRLManager::getInstance()->whyNotStored(*item->crl), "");
      if (c.keep) {
        EXPECT_EQ(item->heldBytes(), item->crl->derBegin());  // one storage
      }
    } else {
      EXPECT_EQ(item->dataBytes, c.keep ? file : ByteVec());
    }
    if (!c.keep) continue;
    // Written out and copied for a documentation as the file's bytes.
    ByteVec content;
    ASSERT_TRUE(item->createVXB(content, nullptr, false));
    EXPECT_EQ(content, file);
    std::string written = containerWorkDir() + "/content.bin";
    ASSERT_TRUE(item->writeContent(written));
    EXPECT_EQ(readFixtureFile(written), file);
    std::string folder = containerWorkDir() + "/documented";
    File::createDirectory(UniString(folder.c_str()));
    item->signedItemFilename = c.file;
    std::string copied;
    ASSERT_TRUE(copySignObject(*item, folder, copied));
    EXPECT_EQ(readFixtureFile(copied), file);
    // Bytes set into the item later are its bytes; a reset item holds none.
    item->dataBytes = {0x01, 0x02, 0x03};
    EXPECT_EQ(ByteVec(item->heldBytes(), item->heldBytes() + item->heldSize()), ByteVec({0x01, 0x02, 0x03}));
    item->reset();
    EXPECT_FALSE(item->bytesInCrl);
    EXPECT_EQ(item->heldSize(), 0u);
  }
}

TEST_F(QvtReadIOTest, DispatchByExtension) {
  // Capitals are lowered; an alternative name's extension wins.
  std::string upper = containerWorkDir() + "/UPPER.P7M";
  writeContainerFile(upper, containerBytes("sha256.p7m"));
  RefPtr<QvtData> item = readSingle(upper);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->getCertItemCount(), 1);

  std::string dat = containerWorkDir() + "/signature.dat";
  writeContainerFile(dat, containerBytes("sha256.p7m"));
  QvtReadIO reader(nullptr, nullptr);
  reader.altName = "letter.txt.p7s";
  ASSERT_TRUE(readThrough(reader, dat));
  EXPECT_EQ(reader.items.getData(0)->getCertItemCount(), 1);

  // A missing file reads nothing.
  QvtReadIO missing(nullptr, nullptr);
  EXPECT_FALSE(readThrough(missing, containerWorkDir() + "/none.p7m"));

  // pdf and kylpo without their reader fail without the fallback; other
  // rows without theirs fall back to the plain file item.
  std::string pdf = containerWorkDir() + "/doc.pdf";
  writeContainerFile(pdf, {'%', 'P', 'D', 'F'});
  QvtReadIO pdfReader(nullptr, nullptr);
  EXPECT_FALSE(readThrough(pdfReader, pdf));
  std::string kylpo = containerWorkDir() + "/print.kylpo";
  writeContainerFile(kylpo, {'x'});
  QvtReadIO kylpoReader(nullptr, nullptr);
  EXPECT_FALSE(readThrough(kylpoReader, kylpo));
  std::string tif = containerWorkDir() + "/page.tif";
  writeContainerFile(tif, {'x'});
  RefPtr<QvtData> fallback = readSingle(tif);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->dataName, "page.tif");

  // An installed reader is called with the file.
  static std::string seen;
  QvtReadIO::setTypeOpener(QvtOpenKind::Pdf, [](QvtReadIO& r, QvtDataList& list, const std::string& path) {
    seen = path;
    r.makeNewDataItem(list, "doc.pdf", NOSPECIALIZED_DATA);
    return true;
  });
  QvtReadIO withReader(nullptr, nullptr);
  EXPECT_TRUE(readThrough(withReader, pdf));
  EXPECT_EQ(seen, pdf);
  QvtReadIO::setTypeOpener(QvtOpenKind::Pdf, nullptr);

  // The fallback is not run when the caller or the observer forbids it.
  QvtReadIO forbidden(nullptr, nullptr);
  forbidden.setFileName(containerFixture("random.bin"));
  EXPECT_FALSE(forbidden.read(true));
  struct Veto : QvtReadIOObserver {
    bool vetoOpenOther() override { return true; }
  } veto;
  QvtReadIO vetoed(nullptr, &veto);
  EXPECT_FALSE(readThrough(vetoed, containerFixture("random.bin")));
}

TEST_F(QvtReadIOTest, ReadsCollectItemsAndObserverHearsOfThem) {
  struct Counting : QvtReadIOObserver {
    int created = 0;
    void itemCreated(QvtData&) override { ++created; }
  } observer;
  QvtReadIO reader(nullptr, &observer);
  ASSERT_TRUE(readThrough(reader, containerFixture("sha256.p7m")));
  ASSERT_TRUE(readThrough(reader, containerFixture("leaf.cer")));
  ASSERT_EQ(reader.items.count(), 2);
  EXPECT_EQ(observer.created, 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(reader.items.getData(i)->index, i);
    EXPECT_FALSE(reader.items.getData(i)->isPDF());
  }
  EXPECT_EQ(reader.items.getData(0)->getDataFilePath().toString(), containerFixture("sha256.p7m"));
}

TEST_F(QvtReadIOTest, ItemWithoutSignersVerifiesAsNotSigned) {
  RefPtr<QvtData> item = readSingle(containerFixture("notes.txt"));
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->isSigned());
  EXPECT_TRUE(item->verify());
  EXPECT_TRUE(hasLine(*item, kQvtLineNotSigned));
  EXPECT_FALSE(hasLine(*item, kQvtLineVerifyOk));
}

TEST_F(QvtReadIOTest, CutAndFlippedFilesFailCleanly) {
  const char* sources[] = {"sha256.p7m", "stream.p7m", "two.p7m", "opaque.eml", "multipart.eml", "chain.pem",
                           "inter.crl"};
  ByteVec letter = containerBytes("letter.txt");
  for (const char* name : sources) {
    SCOPED_TRACE(name);
    ByteVec bytes = containerBytes(name);
    std::string ext = File::getExtension(name);
    // A cut DER file never verifies as signed (a text form may lose only
    // its last line break).
    for (size_t cut : {size_t{0}, size_t{1}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      ByteVec part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      std::string path = containerWorkDir() + "/cut." + ext;
      writeContainerFile(path, part);
      QvtReadIO reader(nullptr, nullptr);
      if (!readThrough(reader, path)) continue;
      for (int32_t i = 0; i < reader.items.count(); ++i) {
        QvtData* item = reader.items.getData(i);
        bool valid = item->verify() && item->isSigned();
        if (ext == "p7m") {
          EXPECT_FALSE(valid) << cut;
        }
      }
    }
    // A flip inside the signed content or the signature never verifies.
    size_t content = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), letter.begin(), letter.end()) -
                                         bytes.begin());
    for (size_t step = 7; step < bytes.size(); step += bytes.size() / 29 + 1) {
      ByteVec flipped = bytes;
      flipped[step] ^= 0x40;
      std::string path = containerWorkDir() + "/flip." + ext;
      writeContainerFile(path, flipped);
      QvtReadIO reader(nullptr, nullptr);
      if (!readThrough(reader, path)) continue;
      bool covered = ext == "p7m" && ((step >= content && step < content + letter.size()) ||
                                      (name == std::string("sha256.p7m") && step + 256 >= bytes.size()));
      for (int32_t i = 0; i < reader.items.count(); ++i) {
        bool valid = reader.items.getData(i)->verify();
        if (covered) {
          EXPECT_FALSE(valid) << step;
        }
      }
    }
  }
}

// Lengths whose end lies past 2^64 wrap around to an earlier offset; the
// split must refuse them (it threw std::length_error for the content).
TEST_F(QvtReadIOTest, SplitOfLargeContentRefusesLengthsThatWrapAround) {
  // ContentInfo { signedData [0] { SignedData { 1, {}, { data,
  // [0] (2^64 - 10 bytes) { OCTET STRING (2^64 - 20 bytes) } }, {} } } }
  ByteVec wrapped = bytesFromHex(
      "303706092a864886f70d010702a02a30280201013100300b06092a864886f70d010701"
      "a088fffffffffffffff60488ffffffffffffffec3100");
  std::string path = containerWorkDir() + "/wrapped.p7m";
  writeContainerFile(path, wrapped);
  ByteVec skeleton, content;
  EXPECT_FALSE(splitSignedDataContent(path, skeleton, content, 1));
  EXPECT_TRUE(skeleton.empty());
  EXPECT_TRUE(content.empty());
  // The same structure with lengths that fit still splits.
  ByteVec plain = bytesFromHex(
      "302f06092a864886f70d010702a02230200201013100301706092a864886f70d010701"
      "a00a040861626364656667683100");
  writeContainerFile(path, plain);
  ASSERT_TRUE(splitSignedDataContent(path, skeleton, content, 1));
  EXPECT_EQ(content, (ByteVec{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

}  // namespace

// A message saved with its transport fields (Received: lines, folded or
// not, LF or CR LF) ahead of its MIME fields is a message by its content
// under any name, as far as its header block is followed; text that only
// begins like one, or a message whose fields name no PKCS#7, is not.
TEST_F(QvtReadIOTest, AMessageBehindTransportFieldsIsKnownByItsContent) {
  const std::string mime =
      "MIME-Version: 1.0\nContent-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
      "micalg=\"sha-256\"; boundary=\"b\"\n\nbody\n";
  auto received = [](size_t bytes, const std::string& eol) {
    std::string lines;
    for (int i = 0; lines.size() < bytes; ++i)
      lines += "Received: from relay" + std::to_string(i) + ".example.org" + eol + "\tby mx.example.org" + eol;
    return lines;
  };
  auto crlf = [](std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* kind;
  };
  const Case cases[] = {
      {"MIME fields first", mime, "eml"},
      {"Received lines first", "Received: from a by b; Tue, 29 Dec 2026 10:00:00 +0000\n" + mime, "eml"},
      {"folded Received lines, CR LF", crlf(received(300, "\n") + mime), "eml"},
      {"opaque, with Return-Path and Delivered-To",
       "Return-Path: <a@example.org>\nDelivered-To: b@example.org\nMIME-Version: 1.0\n"
       "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"\n\nMIAGCSqG\n",
       "eml"},
      {"82 KB of fields first", received(82000, "\n") + mime, "eml"},
      {"the block ends past 1 MiB", received(1024 * 1024, "\n") + mime, "txt"},
      {"fields without an end", received(8000, "\n"), "txt"},
      {"a text that begins with a field", "Subject: my letter\nDear Sir, see application/pkcs7-mime\n\n" + mime,
       "txt"},
      {"fields naming another type", "Received: from a\nMIME-Version: 1.0\nContent-Type: text/plain\n\npkcs7-\n",
       "txt"},
      {"multipart/signed of another signature",
       "Received: from a\nContent-Type: multipart/signed; protocol=\"application/pgp-signature\"; boundary=b\n\n",
       "txt"},
      {"a field name with a space", "Received from: a\n" + mime, "txt"},
      {"a folded line first", " Received: from a\n" + mime, "txt"},
      {"an empty line first", "\n" + mime, "txt"},
      {"plain text", "Dear Sir,\nthe letter.\n", "txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = containerWorkDir() + "/saved_mail.txt";
    writeContainerFile(path, ByteVec(c.text.begin(), c.text.end()));
    EXPECT_EQ(fileKindOf(path), c.kind);
  }
}
