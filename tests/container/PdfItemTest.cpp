// Signed PDFs made by pdfsig read through the reader's pdf row: items per
// signature verified over their byte ranges, the coverage rule, the writer
// and the export.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "certstore/X509Manager.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtPdfInput.h"
#include "container/SignedObjectExport.h"
#include "container/SignedPdfWriter.h"
#include "ContainerFixtures.h"
#include "core/ErrorInfo.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "messages/Vxb2StrMap.h"
#include "pdf/PdfError.h"

namespace {

// Reads PDFs prepared by a fixture script through QvtReadIO, verifies the items found and compares
// each verdict with what is known of the file. Read does both steps in its constructor, so a test
// starts with finished verdicts at the same indexes as the items. The writer tests go the other
// way: Prepared supplies a PDF with reserved space, a DER and its offset, writeSignedDocument
// joins them, and the result is compared byte by byte or read back through Read. The suite's
// set-up has to come first, as it installs the PDF input and registers the issuer certificates.
const std::string& pdfItemDir() {
  // The static local calls makeFixtureDir on first use, so the tests of one process share the
  // directory. Tests write their own output under containerWorkDir() and leave these files as they
  // are.
  static const std::string dir = makeFixtureDir("pdfitem", "make_pdfitem_fixtures.sh", FixtureLocking::RenameOnly);
  return dir;
}
std::string pdfItem(const std::string& name) { return pdfItemDir() + "/" + name; }

class PdfItemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setUpLibraryState();
    // The static runs the lambda once per process, so a repeated suite set-up does not add the
    // issuer folder again; the calls before and after it run at every set-up.
    static const bool once = [] {
      X509Manager::getInstance()->addIssuerCertificateFolder(pdfItem("install"));
      return true;
    }();
    (void)once;
    QvtPdfInput::install();
  }
};

// Callers check ok with ASSERT before they index verdicts or items, since a failed read may leave
// both shorter than expected.
struct Read {
  QvtReadIO reader{nullptr, nullptr};
  bool ok = false;
  std::vector<PdfSignatureVerdict> verdicts;
  explicit Read(const std::string& path) {
    ok = readThrough(reader, path);
    for (int i = 0; i < reader.items.count(); ++i) {
      // An item of another type still gets a default verdict pushed. Skipping it would shift later
      // verdicts away from their items.
      auto* item = dynamic_cast<QvtExtendedData*>(reader.items.getData(i));
      PdfSignatureVerdict v;
      if (item != nullptr) verifyPdfItem(*item, v);
      verdicts.push_back(v);
    }
  }
};

TEST_F(PdfItemTest, PdfsigSignaturesVerifyAndCoverTheirRevisions) {
  for (const char* name : {"signed1.pdf", "signed2.pdf", "signed_objstm.pdf"}) {
    SCOPED_TRACE(name);
    Read r(pdfItem(name));
    ASSERT_TRUE(r.ok);
    // One item per signature is expected: signed2.pdf carries two, the other files one.
    int expected = std::string(name) == "signed2.pdf" ? 2 : 1;
    ASSERT_EQ(r.reader.items.count(), expected);
    for (int i = 0; i < expected; ++i) {
      const PdfSignatureVerdict& v = r.verdicts[static_cast<size_t>(i)];
      EXPECT_TRUE(v.isSignature);
      EXPECT_TRUE(v.digestOk) << v.error;
      EXPECT_TRUE(v.signerValid);
      EXPECT_TRUE(v.coversRevision);
      // This holds for the older signature of signed2.pdf too, because what follows its revision
      // is itself signed. An unsigned update clears it, as the appended.pdf test shows.
      EXPECT_TRUE(v.documentFullySigned);
      EXPECT_FALSE(v.shownTime.empty());
      EXPECT_EQ(v.text(), "signed");
      PdfRevisionSignItem* sign = pdfRevisionOf(*r.reader.items.getData(i));
      ASSERT_NE(sign, nullptr);
      // Items run from newest to oldest: in signed2.pdf item 0 is revision 2 and item 1 is
      // revision 1.
      EXPECT_EQ(sign->revisionNumber, expected - i);
      EXPECT_EQ(sign->signatureNumber, expected - i);
      // The ranges are hashed from the file, never held by the item.
      EXPECT_TRUE(r.reader.items.getData(i)->dataBytes.empty());
    }
  }
}

