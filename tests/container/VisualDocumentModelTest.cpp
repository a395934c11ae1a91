// The page model of a printed document: making it, registering pages,
// finding item pages in one scanned file (reading codes on demand inside
// the narrowed range) or in separate files, turned pages, and the errors.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrintedPackets.h"
#include "container/PrntShellVisualDM.h"
#include "container/SecureReader.h"
#include "core/ErrorInfo.h"
#include "core/FileTestSupport.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/M01TestRenderer.h"

namespace {

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

PrntShellVisualDM::Error* lastShellError() { return ErrorManager::find<PrntShellVisualDM::Error>(); }

std::string errorText() { return traceGetError(); }

void clearErrors() { traceClearErrorInfo(); }

constexpr int kPageWidth = 400;
constexpr int kPageHeight = 400;

// Page data of a document of `pages` printed pages (any `needed` rebuild it).
std::vector<ByteVec> documentPages(uint32_t docID, int needed, int pages) {
  ByteVec document(static_cast<size_t>(40 * needed));
  for (size_t i = 0; i < document.size(); ++i) document[i] = static_cast<uchar>(i * 7 + docID);
  return printedtest::printoutPages(document, docID, needed, pages);
}

// A white page with the code of the page data, or without a code.
MatrixImage codePage(const ByteVec& data) {
  m01test::RenderedCode code;
  m01test::RenderParams params;
  EXPECT_TRUE(m01test::renderM01(data, params, code));
  return m01test::codeOnPage(code, kPageWidth, kPageHeight, 40, 40);
}

MatrixImage blankPage() { return m01test::greyPage(kPageWidth, kPageHeight); }

// A multi-page TIFF of the pages, in order.
std::string tiffOf(const ScratchDir& dir, const std::string& name, const std::vector<MatrixImage>& pages) {
  std::string list;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string pgm = dir / (name + std::to_string(i) + ".pgm");
    std::string tif = dir / (name + std::to_string(i) + ".tif");
    EXPECT_TRUE(m01test::writePgm(pages[i], pgm));
    EXPECT_EQ(std::system(("pnmtotiff '" + pgm + "' > '" + tif + "' 2>/dev/null").c_str()), 0);
    list += " '" + tif + "'";
  }
  std::string out = dir / (name + ".tif");
  EXPECT_EQ(std::system(("tiffcp" + list + " '" + out + "'").c_str()), 0);
  return out;
}

M01TupelInfo tuple(int32_t itemID, int32_t card, int32_t nr) {
  M01TupelInfo t;
  t.itemID = itemID;
  t.m01Card = card;
  t.m01Nr = nr;
  return t;
}

TEST(VisualDocumentModelTest, MakesAModelForOneFileOrForSeparateFiles) {
  TraceCapture trace("PrntShellVisualDM::makeVDM");
  TRACE_SCOPE("test");
  struct Case {
    int32_t card, pageCount;
    bool single;
    int32_t size;
    const char* line;
  } cases[] = {
      {6, 8, true, 8, "Made single-file-vdm, shell-size=8"},
      {6, 6, true, 6, "Made single-file-vdm, shell-size=6"},
      {6, 5, false, 6, "Made multi-file-vdm, item-size=6"},
      {1, 1, false, 1, "Made multi-file-vdm, item-size=1"},
      {3, 1, false, 3, "Made multi-file-vdm, item-size=3"},
  };
  for (const Case& c : cases) {
    RefPtr<PrntShellVisualDM> model;
    ASSERT_TRUE(PrntShellVisualDM::makeVDM(model, tuple(77, c.card, 0), c.pageCount));
    EXPECT_EQ(dynamic_cast<SingleImageFileVDM*>(model.get()) != nullptr, c.single) << c.card << "/" << c.pageCount;
    EXPECT_EQ(model->size, c.size);
    EXPECT_EQ(model->itemID, 77);
    EXPECT_EQ(model->sizeOfItem, -1);
    EXPECT_EQ(model->entryCount(), c.single ? c.pageCount : c.card);
    EXPECT_NE(trace.text().find(c.line), std::string::npos) << c.line;
  }
  // Counts from a page header or a file are checked before tables are made.
  for (auto [card, count] : {std::pair{0, 5}, {-3, 5}, {PrntShellVisualDM::kMaxPages + 1, 5}, {3, 0},
                             {3, PrntShellVisualDM::kMaxPages + 1}}) {
    RefPtr<PrntShellVisualDM> model;
    EXPECT_FALSE(PrntShellVisualDM::makeVDM(model, tuple(1, card, 0), count)) << card << "/" << count;
    EXPECT_EQ(model.get(), nullptr);
  }
}

