// The document item: signer entries, names, the exchange blob and the
// reader's item classes and list.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "ContainerFixtures.h"
#include "cms/Compress.h"
#include "container/QvtData.h"
#include "container/QvtPagedData.h"
#include "core/File.h"
#include "support/TraceOptionsGuard.h"

namespace {

class QvtDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setUpLibraryState(); }
};

// EXPECT does not stop the test, so after a failed load the caller still gets a certificate object
// and runs on.
X509Certificate fixtureCert(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(containerBytes(name + ".der"), false));
  return cert;
}

// Lowest byte first: 999 is 0x3E7 and gives E7 03 00 00.
ByteVec u32(uint32_t v) {
  return {static_cast<uchar>(v), static_cast<uchar>(v >> 8), static_cast<uchar>(v >> 16), static_cast<uchar>(v >> 24)};
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One signing record of the blob: the entry's type, 1, as a single byte, compressed in place. The
// length word in front counts the compressed bytes, so it is taken after encodeZlib.
ByteVec typeRecord() {
  ByteVec record{1};
  Compress::encodeZlib(record);
  return cat({u32(static_cast<uint32_t>(record.size())), record});
}

TEST_F(QvtDataTest, MergeWritesTheBlobLayout) {
  RefPtr<QvtData> item(new QvtData);
  item->dataBytes = {'a', 'b', 'c'};
  item->makeQvtCertItem();
  ByteVec blob;
  // With false the entry is left out and the record count is 0, although the item has one. The
  // second call passes the same blob, which shows that mergeQvt replaces its content and does not
  // append.
  item->mergeQvt(blob, false);
  EXPECT_EQ(blob, cat({u32(0), u32(3), {'a', 'b', 'c'}, u32(0)}));
  item->mergeQvt(blob, true);
  EXPECT_EQ(blob, cat({u32(0), u32(3), {'a', 'b', 'c'}, u32(1), typeRecord()}));
}

// The blob is a zero word, the length N, N data bytes, the count M, then M records with a length
// each. The cases break one of these at a time and also pin down how far the item has changed when
// the split fails.
TEST_F(QvtDataTest, SplitChecksEveryCountAndLength) {
  const ByteVec good = cat({u32(0), u32(3), {'x', 'y', 'z'}, u32(1), typeRecord()});
  struct Case {
    const char* name;
    ByteVec blob;
    bool ok;
    ByteVec data;  // dataBytes afterwards
    int entries;   // of the two the item had
  };
  // The data is replaced once N fits, so a failure in M or in a record leaves xyz but both
  // entries. The entries are cut to M after the records are read and before the end is checked: a
  // trailing byte fails with one entry left. The two large counts tempt 32-bit arithmetic:
  // 0xFFFFFFF0 is -16 when signed, and 0x40000000 records of at least 4 bytes make 2^32, which
  // wraps to 0. The blob cut to 9 bytes holds both words and one of three data bytes.
  const Case cases[] = {
      {"good", good, true, {'x', 'y', 'z'}, 1},
      {"no signing data", cat({u32(0), u32(3), {'x', 'y', 'z'}, u32(0)}), true, {'x', 'y', 'z'}, 0},
      {"magic", cat({u32(7), u32(3), {'x', 'y', 'z'}, u32(0)}), false, {'o', 'l', 'd'}, 2},
      {"trailing byte", cat({good, {0}}), false, {'x', 'y', 'z'}, 1},
      {"N past the end", cat({u32(0), u32(0xFFFFFFF0u), {'x'}}), false, {'o', 'l', 'd'}, 2},
      {"M past the end", cat({u32(0), u32(3), {'x', 'y', 'z'}, u32(0x40000000u)}), false, {'x', 'y', 'z'}, 2},
      {"record past the end", cat({u32(0), u32(3), {'x', 'y', 'z'}, u32(1), u32(999), {1, 2}}), false,
       {'x', 'y', 'z'}, 2},
      {"record not zlib", cat({u32(0), u32(3), {'x', 'y', 'z'}, u32(1), u32(2), {1, 2}}), false, {'x', 'y', 'z'}, 2},
      {"cut", ByteVec(good.begin(), good.begin() + 9), false, {'o', 'l', 'd'}, 2},
      {"empty", {}, false, {'o', 'l', 'd'}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<QvtData> item(new QvtData);
    item->dataBytes = {'o', 'l', 'd'};
    item->makeQvtCertItem();
    item->makeQvtCertItem();
    ASSERT_EQ(item->getCertItemCount(), 2);  // asked before the cut as well
    EXPECT_EQ(item->splitQvt(c.blob), c.ok);
    EXPECT_EQ(item->dataBytes, c.data);
    EXPECT_EQ(item->getCertItemCount(), c.entries);
  }
  // M = 2 on an item without entries leaves it without entries; the blob
  // may be the item's own data.
  RefPtr<QvtData> empty(new QvtData);
  empty->dataBytes = cat({u32(0), u32(1), {'q'}, u32(2), typeRecord(), typeRecord()});
  // Source and target are the same vector here: dataBytes shrinks to q although two records stand
  // behind it in the blob.
  EXPECT_TRUE(empty->splitQvt());
  EXPECT_EQ(empty->dataBytes, ByteVec{'q'});
  EXPECT_EQ(empty->getCertItemCount(), 0);
}

TEST_F(QvtDataTest, SignerEntriesCountOnlyTypeOne) {
  RefPtr<QvtData> item(new QvtData);
  EXPECT_EQ(item->getCertItem(0), nullptr);
  QvtCertItem& a = item->makeQvtCertItem();
  QvtCertItem& other = item->makeQvtCertItem();
  QvtCertItem& b = item->makeQvtCertItem();
  // This entry stays in the list but is no signer, so the signer numbers are 0 for a and 1 for b,
  // not their list positions 0 and 2.
  other.type = 2;
  a.certificate = fixtureCert("leaf");
  b.certificate = fixtureCert("leaf");
  EXPECT_EQ(item->getCertItemCount(), 2);
  EXPECT_EQ(item->getCertItem(1), &b);
  EXPECT_EQ(item->getCertItem(2), nullptr);
  EXPECT_EQ(item->getCertItem(-1), nullptr);
  // Two entries with the same certificate: the higher index.
  EXPECT_EQ(item->getCertItemIndex(&a), 1);
  EXPECT_EQ(item->getCertItemIndex(nullptr), -1);
  EXPECT_FALSE(item->isSigned());
  // A certificate alone does not make the item signed; one entry with signature bytes is enough.
  b.signature = {1};
  EXPECT_TRUE(item->isSigned());
  // Numbers outside the list are ignored, and the count stays at 2.
  item->removeCertItemAt(-1);
  item->removeCertItemAt(3);
  EXPECT_EQ(item->getCertItemCount(), 2);
  item->removeCertItemAt(0);
  EXPECT_EQ(item->getCertItemCount(), 1);
  // A new entry's values.
  QvtCertItem fresh;
  EXPECT_EQ(fresh.timeKind, 1);
  EXPECT_EQ(fresh.BoundaryID, 10);
  EXPECT_TRUE(fresh.fillBoundary);
  EXPECT_TRUE(fresh.mustClearAA);
}

// The signers by number answer for the entries as they are now: asked
// between changes of the list and of the entries' types, never with an
// answer from before the change.
TEST_F(QvtDataTest, SignerEntriesFollowEveryChange) {
  RefPtr<QvtData> item(new QvtData);
  std::vector<QvtCertItem*> made;
  // The test keeps the entries' addresses while the list grows and shrinks, so the list must not
  // move an entry when another is added or removed.
  for (int i = 0; i < 4; ++i) made.push_back(&item->makeQvtCertItem());
  // Asks for the count and each signer anew on each call, and checks that the number just past the
  // last gives null. Comparing addresses shows that the same entries come back, in list order.
  auto signers = [&item] {
    std::vector<QvtCertItem*> out;
    for (int i = 0; i < item->getCertItemCount(); ++i) out.push_back(item->getCertItem(i));
    EXPECT_EQ(item->getCertItem(item->getCertItemCount()), nullptr);
    return out;
  };
  EXPECT_EQ(signers(), made);
  // The type is written straight into the entry, without a call on the item, and the signers must
  // still drop from four to three.
  made[1]->type = 2;
  EXPECT_EQ(signers(), (std::vector<QvtCertItem*>{made[0], made[2], made[3]}));
  QvtCertItem copy = *made[1];  // a copy's type is the entry's own
  EXPECT_EQ(copy.type, 2);
  made[0]->type = made[1]->type;
  EXPECT_EQ(signers(), (std::vector<QvtCertItem*>{made[2], made[3]}));
  // The entry returns at its old place in the list, ahead of made[2], not at the end.
  made[1]->type = 1;
  EXPECT_EQ(signers(), (std::vector<QvtCertItem*>{made[1], made[2], made[3]}));
  QvtCertItem& added = item->makeQvtCertItem();
  EXPECT_EQ(signers(), (std::vector<QvtCertItem*>{made[1], made[2], made[3], &added}));
  made[2]->certificate = fixtureCert("leaf");
  // The number counts signers, not list positions: made[0] has type 2, so signer 1 is made[2],
  // while position 1 of the list holds made[1].
  item->removeCertItemAt(1);
  EXPECT_EQ(signers(), (std::vector<QvtCertItem*>{made[1], made[3], &added}));
  // The list lets go of its entries here, so made and added are not used past this point.
  item->resetForParse();
  EXPECT_EQ(item->getCertItemCount(), 0);
  EXPECT_EQ(item->getCertItem(0), nullptr);
  QvtCertItem& again = item->makeQvtCertItem();
  EXPECT_EQ(signers(), std::vector<QvtCertItem*>{&again});
  item->reset();
  EXPECT_TRUE(signers().empty());
  // Another item's entries are its own.
  RefPtr<QvtData> other(new QvtData);
  QvtCertItem& its = other->makeQvtCertItem();
  EXPECT_TRUE(signers().empty());
  EXPECT_EQ(other->getCertItem(0), &its);
}

TEST_F(QvtDataTest, NamesOfTheItem) {
  RefPtr<QvtData> item(new QvtData);
  item->dataName = "scan.tif";
  item->dataType = IMAGE_DIC;
  // For a DIC image the name is fixed and dataName plays no part; without a special type, below,
  // dataName is the answer.
  EXPECT_EQ(item->getItemName(), "Quorvant.qvt");
  item->createSignedItemFilename();
  EXPECT_EQ(item->signedItemFilename, "Imagedata.dic");
  item->dataType = NOSPECIALIZED_DATA;
  EXPECT_EQ(item->getItemName(), "scan.tif");

  // A path ending in .PCL is not taken over, and the path stays empty.
  item->setExportDataFilePath("/out/PRINT.PCL");
  EXPECT_EQ(item->getExportDataFilePath(), "");
  item->setExportDataFilePath("/out/letter.txt");
  EXPECT_EQ(item->getExportDataFilePath(), "/out/letter.txt");
  // Takes the last part of the export path as the open name. The second call returns false because
  // a name is already there.
  EXPECT_TRUE(item->completeOpenFilename());
  EXPECT_EQ(item->subjectInfo.openFilename.toString(), "letter.txt");
  EXPECT_FALSE(item->completeOpenFilename());

  // A name that already ends in p7m, here in capitals, is kept as it is and gets no second suffix.
  item->subjectInfo.openFilename = UniString("LETTER.P7M");
  item->createVerifiedItemFilename();
  EXPECT_EQ(item->subjectInfo.verifyFilename.toString(), "LETTER.P7M");
  item->subjectInfo.openFilename = UniString("doc.pdf");
  item->signedItemFilename = "doc.pdf";
  item->createVerifiedItemFilename();
  EXPECT_EQ(item->subjectInfo.verifyFilename.toString(), "doc.pdf.p7m");
  // The flag alone changes the suffix from .p7m to .pk7; the open name and the signed name stay
  // the same.
  item->isPk7 = true;
  item->createVerifiedItemFilename();
  EXPECT_EQ(item->subjectInfo.verifyFilename.toString(), "doc.pdf.pk7");

  // A number that is no known type falls back to NOSPECIALIZED_DATA.
  item->setDataType(9);
  EXPECT_EQ(item->dataType, NOSPECIALIZED_DATA);
  item->setDataType(INVALID_TIF);
  EXPECT_TRUE(item->hasPageImages());
  item->setDataType(NOSPECIALIZED_DATA);
  // Without a special type the ending of dataName decides whether the item has page images.
  item->dataName = "fax.bff";
  EXPECT_TRUE(item->hasPageImages());
  EXPECT_EQ(qvtDataLabelText(4).toString(), "Signer count: %ls");
  // A number without a text of its own gives QvtData followed by the number.
  EXPECT_EQ(qvtDataLabelText(4096).toString(), "QvtData4096");
}

// Setting and inserting need the index of an existing item: both refuse 0 on an empty list, and
// with one item insertNewItem(1) is refused too, so the list grows at its end only through
// appendNewItem.
TEST_F(QvtDataTest, ItemListMakesPagedItems) {
  QvtDataList list;
  EXPECT_FALSE(list.setNewItem(0));
  EXPECT_FALSE(list.insertNewItem(0));
  QvtPagedData* first = list.appendNewItem();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->isPDF());
  EXPECT_FALSE(list.insertNewItem(1));
  EXPECT_TRUE(list.insertNewItem(0));
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.getPagedData(1), first);
  // Replaces the item that first points to, so first is fetched again from the list before its
  // next use.
  EXPECT_TRUE(list.setNewItem(1));
  EXPECT_NE(list.getPagedData(1), nullptr);
  first = list.getPagedData(0);
  first->pdfSignItem = new PdfSignItem;
  EXPECT_TRUE(first->isPDF());

  // A bad page index gives the one empty spare page.
  ItemPage& spare = first->pages.getPage(-1);
  EXPECT_EQ(&spare, &first->pages.getPage(first->pages.count()));
  EXPECT_TRUE(spare.scanPath.empty());
  EXPECT_EQ(spare.rect.width(), 0);
  EXPECT_EQ(spare.rect.height(), 0);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST_F(QvtDataTest, ItemFilesGoWithTheItemUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    std::string pageFile, cloneFile;
    {
      // Declared before item and so destroyed after it: the trace options are still in force while
      // the item's destructor decides about its files.
      std::unique_ptr<TraceOptionsGuard> trace;
      RefPtr<QvtPagedData> item(new QvtPagedData);
      ItemPage& page = item->pages.addPage();
      ASSERT_TRUE(page.tempFile->getNameWithBlockLifeTime(pageFile));
      item->pdfSignItem = new PdfSignItem;
      ASSERT_TRUE(item->pdfSignItem->cloneItemFile(containerFixture("letter.txt"), cloneFile));
      EXPECT_EQ(readFixtureFile(cloneFile), containerBytes("letter.txt"));
      // The revision stays in its file: no temporary file for it.
      size_t files = item->pdfSignItem->tempFiles.size();
      ASSERT_TRUE(item->pdfSignItem->cutItemFile(containerFixture("letter.txt"), 10));
      EXPECT_EQ(item->pdfSignItem->tempFiles.size(), files);
      // Set only now, with the files already made, so the options at the item's end count, not
      // those at the files' creation.
      if (keep) trace = std::make_unique<TraceOptionsGuard>("keep-temp-files keep-pdf-item-tmpfils");
    }
    EXPECT_EQ(exists(pageFile), keep);
    EXPECT_EQ(exists(cloneFile), keep);
    // Kept files have no owner any more, so the test removes them itself.
    if (keep) {
      File::removeFile(pageFile);
      File::removeFile(cloneFile);
    }
  }
}