// QvtData::verify verifies each signature of a PDF once, its byte ranges
// hashed once from the file (the check and the report's lines share the
// digest), and no copy of the signed revision is made.
TEST_F(PdfItemTest, ItemVerificationHashesEachRevisionOnce) {
  for (const char* name : {"signed1.pdf", "signed2.pdf"}) {
    SCOPED_TRACE(name);
    // The reader is used directly instead of through Read, whose constructor would already have
    // verified the items before the trace capture starts.
    QvtReadIO reader{nullptr, nullptr};
    ASSERT_TRUE(readThrough(reader, pdfItem(name)));
    for (int i = 0; i < reader.items.count(); ++i) {
      QvtData* item = reader.items.getData(i);
      PdfRevisionSignItem* sign = pdfRevisionOf(*item);
      ASSERT_NE(sign, nullptr);
      // Checked before verify(): the revision is known at this point although no temporary file
      // was made for it.
      EXPECT_TRUE(sign->tempFiles.empty());
      EXPECT_TRUE(sign->hasRevision());
      std::string trace;
      {
        // The capture spans this single verify() call, so the counts below belong to one item. Its
        // text is copied out before the scope ends.
        TraceCapture capture("hashByteRange verifyPdfItem");
        EXPECT_TRUE(item->verify());
        trace = capture.text();
      }
      EXPECT_TRUE(sign->verdict.valid()) << sign->verdict.text();
      // Counts the occurrences of a text in the trace, searching on from one byte after each hit
      // until find returns npos.
      auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count("hashed "), 1) << trace;
      EXPECT_EQ(count("verdict: "), 1) << trace;
    }
  }
}

TEST_F(PdfItemTest, UnsignedUpdateAndChangedByteAreNeverFullySigned) {
  Read appended(pdfItem("appended.pdf"));
  ASSERT_TRUE(appended.ok);
  ASSERT_EQ(appended.reader.items.count(), 2);
  EXPECT_FALSE(appended.verdicts[0].isSignature);
  EXPECT_EQ(appended.verdicts[0].text(), "unsigned additions");
  EXPECT_EQ(pdfRevisionOf(*appended.reader.items.getData(0))->revisionNumber, 2);
  // The update was added behind the signed bytes, so the digest still matches. What changes is the
  // coverage: the verdict has to report the additions and give up documentFullySigned.
  EXPECT_TRUE(appended.verdicts[1].digestOk);
  EXPECT_TRUE(appended.verdicts[1].unsignedAdditions);
  EXPECT_FALSE(appended.verdicts[1].documentFullySigned);
  EXPECT_EQ(appended.verdicts[1].text(), "signed, with unsigned additions");

  Read flipped(pdfItem("flipped.pdf"));
  ASSERT_TRUE(flipped.ok);
  ASSERT_EQ(flipped.reader.items.count(), 1);
  EXPECT_FALSE(flipped.verdicts[0].digestOk);
  EXPECT_FALSE(flipped.verdicts[0].valid());
  // Read's constructor has already run verifyPdfItem on this item, so the flag shows the outcome
  // of that verification.
  EXPECT_FALSE(flipped.reader.items.getData(0)->subjectInfo.allSignaturesValid);
}

TEST_F(PdfItemTest, UnsignedPdfIsOneItem) {
  Read r(pdfItem("base.pdf"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.reader.items.count(), 1);
  PdfRevisionSignItem* sign = pdfRevisionOf(*r.reader.items.getData(0));
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->revisionNumber, 1);
  // Signature number 0 marks an item without a signature, while revisions count from 1 even in an
  // unsigned file.
  EXPECT_EQ(sign->signatureNumber, 0);
  EXPECT_EQ(r.reader.items.getData(0)->getShellNumber(), 0);
  EXPECT_FALSE(r.reader.items.getData(0)->readOnly);
  EXPECT_EQ(r.verdicts[0].text(), "not signed");
}

