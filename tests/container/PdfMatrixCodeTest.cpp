// A PDF the product made as a printable shell: its pages carry the M01
// codes of the signed letter, and reading the PDF gives the letter back
// beside (or instead of) the PDF item. Pages printed across, one image per
// page, another producer, a broken image and a cancel on the way.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/PdfSignatureItem.h"
#include "container/PdfShellFixtures.h"
#include "container/PrintedFixtures.h"
#include "container/PrntShellVisualDM.h"
#include "container/QvtPdfInput.h"
#include "container/QvtReadIO.h"
#include "container/SecureReader.h"
#include "core/Exceptions.h"
#include "core/FileIO.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "matrixcode/PageBitmapFiles.h"
#include "pdf/PdfPageImages.h"
#include "support/FixtureDir.h"
#include "support/TraceOptionsGuard.h"

namespace {

using printedtest::printedFixture;
using printedtest::printedFixtureDir;
using printedtest::shell;

ByteVec letterText() {
  ByteVec bytes;
  EXPECT_TRUE(readFile(bytes, printedFixture("letter.txt")));
  return bytes;
}

// A directory of this test for the page bitmaps of one reader.
std::string bitmapDir(const std::string& name) {
  const std::string dir = std::string(QV_BINARY_DIR) + "/fixtures/pdfcodework." + std::to_string(getpid()) + "-" + name;
  mkdir((std::string(QV_BINARY_DIR) + "/fixtures").c_str(), 0755);
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Width and height of a BMP file, from its header.
bool bmpSize(const std::string& path, int& width, int& height) {
  ByteVec bytes;
  if (!readFile(bytes, path) || bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  auto le32 = [&](size_t at) {
    return static_cast<int>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  width = le32(18);
  height = le32(22);
  return true;
}

// The item holds the signed letter, read from the codes and verified.
void expectLetter(QvtData* item) {
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->dataBytes, letterText());
  EXPECT_TRUE(item->getWasInMatcode());
  EXPECT_FALSE(item->isPDF());
  EXPECT_EQ(item->getCertItemCount(), 1);
  EXPECT_TRUE(item->verify());
  EXPECT_TRUE(item->subjectInfo.allSignaturesVerified);
  // The page images were temporary files of the read: no model of them,
  // no paths to them.
  auto* paged = dynamic_cast<QvtPagedData*>(item);
  ASSERT_NE(paged, nullptr);
  EXPECT_TRUE(paged->pages.vdm.isNull());
  for (int32_t p = 0; p < paged->pages.count(); ++p) EXPECT_TRUE(paged->pages.getPage(p).scanPath.empty()) << p;
}

class PdfMatrixCodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    printedFixtureDir();
    QvtPdfInput::install();
    // The model of printouts is linked, so the codes' pages get one.
    static auto* volatile makeModel = &PrntShellVisualDM::makeVDM;
    (void)makeModel;
  }
  void SetUp() override { ASSERT_NE(printedShellModel(), nullptr); }
};

TEST_F(PdfMatrixCodeTest, PrintableShellGivesTheSignedLetterBack) {
  TRACE_SCOPE("test");
  ASSERT_FALSE(letterText().empty());
  struct Case {
    const char* what;
    bool keepFlag;
    const char* traceKeyword;
  };
  const Case cases[] = {
      {"shell discarded", false, nullptr},
      {"shell kept by the reader's flag", true, nullptr},
      {"shell kept by the trace keyword", false, "keep-printable-shell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TraceOptionsGuard> trace;
    if (c.traceKeyword != nullptr) trace = std::make_unique<TraceOptionsGuard>(c.traceKeyword);
    QvtReadIO reader(nullptr, nullptr);
    reader.keepPrintableShell = c.keepFlag;
    reader.setFileName(shell("shell.pdf"));
    ASSERT_TRUE(reader.read()) << traceGetError();
    EXPECT_TRUE(reader.docCompl.isNull());
    EXPECT_FALSE(reader.incomplete);
    const bool kept = c.keepFlag || c.traceKeyword != nullptr;
    if (!kept) {
      // Only the decoded letter: as the one new item it has no shell
      // number, is not read-only and stays marked modified.
      ASSERT_EQ(reader.items.count(), 1);
      QvtData* letter = reader.items.getData(0);
      expectLetter(letter);
      EXPECT_EQ(letter->getShellNumber(), -1);
      EXPECT_FALSE(letter->isReadOnly());
      EXPECT_TRUE(letter->bIsModified);
      continue;
    }
    ASSERT_EQ(reader.items.count(), 2);
    QvtData* pdf = reader.items.getData(0);
    ASSERT_NE(pdf, nullptr);
    EXPECT_TRUE(pdf->isPDF());
    PdfRevisionSignItem* sign = pdfRevisionOf(*pdf);
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->signatureNumber, 0);
    EXPECT_EQ(sign->revisionNumber, 1);
    EXPECT_EQ(pdf->getShellNumber(), 1);
    EXPECT_FALSE(pdf->isReadOnly());
    QvtData* letter = reader.items.getData(1);
    expectLetter(letter);
    EXPECT_EQ(letter->getShellNumber(), 0);
    EXPECT_TRUE(letter->isReadOnly());
    // The first decoded item of a kept shell is not modified.
    EXPECT_FALSE(letter->bIsModified);
  }
}

TEST_F(PdfMatrixCodeTest, PageBitmapsAreTurnedOnceOnFailureAndRemovedWithTheReader) {
  TRACE_SCOPE("test");
  struct Case {
    const char* file;
    bool across;  // the code pages printed across
  };
  for (const Case& c : {Case{"shell.pdf", false}, Case{"shell-turned.pdf", true}}) {
    SCOPED_TRACE(c.file);
    const std::string dir = bitmapDir(c.across ? "turned" : "upright");
    {
      QvtReadIO reader(nullptr, nullptr);
      reader.setPrefix(UniString((dir + "/r").c_str()));
      QvtDataList list;
      ASSERT_TRUE(QvtPdfInput::parsePdfItemString(reader, shell(c.file), "", list, 0, false)) << traceGetError();
      ASSERT_EQ(list.count(), 2);
      EXPECT_TRUE(list.getData(0)->isPDF());
      expectLetter(list.getData(1));
      // Two images per page, in page order, in the reader's directory; the
      // code is the second of each page.
      std::vector<std::string> bitmaps;
      for (int i = 0; i < reader.files().size(); ++i) {
        const std::string name = reader.files().get(i).toString();
        if (name.rfind(dir + "/t" + std::to_string(getpid()) + "_", 0) == 0) bitmaps.push_back(name);
      }
      ASSERT_EQ(bitmaps.size(), 6u);
      int w = 0;
      int h = 0;
      // Page 1 is accepted but does not complete the letter: its bitmap is
      // turned a quarter to the left and read once more. Page 2 completes
      // the letter, page 3 is never opened: both stay as written.
      ASSERT_TRUE(bmpSize(bitmaps[1], w, h));
      EXPECT_EQ(w > h, !c.across) << w << "x" << h;
      for (size_t k : {3u, 5u}) {
        ASSERT_TRUE(bmpSize(bitmaps[k], w, h));
        EXPECT_EQ(w > h, c.across) << k << ": " << w << "x" << h;
      }
      ASSERT_TRUE(bmpSize(bitmaps[0], w, h));
      EXPECT_EQ(w, 560);
      EXPECT_EQ(h, 80);
    }
    EXPECT_TRUE(filesIn(dir).empty()) << filesIn(dir).front();
    rmdir(dir.c_str());
  }
}

TEST_F(PdfMatrixCodeTest, OneImagePerPageOrAnotherProducerGivesNoCodes) {
  TRACE_SCOPE("test");
  for (const char* name : {"shell-single.pdf", "shell-foreign.pdf"}) {
    SCOPED_TRACE(name);
    const std::string dir = bitmapDir(name);
    {
      QvtReadIO reader(nullptr, nullptr);
      reader.setPrefix(UniString((dir + "/r").c_str()));
      reader.setFileName(shell(name));
      ASSERT_TRUE(reader.read()) << traceGetError();
      // The unsigned PDF alone, also with the shell discarded.
      ASSERT_EQ(reader.items.count(), 1);
      QvtData* pdf = reader.items.getData(0);
      EXPECT_TRUE(pdf->isPDF());
      EXPECT_FALSE(pdf->getWasInMatcode());
      EXPECT_EQ(pdf->getShellNumber(), 0);
      EXPECT_FALSE(pdf->isReadOnly());
      EXPECT_TRUE(reader.docCompl.isNull());
    }
    EXPECT_TRUE(filesIn(dir).empty());
    rmdir(dir.c_str());
  }
}

TEST_F(PdfMatrixCodeTest, TooFewCodePagesLeaveNoCollectionBehind) {
  TRACE_SCOPE("test");
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(shell("shell-page1.pdf"));
  ASSERT_TRUE(reader.read()) << traceGetError();
  ASSERT_EQ(reader.items.count(), 1);
  EXPECT_TRUE(reader.items.getData(0)->isPDF());
  // The page collected from the PDF ends with its read: the next PDF is
  // read by the same reader.
  EXPECT_TRUE(reader.docCompl.isNull());
  reader.setFileName(shell("shell.pdf"));
  ASSERT_TRUE(reader.read()) << traceGetError();
  ASSERT_EQ(reader.items.count(), 2);
  expectLetter(reader.items.getData(1));
}

TEST_F(PdfMatrixCodeTest, SignedShellGivesItsSignatureAndTheLetter) {
  TRACE_SCOPE("test");
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(shell("shell-signed.pdf"));
  ASSERT_TRUE(reader.read()) << traceGetError();
  // With signatures nothing is discarded: the signature's revision, then
  // the letter.
  ASSERT_EQ(reader.items.count(), 2);
  auto* signature = dynamic_cast<QvtExtendedData*>(reader.items.getData(0));
  ASSERT_NE(signature, nullptr);
  PdfRevisionSignItem* sign = pdfRevisionOf(*signature);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->signatureNumber, 1);
  EXPECT_EQ(sign->revisionNumber, 1);
  PdfSignatureVerdict verdict;
  verifyPdfItem(*signature, verdict);
  EXPECT_TRUE(verdict.digestOk) << verdict.error;
  EXPECT_TRUE(verdict.signerValid);
  EXPECT_TRUE(verdict.documentFullySigned);
  EXPECT_EQ(signature->getShellNumber(), 1);
  EXPECT_FALSE(signature->isReadOnly());
  QvtData* letter = reader.items.getData(1);
  expectLetter(letter);
  EXPECT_EQ(letter->getShellNumber(), 0);
  EXPECT_TRUE(letter->isReadOnly());
  EXPECT_FALSE(letter->bIsModified);
}