// The revision is the first n bytes of its file, written out when asked;
// a count beyond the file is refused, as a source that shrank since.
TEST_F(QvtDataTest, RevisionIsWrittenFromItsFile) {
  std::string source = containerWorkDir() + "/revision-source.pdf", target = containerWorkDir() + "/revision.pdf";
  ByteVec bytes = containerBytes("letter.txt");
  ASSERT_GT(bytes.size(), 10u);
  // Works on a copy, because the source is cut short further down and the shared fixture must stay
  // whole.
  writeContainerFile(source, bytes);
  PdfSignItem sign;
  EXPECT_FALSE(sign.hasRevision());
  EXPECT_FALSE(sign.writeRevision(target));
  EXPECT_FALSE(sign.cutItemFile(source, static_cast<int64_t>(bytes.size()) + 1));
  ASSERT_TRUE(sign.cutItemFile(source, 10));
  ASSERT_TRUE(sign.writeRevision(target));
  EXPECT_EQ(readFixtureFile(target), ByteVec(bytes.begin(), bytes.begin() + 10));
  // The source now has 5 bytes and the revision needs 10. The bytes are read from the source at
  // the time of writing, so the cut made earlier does not help and the write fails.
  writeContainerFile(source, ByteVec(bytes.begin(), bytes.begin() + 5));
  EXPECT_FALSE(sign.writeRevision(target));
  // A failed write leaves the earlier target as it was.
  EXPECT_EQ(readFixtureFile(target), ByteVec(bytes.begin(), bytes.begin() + 10));
}

}  // namespace