// A file that can't be opened gives an empty string, the same as an empty file, so a comparison
// with non-empty expected text fails for a missing output.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PdfItemTest, WriterPutsHexAtTheOffsetAndRefusesTooLongDer) {
  std::string dir = containerWorkDir();
  std::string source = dir + "/reserved.pdf", target = dir + "/written.pdf";
  // The 99 leading bytes put '<' at index 99 and the first digit at index 100, which is
  // contentsOffset. signLen counts DER bytes, so 4 stands for the 8 reserved digits.
  std::string text = std::string(99, 'x') + "<" + std::string(8, '0') + ">" + std::string(20, 'y');
  { std::ofstream(source, std::ios::binary) << text; }
  PdfSignItem sign;
  sign.contentsOffset = 100;
  sign.signLen = 4;
  ASSERT_TRUE(writeSignedDocument(sign, source, ByteVec{0x0A, 0xFF}, target));
  std::string expected = text;
  // Two DER bytes become four lower-case digits at 100 to 103; the zeros at 104 to 107 stay as
  // padding.
  expected.replace(100, 4, "0aff");
  EXPECT_EQ(slurp(target), expected);
  // Too long: the target keeps its bytes.
  EXPECT_FALSE(writeSignedDocument(sign, source, ByteVec{1, 2, 3, 4, 5}, target));
  EXPECT_EQ(slurp(target), expected);
  // An offset that does not open the hex string writes nothing.
  sign.contentsOffset = 90;
  // With offset 90 the byte before it, at index 89, is 'x' and not '<', so the call is refused
  // even though the DER would fit.
  EXPECT_FALSE(writeSignedDocument(sign, source, ByteVec{1}, target));
  EXPECT_EQ(slurp(target), expected);
}

// A source of several read blocks is copied whole, the digits where they
// are reserved: across a block's end, at a block's start, up to the last
// byte; a DER shorter than the space leaves its last zeros.
TEST_F(PdfItemTest, WriterFillsTheReservedSpaceWhereverItStandsInALargeFile) {
  // The offsets below are laid around multiples of this size. kBlock - 3 puts three digits before
  // the boundary and five after it; 3 * kBlock - 9 leaves exactly one byte after the digits, the
  // closing '>'. If the writer's block size changes, this value has to follow or the cases no
  // longer meet the seams.
  constexpr int64_t kBlock = 1 << 20;
  struct Case {
    const char* name;
    int64_t offset;
    ByteVec der;
    const char* digits;
  };
  const Case cases[] = {
      {"across a block's end", kBlock - 3, {0xDE, 0xAD, 0xBE, 0xEF}, "deadbeef"},
      {"at a block's start", kBlock, {0x01, 0x23, 0x45, 0x67}, "01234567"},
      {"up to the last byte", 3 * kBlock - 9, {0x89, 0xAB, 0xCD, 0xEF}, "89abcdef"},
      {"shorter DER across a block's end", 2 * kBlock - 2, {0x7F}, "7f000000"},
  };
  std::string dir = containerWorkDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(static_cast<size_t>(3 * kBlock), 'x');
    // The pattern repeats every 26 bytes, which does not divide the block size, so a block written
    // twice or in the wrong place shows up as a difference.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    size_t at = static_cast<size_t>(c.offset);
    // In the case at a block's start this bracket is the last byte of the previous block, so the
    // check for '<' and the first digit fall into different blocks.
    text[at - 1] = '<';
    text.replace(at, 8, std::string(8, '0'));
    text[at + 8] = '>';
    std::string source = dir + "/large_reserved.pdf", target = dir + "/large_written.pdf";
    { std::ofstream(source, std::ios::binary) << text; }
    PdfSignItem sign;
    sign.contentsOffset = c.offset;
    sign.signLen = 4;
    ASSERT_TRUE(writeSignedDocument(sign, source, c.der, target));
    std::string expected = text;
    expected.replace(at, 8, c.digits);
    std::string written = slurp(target);
    // Equal sizes are asserted first because std::mismatch below takes no end for the second
    // string. The comparison uses == inside EXPECT_TRUE so that a failure does not print megabytes
    // of text.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "first difference at "
                                     << std::mismatch(written.begin(), written.end(), expected.begin()).first -
                                            written.begin();
  }
}