TEST(VisualDocumentModelTest, SingleFileRegistrationChecksItsRanges) {
  TRACE_SCOPE("test");
  SingleImageFileVDM model(6, 10);
  M01ReadInfo at;
  struct Case {
    ShellPage page;
    int32_t m01Nr;
    bool ok;
    const char* error;
  } cases[] = {
      {{"scan.tif", "tif", 3}, 2, true, ""},
      {{"scan.tif", "tif", 12}, 1, false, "shell-page-nr(12) out of range(1-10)"},
      {{"scan.tif", "tif", 0}, 1, false, "shell-page-nr(0) out of range(1-10)"},
      {{"scan.tif", "tif", 4}, 6, false, "m01Nr(6) out of range(0-5)"},
      {{"scan.tif", "tif", 4}, -1, false, "m01Nr(-1) out of range(0-5)"},
      {{"other.tif", "tif", 4}, 1, false, "Inconsistent image-files old(scan.tif,tif), new(other.tif,tif)"},
      {{"scan.tif", "bmp", 4}, 1, false, "Inconsistent image-files old(scan.tif,tif), new(scan.tif,bmp)"},
      {{"scan.tif", "tif", 10}, 5, true, ""},
  };
  for (const Case& c : cases) {
    traceClearError();
    EXPECT_EQ(model.registerM01(c.page, at, c.m01Nr), c.ok) << c.page.toString();
    if (!c.ok) {
      EXPECT_NE(errorText().find(c.error), std::string::npos) << errorText();
    }
  }
  EXPECT_EQ(model.shellPages[2].state, PrntShellVisualDM::kItemPage);
  EXPECT_EQ(model.shellPages[2].m01Nr, 2);
  EXPECT_EQ(model.m01Table[2].shellPage, 3);
  EXPECT_EQ(model.shellPages[9].m01Nr, 5);
  EXPECT_EQ(model.shellPages[3].state, PrntShellVisualDM::kNotRead);
}

TEST(VisualDocumentModelTest, SeparateFilesGiveTheirRegisteredPages) {
  TraceCapture trace("MultipleImageFileVDM::getItemPage");
  TRACE_SCOPE("test");
  MultipleImageFileVDM model(3);
  ShellPage page;
  M01ReadInfo at;
  int32_t status = -1;
  // sizeOfItem not set: every page is out of range.
  traceClearError();
  EXPECT_FALSE(model.getItemPage(0, false, page, at, status, false));
  EXPECT_NE(errorText().find("PageNr(0) out of range(0--2)"), std::string::npos) << errorText();

  M01ReadInfo turned;
  turned.rotation = 90;
  EXPECT_TRUE(model.registerM01(ShellPage{"p2.pgm", "pgm", 1}, turned, 1));
  traceClearError();
  EXPECT_FALSE(model.registerM01(ShellPage{"p4.pgm", "pgm", 1}, at, 3));
  EXPECT_NE(errorText().find("m01Nr(3) out of range(0-2)"), std::string::npos) << errorText();

  model.sizeOfItem = 3;
  ASSERT_TRUE(model.getItemPage(1, false, page, at, status, false));
  EXPECT_EQ(page.toString(), "p2.pgm,pgm,1");
  EXPECT_EQ(at.rotation, 90);
  EXPECT_EQ(status, 0);
  EXPECT_NE(trace.text().find("img=(p2.pgm,pgm,1)"), std::string::npos);

  clearErrors();
  EXPECT_FALSE(model.getItemPage(0, false, page, at, status, false));
  ASSERT_NE(lastShellError(), nullptr);
  EXPECT_EQ(lastShellError()->code, PrntShellVisualDM::Error::kNotAtHand);
  EXPECT_EQ(lastShellError()->values[0], 0);

  // More item pages than printed pages: the table is never read past its end.
  model.sizeOfItem = 5;
  clearErrors();
  EXPECT_FALSE(model.getItemPage(4, false, page, at, status, false));
  ASSERT_NE(lastShellError(), nullptr);
  EXPECT_EQ(lastShellError()->code, PrntShellVisualDM::Error::kNotAtHand);
}