TEST_F(PdfMatrixCodeTest, FailedPageImagesKeepThePdfItem) {
  TRACE_SCOPE("test");
  const std::string dir = bitmapDir("broken");
  {
    // The extraction itself fails at page 2's broken image.
    int bmpCount = 0;
    int pageCount = 0;
    int own = 0;
    std::unique_ptr<FileNameArray> paths;
    char producer[1024] = "Haldrex/Quorvant";
    EXPECT_EQ(pdf2Bmps(shell("shell-broken.pdf"), bmpCount, paths, pageCount, own, producer, sizeof producer, dir,
                       nullptr),
              -1);
    for (size_t i = 0; paths && i < paths->size(); ++i)
      if (!paths->get(i).empty()) unlink(paths->get(i).c_str());
  }
  {
    QvtReadIO reader(nullptr, nullptr);
    reader.setPrefix(UniString((dir + "/r").c_str()));
    reader.setFileName(shell("shell-broken.pdf"));
    ASSERT_TRUE(reader.read()) << traceGetError();
    ASSERT_EQ(reader.items.count(), 1);
    EXPECT_TRUE(reader.items.getData(0)->isPDF());
    EXPECT_FALSE(reader.items.getData(0)->getWasInMatcode());
    // Page 1's bitmaps were written before the failure.
    EXPECT_FALSE(filesIn(dir).empty());
  }
  // They go with the reader.
  EXPECT_TRUE(filesIn(dir).empty());
  rmdir(dir.c_str());
}