TEST_F(PdfItemTest, ExportWritesTheRevisionInsideTheDirectoryOnly) {
  Read r(pdfItem("signed2.pdf"));
  ASSERT_TRUE(r.ok);
  // Item 1 is the older of the two revisions, so its export is a part of the file and not the
  // whole of it.
  auto* item = dynamic_cast<QvtExtendedData*>(r.reader.items.getData(1));
  ASSERT_NE(item, nullptr);
  std::string dir = containerWorkDir() + "/export";
  mkdir(dir.c_str(), 0755);
  // A name from the document with a path lands as its base name.
  item->subjectInfo.verifyFilename = UniString("../../evil/../x_Revision_01.pdf");
  std::string out;
  ASSERT_TRUE(xportPdfSignObject(*item, dir, out));
  EXPECT_EQ(out, dir + "/x_Revision_01.pdf");
  std::string revision = slurp(out);
  std::string whole = slurp(pdfItem("signed2.pdf"));
  EXPECT_EQ(revision, whole.substr(0, revision.size()));
  // The prefix comparison above would also hold for a file cut short; the length has to match the
  // end of the signed range as well.
  EXPECT_EQ(static_cast<int64_t>(revision.size()), pdfRevisionOf(*item)->record.signedEnd());
  item->subjectInfo.verifyFilename = UniString("/etc/abs.pdf");
  ASSERT_TRUE(xportPdfSignObject(*item, dir, out));
  EXPECT_EQ(out, dir + "/abs.pdf");
  item->subjectInfo.verifyFilename = UniString();
  // Without a stored name the file name is built from the source's base name and the two-digit
  // revision number.
  EXPECT_EQ(pdfRevisionFileName(*item), "signed2_Revision_01.pdf");
  // Root may write into a directory despite mode 0555, so the refusal can't be provoked when
  // running as root.
  if (geteuid() != 0) {
    std::string locked = containerWorkDir() + "/locked";
    mkdir(locked.c_str(), 0555);
    EXPECT_FALSE(xportPdfSignObject(*item, locked, out));
    // out still held the path of the previous export; a failed one has to clear it so that a
    // caller can't take the old path for a new file.
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(xportPdfSignObject(*item, containerWorkDir() + "/missing", out));
  EXPECT_TRUE(out.empty());
}

// Loads the three fixture files of one mode: the PDF with reserved space, the DER to put there,
// and a text file with contentsOffset and signLen in that order.
struct Prepared {
  explicit Prepared(const std::string& mode)
      : pdf(pdfItem("prep_" + mode + ".pdf")), der(readFixtureFile(pdfItem("prep_" + mode + ".der"))) {
    std::ifstream offsets(pdfItem("prep_" + mode + ".offset"));
    offsets >> sign.contentsOffset >> sign.signLen;
  }
  std::string pdf;
  ByteVec der;
  PdfSignItem sign;
};

// Returns the raw status of std::system: 0 means the command ran and succeeded, other values are
// not plain exit codes. Callers put paths in single quotes.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST_F(PdfItemTest, WriterFillsOpensslSignatureThatPdfsigAndQpdfAccept) {
  Prepared p("ok");
  ASSERT_FALSE(p.der.empty());
  std::string target = containerWorkDir() + "/filled.pdf";
  ASSERT_TRUE(writeSignedDocument(p.sign, p.pdf, p.der, target));
  // Only the bytes inside the /Contents string changed.
  std::string before = slurp(p.pdf), after = slurp(target);
  ASSERT_EQ(before.size(), after.size());
  // first starts past the end and last at 0, so the first differing byte sets both; afterwards
  // they enclose every change.
  size_t first = before.size(), last = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) first = std::min(first, i), last = i;
  EXPECT_GE(first, static_cast<size_t>(p.sign.contentsOffset));
  // Each DER byte takes two digits, so the reserved space ends at contentsOffset + 2 * signLen,
  // exclusive.
  EXPECT_LT(last, static_cast<size_t>(p.sign.contentsOffset + 2 * p.sign.signLen));
  EXPECT_EQ(run("pdfsig -nocert '" + target + "' > '" + target + ".pdfsig' 2>&1"), 0);
  std::string report = slurp(target + ".pdfsig");
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_EQ(run("qpdf --check '" + target + "' > /dev/null 2>&1"), 0);
  // Our own reader agrees.
  Read r(target);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.reader.items.count(), 1);
  EXPECT_EQ(r.verdicts[0].text(), "signed") << r.verdicts[0].error;
  // A DER longer than the reserved space leaves the written file as it was.
  PdfSignItem small;
  small.contentsOffset = p.sign.contentsOffset;
  // One byte less than the DER needs is the smallest shortage, so this tests the exact limit of
  // the length check.
  small.signLen = static_cast<int32_t>(p.der.size()) - 1;
  EXPECT_FALSE(writeSignedDocument(small, p.pdf, p.der, target));
  EXPECT_EQ(slurp(target), after);
}

