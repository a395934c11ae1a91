// A printed signed document read back as a user scans it: from a
// multi-page TIFF (also faxed), from single pages in any order, from a page
// set with a page missing, from a DIC file and from a PCL print file the
// container comes back byte for byte and its signature verifies; pages of
// another document, repeated pages, damaged codes and hostile page headers
// never give a document.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/PrintedFixtures.h"
#include "container/PrintedPackets.h"
#include "container/QvtPrintedInput.h"
#include "container/QvtReadIO.h"
#include "container/SecureReader.h"
#include "core/FileIO.h"
#include "core/FileTestSupport.h"
#include "core/Trace.h"

namespace {

using printedtest::printedFixture;

ByteVec fixtureBytes(const std::string& name) {
  ByteVec bytes;
  EXPECT_TRUE(readFile(bytes, printedFixture(name))) << name;
  return bytes;
}

// The one item a reader holds is the signed letter, verified.
void expectLetter(QvtReadIO& reader, const std::string& what) {
  ASSERT_EQ(reader.items.count(), 1) << what;
  QvtData* item = reader.items.getData(0);
  ASSERT_NE(item, nullptr) << what;
  EXPECT_EQ(item->dataBytes, fixtureBytes("letter.txt")) << what;
  EXPECT_TRUE(item->getWasInMatcode()) << what;
  EXPECT_EQ(item->getCertItemCount(), 1) << what;
  EXPECT_TRUE(item->verify()) << what;
  EXPECT_TRUE(item->subjectInfo.allSignaturesVerified) << what;
  EXPECT_FALSE(reader.incomplete) << what;
  EXPECT_TRUE(reader.docCompl.isNull()) << what;
}

bool readFile(QvtReadIO& reader, const std::string& name) {
  reader.setFileName(printedFixture(name));
  return reader.read();
}

TEST(PrintedRead, WholeFilesGiveTheSignedContainerBack) {
  TRACE_SCOPE("test");
  const ByteVec container = fixtureBytes("letter.qvt");
  ASSERT_FALSE(container.empty());
  // The container bytes themselves, from the reader of whole files.
  for (const char* name : {"scans.tif", "scans-13.tif", "doc-g4.tif", "doc200smooth.tif", "fax70.tif"}) {
    SecureReader secure;
    ByteVec bytes;
    EXPECT_TRUE(secure.read(nullptr, printedFixture(name), "tif", true, bytes, true)) << name << traceGetError();
    EXPECT_EQ(secure.state, SecureReader::kComplete) << name;
    EXPECT_EQ(bytes, container) << name;
  }
  // Through the input reader: items, verified.
  for (const char* name : {"scans.tif", "scans-13.tif", "doc200smooth.tif", "doc.dic", "doc.pcl", "fax70.tif"}) {
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_TRUE(readFile(reader, name)) << name;
    expectLetter(reader, name);
  }
}

TEST(PrintedRead, PagesOneByOneInAnyOrder) {
  TRACE_SCOPE("test");
  const std::vector<std::vector<int>> orders = {{1, 2}, {2, 1}, {3, 1}, {2, 3}, {3, 2, 1}};
  for (const auto& order : orders) {
    QvtReadIO reader(nullptr, nullptr);
    std::string what;
    for (size_t i = 0; i < order.size(); ++i) {
      what += std::to_string(order[i]);
      const bool last = i + 1 == 2;
      const bool read = readFile(reader, "scan-" + std::to_string(order[i]) + ".pgm");
      if (i + 1 < 2) {
        // Accepted, but not yet a document.
        EXPECT_FALSE(read) << what;
        EXPECT_TRUE(reader.incomplete) << what;
        EXPECT_EQ(reader.items.count(), 0) << what;
      } else if (last) {
        EXPECT_TRUE(read) << what;
        expectLetter(reader, what);
      } else {
        // A page after the document was complete starts a new one.
        EXPECT_FALSE(read) << what;
        EXPECT_TRUE(reader.incomplete) << what;
        EXPECT_EQ(reader.items.count(), 1) << what;
      }
    }
  }
}

TEST(PrintedRead, TooFewPagesIsIncomplete) {
  TRACE_SCOPE("test");
  QvtReadIO reader(nullptr, nullptr);
  EXPECT_FALSE(readFile(reader, "scans-1.tif"));
  EXPECT_TRUE(reader.incomplete);
  EXPECT_EQ(reader.items.count(), 0);
  // The next file of the printout completes it.
  EXPECT_TRUE(readFile(reader, "scan-3.pgm"));
  expectLetter(reader, "scans-1.tif + scan-3.pgm");

  SecureReader secure;
  ByteVec bytes;
  EXPECT_FALSE(secure.read(nullptr, printedFixture("scans-1.tif"), "tif", true, bytes, true));
  EXPECT_EQ(secure.state, SecureReader::kIncomplete);
  EXPECT_NE(std::string(traceGetError()).find("IncompleteDocument, found(1)<needed(2), total=3"), std::string::npos);
  EXPECT_TRUE(bytes.empty());
}

// While pages are missing each page read tells which: the document id, the
// page count, the first page there and one digit per page (1 missing).
TEST(PrintedRead, IncompletePrintoutDescribesItsMissingPages) {
  TRACE_SCOPE("test");
  const ByteVec container = fixtureBytes("letter.qvt");
  ASSERT_FALSE(container.empty());
  constexpr uint32_t kSevenPagesId = 4712;
  const std::vector<ByteVec> pages = printedtest::printoutPages(container, kSevenPagesId, 6, 7);
  ASSERT_EQ(pages.size(), 7u);
  ScratchDir dir;
  struct Step {
    int page;
    const char* firstPage;
    const char* map;
  };
  // Pages 2 and 5 never come.
  const Step steps[] = {{7, "7", "1111110"}, {3, "3", "1101110"}, {1, "1", "0101110"},
                        {6, "1", "0101100"}, {4, "1", "0100100"}};
  QvtReadIO reader(nullptr, nullptr);
  for (const Step& s : steps) {
    const std::string name = dir / ("page-" + std::to_string(s.page) + ".pgm");
    ASSERT_TRUE(printedtest::writeCodePgm(pages[static_cast<size_t>(s.page) - 1], name)) << s.page;
    reader.setFileName(name);
    EXPECT_FALSE(reader.read()) << s.page;
    EXPECT_TRUE(reader.incomplete) << s.page;
    EXPECT_EQ(reader.items.count(), 0) << s.page;
    EXPECT_EQ(reader.complDocId, "4712") << s.page;
    EXPECT_EQ(reader.complPagesTotal, "7") << s.page;
    EXPECT_EQ(reader.complFirstPage, s.firstPage) << s.page;
    EXPECT_EQ(reader.complPageMap, s.map) << s.page;
  }
  // A file that is no page of a printout leaves no description behind.
  QvtReadIO other(nullptr, nullptr);
  other.setFileName(dir / "missing.pgm");
  EXPECT_FALSE(other.read());
  EXPECT_TRUE(other.complDocId.empty() && other.complPagesTotal.empty() && other.complFirstPage.empty() &&
              other.complPageMap.empty());
  // The printout read as one file with the same two pages missing.
  QvtReadIO whole(nullptr, nullptr);
  const std::string tif = dir / "five-of-seven.tif";
  std::string tiffs;
  for (int p : {1, 3, 4, 6, 7}) {
    const std::string one = dir / ("page-" + std::to_string(p) + ".tif");
    ASSERT_EQ(std::system(("pnmtotiff '" + dir / ("page-" + std::to_string(p) + ".pgm") + "' > '" + one +
                           "' 2>/dev/null").c_str()),
              0);
    tiffs += " '" + one + "'";
  }
  ASSERT_EQ(std::system(("tiffcp" + tiffs + " '" + tif + "'").c_str()), 0);
  whole.setFileName(tif);
  EXPECT_FALSE(whole.read());
  EXPECT_TRUE(whole.incomplete);
  EXPECT_EQ(whole.complDocId, "4712");
  EXPECT_EQ(whole.complPagesTotal, "7");
  EXPECT_EQ(whole.complFirstPage, "1");
  EXPECT_EQ(whole.complPageMap, "0100100");
}

TEST(PrintedRead, ForeignRepeatedAndDamagedPagesGiveNoDocument) {
  TRACE_SCOPE("test");
  {
    // The other document's page is a page of its own document, so the
    // cases below refuse it as foreign, not as an image without a code.
    QvtReadIO alone(nullptr, nullptr);
    EXPECT_FALSE(readFile(alone, "other300.pgm"));
    EXPECT_TRUE(alone.incomplete);
    EXPECT_EQ(alone.items.count(), 0);
    ASSERT_NE(QvtPrintedInput::completion(alone), nullptr);
    EXPECT_EQ(QvtPrintedInput::completion(alone)->storedCount(), 1);
  }
  {
    // A page of another document while the letter is collected: refused,
    // the letter's page kept.
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_FALSE(readFile(reader, "scan-1.pgm"));
    EXPECT_FALSE(readFile(reader, "other300.pgm"));
    EXPECT_TRUE(reader.incomplete);
    EXPECT_EQ(reader.items.count(), 0);
    EXPECT_TRUE(readFile(reader, "scan-3.pgm"));
    expectLetter(reader, "with a foreign page between");
  }
  {
    // The same page twice is one page.
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_FALSE(readFile(reader, "scan-2.pgm"));
    EXPECT_FALSE(readFile(reader, "scan-2.pgm"));
    EXPECT_TRUE(reader.incomplete);
    EXPECT_EQ(reader.items.count(), 0);
    ASSERT_NE(QvtPrintedInput::completion(reader), nullptr);
    EXPECT_EQ(QvtPrintedInput::completion(reader)->storedCount(), 1);
  }
  {
    // A code wiped out beyond repair: refused, and no plain file item
    // either; the collection keeps the pages read before. Where the wiping
    // took the code's marks as well (how much depends on the payload the
    // fixture's keys give), no code is seen: the page is an ordinary image,
    // and still never part of a document.
    bool codesSeen = true;
    for (const char* name : {"damaged-2.pgm", "wiped-2.pgm"}) {
      ByteBuffer payload;
      M01ReadInfo info;
      bool bilevel = false;
      bool retry = true;
      int32_t result = -1;
      EXPECT_FALSE(readMatrixCode(printedFixture(name).c_str(), "pgm", 1, payload, info, bilevel, retry, result,
                                  nullptr));
      QvtReadIO alone(nullptr, nullptr);
      if (result == kM01NotFound) {
        codesSeen = false;
        EXPECT_TRUE(readFile(alone, name)) << name;
        EXPECT_EQ(alone.items.count(), 1) << name;
        EXPECT_FALSE(alone.incomplete) << name;
        continue;
      }
      EXPECT_TRUE(result == kM01Incomplete || result == kM01TooManyBitErrors) << name << " " << result;
      EXPECT_FALSE(readFile(alone, name)) << name;
      EXPECT_EQ(alone.items.count(), 0) << name;
      EXPECT_TRUE(alone.docCompl.isNull()) << name;
    }
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_FALSE(readFile(reader, "scan-1.pgm"));
    readFile(reader, "damaged-2.pgm");
    readFile(reader, "wiped-2.pgm");
    EXPECT_TRUE(reader.incomplete);
    if (codesSeen) {
      EXPECT_EQ(reader.items.count(), 0);
    }
    ASSERT_NE(QvtPrintedInput::completion(reader), nullptr);
    EXPECT_EQ(QvtPrintedInput::completion(reader)->storedCount(), 1);
  }
  {
    // A file of another document's page and the letter's page: never a
    // document made of both.
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_FALSE(readFile(reader, "mixed.tif"));
    EXPECT_EQ(reader.items.count(), 0);
    EXPECT_TRUE(reader.incomplete);
    // The foreign page between the letter's pages is passed over.
    QvtReadIO between(nullptr, nullptr);
    EXPECT_TRUE(readFile(between, "mixed-between.tif"));
    expectLetter(between, "mixed-between.tif");
  }
}

TEST(PrintedRead, HostilePageHeadersFailCleanly) {
  TRACE_SCOPE("test");
  for (const char* name : {"hostile-pageid-past.pgm", "hostile-zero-pages.pgm", "hostile-size-past.pgm"}) {
    QvtCompletion completion;
    ByteBuffer payload;
    M01ReadInfo info;
    bool bilevel = false;
    bool retry = true;
    int32_t result = -1;
    ASSERT_TRUE(readMatrixCode(printedFixture(name).c_str(), "pgm", 1, payload, info, bilevel, retry, result, nullptr))
        << name;
    M01TupelInfo tuple;
    int32_t status = -1;
    EXPECT_FALSE(completion.addPage(payload.toVector(), tuple, status)) << name;
    EXPECT_EQ(completion.slotCount(), 0u) << name;
    // Through the page reader: no document, no item of the code page.
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_FALSE(readFile(reader, name)) << name;
    EXPECT_EQ(reader.items.count(), 0) << name;
  }
}

TEST(PrintedRead, ImagesWithoutCodesAreOrdinaryImages) {
  TRACE_SCOPE("test");
  QvtReadIO tif(nullptr, nullptr);
  EXPECT_TRUE(readFile(tif, "plain.tif"));
  ASSERT_EQ(tif.items.count(), 1);
  EXPECT_EQ(tif.items.getData(0)->dataType, IMAGE_TIF);
  EXPECT_FALSE(tif.items.getData(0)->getWasInMatcode());
  EXPECT_FALSE(tif.incomplete);
  QvtReadIO pgm(nullptr, nullptr);
  EXPECT_TRUE(readFile(pgm, "plain.pgm"));
  ASSERT_EQ(pgm.items.count(), 1);
  EXPECT_EQ(pgm.items.getData(0)->dataBytes, fixtureBytes("plain.pgm"));
  EXPECT_TRUE(pgm.docCompl.isNull());
  EXPECT_FALSE(pgm.incomplete);
}

// An input stops being searched for codes once it has given the pages
// without a code that the reader's setting allows, and says so; with one
// page more allowed the pages before them give the document.
TEST(PrintedRead, SearchEndsAfterTheSetPagesWithoutCode) {
  TRACE_SCOPE("test");
  // The three pages of the printout (two rebuild it), then two pages
  // without a code; the reading starts at the last page.
  const std::string path = printedFixture("blank-tail-" + std::to_string(getpid()) + ".tif");
  ASSERT_EQ(std::system(("tiffcp '" + printedFixture("doc-g4.tif") + "' '" + printedFixture("plain.tif") + "' '" +
                         printedFixture("plain.tif") + "' '" + path + "'")
                            .c_str()),
            0);
  {
    SecureReader secure;
    secure.maxPagesWithoutCode = 2;
    ByteVec bytes;
    traceClearError();
    EXPECT_FALSE(secure.read(nullptr, path, "tif", true, bytes, true));
    EXPECT_TRUE(secure.state == SecureReader::kNoCode || secure.state == SecureReader::kNoCodeBilevel) << secure.state;
    EXPECT_EQ(secure.codeReads, 2);
    EXPECT_EQ(secure.pagesWithoutCode, 2);
    EXPECT_NE(std::string(traceGetError()).find("No Matrixcode given: 2 pages without a code, the other 3 pages not "
                                                 "searched"),
              std::string::npos)
        << traceGetError();
  }
  {
    SecureReader secure;
    secure.maxPagesWithoutCode = 3;
    ByteVec bytes;
    EXPECT_TRUE(secure.read(nullptr, path, "tif", true, bytes, true)) << traceGetError();
    EXPECT_EQ(secure.state, SecureReader::kComplete);
    EXPECT_EQ(secure.codeReads, 4);
  }
  // The reader's setting reaches the search: the file is a plain image.
  QvtReadIO limited(nullptr, nullptr);
  limited.maxPagesWithoutCode = 2;
  limited.setFileName(path);
  EXPECT_TRUE(limited.read());
  ASSERT_EQ(limited.items.count(), 1);
  EXPECT_FALSE(limited.items.getData(0)->getWasInMatcode());
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(path);
  EXPECT_TRUE(reader.read());
  expectLetter(reader, "printout with two pages without a code behind it");
  std::remove(path.c_str());
}

}  // namespace