// Signature algorithms the library does not implement are named, by the
// SignerInfo's algorithm; RSA with PKCS #1 v1.5 is none of them.
TEST_F(QvtDataTest, UnsupportedSignatureAlgorithmsAreNamed) {
  // The whole identifier has to match, not its beginning: 2 16 840 1 101 3 4 3 2 is DSA and the
  // same arcs ending in 10 are ECDSA. As text, 1 2 840 113549 1 1 1 is also the start of the
  // RSA-PSS identifier ending in 10.
  const std::pair<const char*, const char*> cases[] = {
      {"1 2 840 10045 4 3 2", "ECDSA"},      {"1 2 840 10045 2 1", "ECDSA"},
      {"1 3 101 112", "EdDSA"},              {"1 3 101 113", "EdDSA"},
      {"1 2 840 10040 4 3", "DSA"},          {"1 2 840 10040 4 1", "DSA"},
      {"2 16 840 1 101 3 4 3 2", "DSA"},     {"2 16 840 1 101 3 4 3 10", "ECDSA"},
      {"1 2 840 113549 1 1 10", "RSA-PSS"},  {"1 2 840 113549 1 1 1", ""},
      {"1 2 840 113549 1 1 11", ""},         {"1 3 14 3 2 29", ""},
  };
  for (const auto& [oid, name] : cases) {
    SCOPED_TRACE(oid);
    QvtCertItem entry;
    entry.digestEncryptionAlgorithm.algorithm.oidText = oid;
    EXPECT_EQ(unsupportedSignatureAlgorithm(entry), name);
  }
}