TEST_F(PdfItemTest, ShadowAndCoverageAttacksAreNeverSigned) {
  for (const char* mode : {"not0", "gap_large", "short_end", "overlap", "two_contents"}) {
    SCOPED_TRACE(mode);
    Prepared p(mode);
    std::string target = containerWorkDir() + "/attack_" + mode + ".pdf";
    // The writer just places the digits and has to succeed for each of these layouts; turning them
    // down is the task of the verification.
    ASSERT_TRUE(writeSignedDocument(p.sign, p.pdf, p.der, target));
    Read r(target);
    // No item count is fixed: the conditions apply to each item the reader returns, however many
    // there are.
    for (size_t i = 0; i < r.verdicts.size(); ++i) {
      EXPECT_FALSE(r.verdicts[i].valid());
      EXPECT_FALSE(r.verdicts[i].isSignature && r.verdicts[i].coversRevision);
      EXPECT_FALSE(r.reader.items.getData(static_cast<int>(i))->subjectInfo.allSignaturesValid);
      // rfind with position 0 matches at the very start only. This rules out "signed" as well as
      // "signed, with unsigned additions", while "not signed" passes.
      EXPECT_NE(r.verdicts[i].text().rfind("signed", 0), 0u) << r.verdicts[i].text();
    }
  }
}

// The end of the signed revision as the file's own /ByteRange says it,
// read without the library: offset plus length of the second range.
std::vector<long> byteRangeEnds(const std::string& path) {
  std::string text = slurp(path);
  std::vector<long> ends;
  for (size_t at = text.find("/ByteRange"); at != std::string::npos; at = text.find("/ByteRange", at + 1)) {
    size_t open = text.find('[', at);
    long a = 0, b = 0, c = 0, d = 0;
    // An entry counts only if four numbers follow the bracket: [0 100 300 50] gives 350. The ends
    // come in file order, oldest revision first for files extended by appending.
    if (open != std::string::npos && std::sscanf(text.c_str() + open + 1, "%ld %ld %ld %ld", &a, &b, &c, &d) == 4)
      ends.push_back(c + d);
  }
  return ends;
}

// A PDF item names, verifies and exports itself as a PDF item: every
// revision of a file as "<base>_Revision_NN.pdf", byte for byte the first
// bytes of the file up to the end of that revision, and its verification
// the PDF input's answer whoever asks.
TEST_F(PdfItemTest, PdfItemsNameVerifyAndExportThemselvesAsPdf) {
  std::string dir = containerWorkDir() + "/revisions";
  mkdir(dir.c_str(), 0755);
  for (const char* name : {"signed1.pdf", "signed2.pdf"}) {
    SCOPED_TRACE(name);
    const std::string pdf = pdfItem(name);
    Read r(pdf);
    ASSERT_TRUE(r.ok);
    std::vector<long> ends = byteRangeEnds(pdf);
    // One item per /ByteRange is asserted here, which also keeps the reversed index into ends
    // below within bounds.
    ASSERT_EQ(static_cast<size_t>(r.reader.items.count()), ends.size());
    for (int i = 0; i < r.reader.items.count(); ++i) {
      QvtData* item = r.reader.items.getData(i);
      ASSERT_NE(item, nullptr);
      const int revision = pdfRevisionOf(*item)->revisionNumber;
      char expected[64];
      // The last four characters, ".pdf", are cut off: signed2.pdf with revision 1 gives
      // signed2_Revision_01.pdf.
      std::snprintf(expected, sizeof expected, "%s_Revision_%02d.pdf",
                    std::string(name).substr(0, std::string(name).size() - 4).c_str(), revision);
      const bool answer = item->verify();
      EXPECT_EQ(answer, r.verdicts[static_cast<size_t>(i)].valid());
      EXPECT_TRUE(answer);
      EXPECT_EQ(item->signedItemFilename, expected);
      EXPECT_EQ(item->subjectInfo.verifyFilename.toString(), expected);
      std::string out;
      ASSERT_TRUE(item->xportSignObject(dir, out)) << traceGetError();
      EXPECT_EQ(out, dir + "/" + expected);
      // The newest revision stands first in the list, its /ByteRange last in the file.
      const long end = ends[ends.size() - 1 - static_cast<size_t>(i)];
      // The shell reports the status of the last command in the pipe, cmp, which also fails when
      // one side is shorter than the other.
      EXPECT_EQ(run("head -c " + std::to_string(end) + " '" + pdf + "' | cmp -s - '" + out + "'"), 0) << out;
      std::string copied = "untouched";
      // For a PDF item the copy succeeds without producing a file and clears the path, so the old
      // value must be gone.
      EXPECT_TRUE(item->copySignObject(dir, copied));
      EXPECT_TRUE(copied.empty());
    }
  }
  // A signature whose byte ranges do not cover its revision fails for every
  // caller of the item verification, as for the PDF input.
  Prepared p("gap_large");
  std::string target = containerWorkDir() + "/verify_gap_large.pdf";
  ASSERT_TRUE(writeSignedDocument(p.sign, p.pdf, p.der, target));
  Read attack(target);
  int signatures = 0;
  for (int i = 0; i < attack.reader.items.count(); ++i) {
    QvtData* item = attack.reader.items.getData(i);
    if (!pdfRevisionOf(*item)->isSignature) continue;
    ++signatures;
    EXPECT_FALSE(item->verify());
    EXPECT_FALSE(item->subjectInfo.allSignaturesValid);
  }
  // Makes sure the loop really met the signature; with no signature item its checks would have
  // been skipped unnoticed.
  EXPECT_EQ(signatures, 1);
  // Items of other files keep their own names and export.
  QvtReadIO reader(nullptr, nullptr);
  ASSERT_TRUE(readThrough(reader, containerFixture("sha256.p7m")));
  QvtData* plain = reader.items.getData(0);
  ASSERT_NE(plain, nullptr);
  plain->verify();
  std::string out;
  ASSERT_TRUE(plain->xportSignObject(dir, out));
  EXPECT_EQ(out.substr(out.size() - 4), plain->isPk7 ? ".pk7" : ".p7m");
}