// Cancels at the first question after a report of the end of the range.
class CancelAfterFull : public ProgressHandler {
 public:
  bool shouldEscape() override { return armed; }
  void set(double fraction) override {
    values.push_back(fraction);
    if (fraction >= 1.0) armed = true;
  }
  bool armed = false;
  std::vector<double> values;
};

TEST_F(PdfMatrixCodeTest, CancelInThePageLoopLeavesTheRead) {
  TRACE_SCOPE("test");
  const std::string dir = bitmapDir("cancel");
  CancelAfterFull handler;
  ProgressInfo progress(nullptr, &handler, 0.0, 1.0);
  {
    QvtReadIO reader(&progress, nullptr);
    reader.setPrefix(UniString((dir + "/r").c_str()));
    QvtDataList list;
    EXPECT_THROW(QvtPdfInput::parsePdfItemString(reader, shell("shell.pdf"), "", list, 0, true), EscapeException);
    // The page images were written (their report reached the end of the
    // range); the cancel came before the first page was opened.
    ASSERT_FALSE(handler.values.empty());
    EXPECT_DOUBLE_EQ(handler.values.back(), 1.0);
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(reader.docCompl.isNull());
  }
  EXPECT_TRUE(filesIn(dir).empty());
  rmdir(dir.c_str());

  // Without a cancel the page loop reports in 0.2 .. 1.0 of the range.
  struct NeverCancel : ProgressHandler {
    bool shouldEscape() override { return false; }
    void set(double fraction) override { values.push_back(fraction); }
    std::vector<double> values;
  } never;
  ProgressInfo plain(nullptr, &never, 0.0, 1.0);
  QvtReadIO reader(&plain, nullptr);
  QvtDataList list;
  ASSERT_TRUE(QvtPdfInput::parsePdfItemString(reader, shell("shell.pdf"), "", list, 0, true));
  ASSERT_EQ(list.count(), 1);
  expectLetter(list.getData(0));
  // The letter is complete at page 2: the loop reported pages 1 and 2 of 3.
  auto reported = [&](double value) {
    for (double v : never.values)
      if (v > value - 1e-9 && v < value + 1e-9) return true;
    return false;
  };
  EXPECT_TRUE(reported(0.2 + 0.8 / 3));
  EXPECT_TRUE(reported(0.2 + 0.8 * 2 / 3));
}

}  // namespace