TEST(VisualDocumentModelTest, SingleFileRangesFollowTheShellOrder) {
  TraceCapture trace("SingleImageFileVDM::getItemPage");
  TRACE_SCOPE("test");
  ShellPage page;
  M01ReadInfo at;
  int32_t status = -1;
  {
    SingleImageFileVDM model(6, 8);
    traceClearError();
    EXPECT_FALSE(model.getItemPage(0, true, page, at, status, false));
    EXPECT_NE(errorText().find("sizeOfItem not set"), std::string::npos);
    model.sizeOfItem = 6;
    traceClearError();
    EXPECT_FALSE(model.getItemPage(6, true, page, at, status, false));
    EXPECT_NE(errorText().find("item-page(6) out of range(0-5)"), std::string::npos) << errorText();

    // Nothing read yet and in a hurry: the caller gets code 1 instead of a reading.
    clearErrors();
    EXPECT_FALSE(model.getItemPage(0, true, page, at, status, false));
    EXPECT_NE(trace.text().find("lookup shell-range[0-3)"), std::string::npos) << trace.text();
    ASSERT_NE(lastShellError(), nullptr);
    EXPECT_EQ(lastShellError()->code, PrntShellVisualDM::Error::kNotAtHand);
    EXPECT_EQ(lastShellError()->values[0], 1);
    EXPECT_FALSE(model.getItemPage(5, true, page, at, status, false));
    EXPECT_NE(trace.text().find("lookup shell-range[5-8)"), std::string::npos) << trace.text();
  }
  {
    // Shell page 6 holds item page 3: item page 4 lies at shell page 7 or later.
    SingleImageFileVDM model(6, 10);
    model.sizeOfItem = 6;
    ASSERT_TRUE(model.registerM01(ShellPage{"scan.tif", "tif", 6}, at, 3));
    EXPECT_FALSE(model.getItemPage(4, true, page, at, status, false));
    std::string lines = trace.text();
    EXPECT_NE(lines.find("lookup shell-range[4-9)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("narrowed ll to 6"), std::string::npos) << lines;
    // And item page 2 at shell page 5 or earlier.
    EXPECT_FALSE(model.getItemPage(2, true, page, at, status, false));
    EXPECT_NE(trace.text().find("narrowed ub to 5"), std::string::npos) << trace.text();
  }
  {
    // Every page in the range known and none the one asked for: code 3;
    // pages whose number is past the item become other pages.
    SingleImageFileVDM model(6, 3);
    model.sizeOfItem = 2;
    ASSERT_TRUE(model.registerM01(ShellPage{"scan.tif", "tif", 1}, at, 4));
    ASSERT_TRUE(model.registerM01(ShellPage{"scan.tif", "tif", 2}, at, 5));
    ASSERT_TRUE(model.registerM01(ShellPage{"scan.tif", "tif", 3}, at, 3));
    clearErrors();
    EXPECT_FALSE(model.getItemPage(0, true, page, at, status, false));
    ASSERT_NE(lastShellError(), nullptr);
    EXPECT_EQ(lastShellError()->code, PrntShellVisualDM::Error::kNotInRange);
    for (const auto& e : model.shellPages) EXPECT_EQ(e.state, PrntShellVisualDM::kOtherPage);
  }
}

TEST(VisualDocumentModelTest, SingleFileReadsCodesOnlyInsideTheNarrowedRange) {
  ScratchDir dir;
  std::vector<ByteVec> pages = documentPages(4711, 4, 6);
  ASSERT_EQ(pages.size(), 6u);
  // Shell: blank, 0, 1, 2, blank, 3, blank, blank, 4, 5.
  std::vector<MatrixImage> shell = {blankPage(),        codePage(pages[0]), codePage(pages[1]), codePage(pages[2]),
                                    blankPage(),        codePage(pages[3]), blankPage(),        blankPage(),
                                    codePage(pages[4]), codePage(pages[5])};
  std::string scan = tiffOf(dir, "shell", shell);

  TraceCapture trace("SingleImageFileVDM::getItemPage");
  TRACE_SCOPE("test");
  RefPtr<PrntShellVisualDM> model;
  ASSERT_TRUE(PrntShellVisualDM::makeVDM(model, tuple(4711, 6, 3), 10));
  model->sizeOfItem = 6;
  M01ReadInfo at;
  ASSERT_TRUE(model->registerM01(ShellPage{scan, "tif", 6}, at, 3));

  ShellPage page;
  int32_t status = -1;
  ASSERT_TRUE(model->getItemPage(4, false, page, at, status, false)) << errorText();
  EXPECT_EQ(page.page, 9);
  EXPECT_EQ(page.file, scan);
  EXPECT_EQ(status, 0);
  std::string lines = trace.text();
  EXPECT_NE(lines.find("narrowed ll to 6"), std::string::npos) << lines;
  EXPECT_EQ(countOf(lines, "Search m01trix at shell-page"), 3u) << lines;
  for (int p : {7, 8, 9}) EXPECT_NE(lines.find("Search m01trix at shell-page " + std::to_string(p)), std::string::npos) << p;
  auto* single = dynamic_cast<SingleImageFileVDM*>(model.get());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->shellPages[6].state, PrntShellVisualDM::kNoCode);
  EXPECT_EQ(single->shellPages[8].state, PrntShellVisualDM::kItemPage);
  EXPECT_EQ(single->m01Table[4].shellPage, 9);

  // Asked again, the page is known: no further reading.
  size_t before = countOf(trace.text(), "Search m01trix");
  ASSERT_TRUE(model->getItemPage(4, true, page, at, status, false));
  EXPECT_EQ(countOf(trace.text(), "Search m01trix"), before);

  // Item page 0 lies among shell pages 1 to 5; page 1 has no code.
  ASSERT_TRUE(model->getItemPage(0, false, page, at, status, false)) << errorText();
  EXPECT_EQ(page.page, 2);
}

TEST(VisualDocumentModelTest, SingleFileReportsPagesWithoutCodesAndOtherDocuments) {
  ScratchDir dir;
  std::vector<ByteVec> ours = documentPages(100, 1, 2);
  std::vector<ByteVec> theirs = documentPages(200, 1, 2);
  std::string scan = tiffOf(dir, "mixed", {codePage(ours[0]), blankPage(), blankPage()});
  std::string foreign = tiffOf(dir, "foreign", {codePage(ours[0]), codePage(theirs[1]), blankPage()});
  TRACE_SCOPE("test");
  M01ReadInfo at;
  ShellPage page;
  int32_t status = -1;
  {
    SingleImageFileVDM model(2, 3);
    model.itemID = 100;
    model.sizeOfItem = 2;
    ASSERT_TRUE(model.registerM01(ShellPage{scan, "tif", 1}, at, 0));
    clearErrors();
    EXPECT_FALSE(model.getItemPage(1, false, page, at, status, false));
    ASSERT_NE(lastShellError(), nullptr);
    EXPECT_EQ(lastShellError()->code, PrntShellVisualDM::Error::kUnreadable);
    EXPECT_EQ(lastShellError()->values[0], 1);
    EXPECT_EQ(lastShellError()->values[1], 2);
  }
  {
    SingleImageFileVDM model(2, 3);
    model.itemID = 100;
    model.sizeOfItem = 2;
    ASSERT_TRUE(model.registerM01(ShellPage{foreign, "tif", 1}, at, 0));
    traceClearError();
    EXPECT_FALSE(model.getItemPage(1, false, page, at, status, false));
    EXPECT_NE(errorText().find("shell-page 2 doesn't belong to item"), std::string::npos) << errorText();
  }
}

TEST(VisualDocumentModelTest, LocatesCodesOfPages) {
  ScratchDir dir;
  std::vector<ByteVec> pages = documentPages(300, 2, 3);
  std::string withCode = dir / "code.pgm";
  std::string blank = dir / "blank.pgm";
  ASSERT_TRUE(m01test::writePgm(codePage(pages[2]), withCode));
  ASSERT_TRUE(m01test::writePgm(blankPage(), blank));
  TRACE_SCOPE("test");
  M01ReadInfo at;
  M01TupelInfo t;
  int32_t status = -1;
  ASSERT_TRUE(PrntShellVisualDM::locateM01(ShellPage{withCode, "pgm", 1}, at, t, status, false)) << errorText();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t.itemID, 300);
  EXPECT_EQ(t.m01Card, 3);
  EXPECT_EQ(t.m01Nr, 2);
  ASSERT_TRUE(PrntShellVisualDM::locateM01(ShellPage{blank, "pgm", 1}, at, t, status, false)) << errorText();
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(PrntShellVisualDM::locateM01(ShellPage{dir / "missing.pgm", "pgm", 1}, at, t, status, false));
}