TEST_F(PdfItemTest, SignedObjectExportAndCopy) {
  TRACE_SCOPE("PdfItemTest");
  std::string dir = containerWorkDir() + "/pk7export";
  mkdir(dir.c_str(), 0755);
  QvtReadIO reader(nullptr, nullptr);
  ASSERT_TRUE(readThrough(reader, containerFixture("sha256.p7m")));
  QvtData* item = reader.items.getData(0);
  ASSERT_NE(item, nullptr);
  // Puts a path in front of the item's name. The export has to drop it and write directly into
  // dir.
  item->signedItemFilename = "../up/" + item->signedItemFilename;
  std::string out;
  ASSERT_TRUE(xportSignObject(*item, dir, out));
  EXPECT_EQ(out.rfind(dir + "/", 0), 0u);
  EXPECT_EQ(out.find("/up/"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), item->isPk7 ? ".pk7" : ".p7m");
  // -noverify leaves out the signer's certificate chain, while signature and digest are still
  // checked. -binary keeps the content free of line-end conversion, so it can be compared byte for
  // byte.
  EXPECT_EQ(run("openssl cms -verify -noverify -binary -inform DER -in '" + out + "' -out '" + out + ".content' 2>/dev/null"), 0);
  EXPECT_EQ(readFixtureFile(out + ".content"), item->dataBytes);
  // Unlike the export, the copy writes the bare content without the signature, and out now names
  // that file.
  ASSERT_TRUE(copySignObject(*item, dir, out));
  EXPECT_EQ(readFixtureFile(out), item->dataBytes);
  // An item of a print shell copies nothing.
  item->setShellNumber(0);
  std::string untouched = "kept";
  EXPECT_TRUE(copySignObject(*item, dir, untouched));
  EXPECT_EQ(untouched, "kept");
  // Unsigned data is not exported.
  QvtData unsignedItem;
  // The item gets a name, so the refusal below comes from the lack of a signature and not from an
  // empty file name.
  unsignedItem.signedItemFilename = "plain.txt";
  EXPECT_FALSE(xportSignObject(unsignedItem, dir, out));
  EXPECT_TRUE(out.empty());
  EXPECT_NE(std::string(traceGetError()).find("couldn't export unsigned data"), std::string::npos);
}

TEST_F(PdfItemTest, PdfErrorTexts) {
  TRACE_SCOPE("PdfItemTest");
  UniString text;
  // The recorded error outlives a single call. It is cleared first so that one left from earlier
  // work can't supply a text, and again at the end for the tests that follow.
  traceClearErrorInfo();
  EXPECT_FALSE(pdfErrorToText(nullptr, text));
  PdfXRefError::raise(false, 9);
  ASSERT_TRUE(pdfErrorToText(nullptr, text));
  EXPECT_EQ(text.toString(), UniString(getVxbMsgText(PDFERROR_TABLE)).toString());
  // The earlier error is not cleared in between, so this also shows that the newest one decides
  // the text.
  PdfContentsError::raise(false, PdfContentsError::CantInterpretContentsString);
  ASSERT_TRUE(pdfErrorToText(nullptr, text));
  EXPECT_EQ(text.toString(), UniString(getVxbMsgText(PDFERROR_SIGNATURE_CANTINTERPRETCONTENTSTRING)).toString());
  traceClearErrorInfo();
}

}  // namespace