TEST(VisualDocumentModelTest, PageDataRegistrationRefusesOtherDocumentsAndTurnsPagesUpright) {
  ScratchDir dir;
  std::vector<ByteVec> ours = documentPages(500, 2, 3);
  std::vector<ByteVec> theirs = documentPages(501, 2, 3);
  MatrixImage marked = blankPage();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) marked.setPixel(x, y, 0);  // dark top-left corner
  std::string original = dir / "turned.pgm";
  ASSERT_TRUE(m01test::writePgm(marked, original));
  TRACE_SCOPE("test");

  std::string kept;
  std::string keptLater;
  {
    RefPtr<PrntShellVisualDM> model;
    ASSERT_TRUE(PrntShellVisualDM::makeVDM(model, tuple(500, 3, 0), 1));
    auto* multi = dynamic_cast<MultipleImageFileVDM*>(model.get());
    ASSERT_NE(multi, nullptr);
    model->sizeOfItem = 3;

    clearErrors();
    M01ReadInfo at;
    EXPECT_FALSE(multi->registerM01(ShellPage{original, "pgm", 1}, at, theirs[0]));
    EXPECT_TRUE(PrntShellVisualDM::isOtherItemError());
    clearErrors();
    EXPECT_FALSE(PrntShellVisualDM::isOtherItemError());
    ByteVec notPageData(40, 0x11);
    EXPECT_FALSE(multi->registerM01(ShellPage{original, "pgm", 1}, at, notPageData));
    EXPECT_FALSE(PrntShellVisualDM::isOtherItemError());

    // Turned by 180 degrees: a temporary upright copy is registered.
    M01ReadInfo turned;
    turned.rotation = 180;
    ASSERT_TRUE(multi->registerM01(ShellPage{original, "pgm", 1}, turned, ours[1])) << errorText();
    ShellPage page;
    M01ReadInfo location;
    int32_t status = -1;
    ASSERT_TRUE(model->getItemPage(1, false, page, location, status, false));
    EXPECT_NE(page.file, original);
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(location.rotation, 0);
    kept = page.file;
    MatrixImage upright;
    ASSERT_TRUE(m01test::readPgm(kept, upright));
    EXPECT_EQ(m01test::greyAt(upright, kPageWidth - 1, kPageHeight - 1), 0);
    EXPECT_EQ(m01test::greyAt(upright, 0, 0), 255);

    // A later page of a multi-page file is turned upright the same way.
    const std::string twoPages = tiffOf(dir, "two", {blankPage(), marked});
    ASSERT_TRUE(multi->registerM01(ShellPage{twoPages, "tif", 2}, turned, ours[2])) << errorText();
    ASSERT_TRUE(model->getItemPage(2, false, page, location, status, false));
    EXPECT_NE(page.file, twoPages);
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(location.rotation, 0);
    keptLater = page.file;
    const std::string asPgm = dir / "later-upright.pgm";
    ASSERT_EQ(std::system(("tifftopnm '" + keptLater + "' > '" + asPgm + "' 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(m01test::readPgm(asPgm, upright));
    EXPECT_EQ(m01test::greyAt(upright, kPageWidth - 1, kPageHeight - 1), 0);
    EXPECT_EQ(m01test::greyAt(upright, 0, 0), 255);
    // A page the file does not have is refused.
    EXPECT_FALSE(multi->registerM01(ShellPage{twoPages, "tif", 3}, turned, ours[0]));
  }
  // The upright copies go with the model.
  EXPECT_FALSE(std::filesystem::exists(kept)) << kept;
  EXPECT_FALSE(std::filesystem::exists(keptLater)) << keptLater;
  EXPECT_TRUE(std::filesystem::exists(original));
}

TEST(VisualDocumentModelTest, APosterioriCompletionIsRefused) {
  TRACE_SCOPE("test");
  MultipleImageFileVDM model(2);
  model.itemID = 42;
  traceClearError();
  EXPECT_FALSE(model.addNthPage(ByteVec(10, 1)));
  EXPECT_NE(errorText().find("A posteriori completion not implemented for this shell(42)"), std::string::npos);
}

TEST(VisualDocumentModelTest, PrintedDocumentReaderBuildsThisModel) {
  TRACE_SCOPE("test");
  PrintedShellModelIfc* shell = printedShellModel();
  ASSERT_NE(shell, nullptr);
  RefPtr<RefCounted> model;
  ASSERT_TRUE(shell->makeModel(model, tuple(9, 2, 0), 1));
  auto* vdm = dynamic_cast<PrntShellVisualDM*>(model.get());
  ASSERT_NE(vdm, nullptr);
  M01ReadInfo at;
  EXPECT_TRUE(shell->registerPage(*model, "a.pgm", "pgm", 1, at, 1));
  EXPECT_FALSE(shell->registerPage(*model, "a.pgm", "pgm", 1, at, 2));
  shell->setFlag(*model, true);
  EXPECT_TRUE(shell->getFlag(*model));
  EXPECT_TRUE(vdm->flag);
  shell->setItemPageCount(*model, 2);
  EXPECT_EQ(vdm->sizeOfItem, 2);
}

}  // namespace
