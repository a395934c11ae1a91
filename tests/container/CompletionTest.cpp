// Collecting the packets of a printed document: the header rules, the
// status of each page, decoding from any sufficient subset, and page data
// with hostile headers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "container/PrintedPackets.h"
#include "container/QvtCompletion.h"
#include "container/SecureReader.h"
#include "core/Trace.h"

namespace {

using printedtest::pageData;
using printedtest::printoutPages;

// The fixed seed gives the same bytes on each run, since the standard specifies the output of
// mt19937. Each byte is the low octet of one 32-bit draw.
ByteVec randomDocument(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = static_cast<uchar>(rng());
  return out;
}

// The error text without its "@" chain of functions.
std::string errorHead() {
  // Without an '@', find gives npos and substr then keeps the whole text.
  std::string text = traceGetError();
  return text.substr(0, text.find('@'));
}

// EXPECT rather than ASSERT, because ASSERT returns without a value and so needs a void function.
// If parsing fails, the test is marked failed and the caller goes on with whatever h holds.
QvtPageHeader headerOf(const ByteVec& page) {
  QvtPageHeader h;
  int32_t status = 0;
  EXPECT_TRUE(readPageHeader(page, h, status));
  return h;
}

TEST(Completion, AnySufficientSubsetRebuildsTheDocument) {
  TRACE_SCOPE("test");
  // Three pieces must cover 1001 bytes, so each has at least 334. Together they hold at least
  // 1002, and a decode that forgot to cut would return too many bytes.
  const ByteVec doc = randomDocument(1001, 1);  // odd: the last piece is cut to docSize
  const std::vector<ByteVec> pages = printoutPages(doc, 77, 3, 5);
  ASSERT_EQ(pages.size(), 5u);
  // With a < b < c the loops visit each of the ten ways to choose three pages from five once.
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b)
      for (int c = b + 1; c < 5; ++c) {
        QvtCompletion completion;
        ByteVec out;
        M01TupelInfo tuple;
        int32_t status = -1;
        // The pages go in as c, a, b, so the highest number comes first and fixes the common
        // header. Slots must therefore follow the page number in the header and not the order of
        // arrival.
        ASSERT_TRUE(completion.addPage(pages[static_cast<size_t>(c)], tuple, status));
        EXPECT_EQ(status, QvtCompletion::kStored);
        EXPECT_EQ(tuple.itemID, 77);
        EXPECT_EQ(tuple.m01Card, 5);
        EXPECT_EQ(tuple.m01Nr, c);
        ASSERT_TRUE(completion.addPage(pages[static_cast<size_t>(a)], tuple, status));
        // Two of three needed: fails and can be repeated.
        EXPECT_FALSE(completion.decode(out));
        EXPECT_FALSE(completion.decode(out));
        // The completion must still take pages after two failed decodes, which means a failure may
        // not consume or alter the stored packets.
        ASSERT_TRUE(completion.addPage(pages[static_cast<size_t>(b)], tuple, status));
        ASSERT_TRUE(completion.decode(out)) << a << b << c;
        EXPECT_EQ(out, doc);
        std::vector<bool> map;
        completion.getPageMap(map);
        ASSERT_EQ(map.size(), 5u);
        // The map is indexed by page number and has an entry for missing pages too, here two false
        // ones out of five.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(map[static_cast<size_t>(i)], i == a || i == b || i == c);
      }
}

TEST(Completion, PagesOfAnotherDocumentAndRepeatsHaveTheirStatus) {
  TRACE_SCOPE("test");
  const ByteVec doc = randomDocument(400, 2);
  const std::vector<ByteVec> pages = printoutPages(doc, 5, 2, 3);
  // Same size, same needed and total counts as the first document. Only the ID (6 instead of 5)
  // and the content differ, so a check of the counts alone would let this page in.
  const std::vector<ByteVec> other = printoutPages(randomDocument(400, 3), 6, 2, 3);
  QvtCompletion completion;
  M01TupelInfo tuple;
  int32_t status = -1;
  ASSERT_TRUE(completion.addPage(pages[0], tuple, status));
  // The first page fixes the header: another document's page is refused
  // even as the only other page.
  EXPECT_FALSE(completion.addPage(other[1], tuple, status));
  EXPECT_EQ(status, QvtCompletion::kMismatch);
  EXPECT_EQ(errorHead(), "!compareHeader (hd, commonHeader)");
  // Same header, another packet size.
  QvtPageHeader h = headerOf(pages[1]);
  ByteVec longer(pages[1].begin() + QvtCompletion::kHeaderSize, pages[1].end());
  longer.push_back(0);
  longer.push_back(0);
  // The length field grows with the packet, so the page is consistent in itself. Otherwise it
  // would be refused as kNotPageData and the comparison with the stored packet size would not be
  // reached.
  h.length += 2;
  EXPECT_FALSE(completion.addPage(pageData(h, longer), tuple, status));
  EXPECT_EQ(status, QvtCompletion::kMismatch);
  EXPECT_EQ(errorHead(), "data.size() != commonSize");
  // The same page again: stored as a replacement, the count stays.
  ASSERT_TRUE(completion.addPage(pages[0], tuple, status));
  EXPECT_EQ(status, QvtCompletion::kReplaced);
  EXPECT_EQ(completion.storedCount(), 1);
  ByteVec out;
  // Two different pages are needed; page 0 given twice still counts as one.
  EXPECT_FALSE(completion.decode(out));
  EXPECT_TRUE(out.empty());
  // Wrong magic.
  ByteVec magic = pages[1];
  // The expected message prints the bad value in both bases: 101 is 0x65.
  magic[0] = 101;
  EXPECT_FALSE(completion.addPage(magic, tuple, status));
  EXPECT_EQ(status, QvtCompletion::kNotPageData);
  EXPECT_EQ(errorHead(), "mag(101/0x65)!=FEC_MAGIC  -->  return false");
  // The static function applies the magic check on its own, without a completion to compare with.
  EXPECT_FALSE(QvtCompletion::extractM01TupelInfo(magic, tuple, status));
  EXPECT_EQ(status, QvtCompletion::kNotPageData);
  // The tuple of a page without storing it.
  ASSERT_TRUE(QvtCompletion::extractM01TupelInfo(pages[2], tuple, status));
  EXPECT_EQ(tuple.itemID, 5);
  EXPECT_EQ(tuple.m01Card, 3);
  EXPECT_EQ(tuple.m01Nr, 2);
  EXPECT_EQ(completion.storedCount(), 1);
  // Rejected pages spoilt nothing.
  ASSERT_TRUE(completion.addPage(pages[2], tuple, status));
  // Pages 0 and 2 are enough here; page 1 was only ever offered in altered form and refused.
  ASSERT_TRUE(completion.decode(out));
  EXPECT_EQ(out, doc);
}

// Page data whose header does not describe what it holds is refused before
// anything is stored or sized.
TEST(Completion, HostileHeadersAreRefused) {
  TRACE_SCOPE("test");
  const ByteVec good = printoutPages(randomDocument(100, 4), 9, 2, 3)[1];
  // Page 1 of 3, two needed. Each case below starts from this valid header and breaks one
  // property, so a refusal can be put down to that change.
  const QvtPageHeader base = headerOf(good);
  const ByteVec packet(good.begin() + QvtCompletion::kHeaderSize, good.end());
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; limits such as
    // pagesTotal are read from the header being changed.
    void (*change)(QvtPageHeader&);
    int32_t status;
  };
  // A page number outside 0 to pagesTotal - 1 gives kMismatch, while the other broken headers give
  // kNotPageData. The huge length lies just below 2^32, so adding 16 or more to it in 32 bits
  // would wrap to a small number. The docSize case asks for one byte more than the needed pieces
  // can hold.
  const Case cases[] = {
      {"pageID past the total", [](QvtPageHeader& h) { h.pageID = h.pagesTotal; }, QvtCompletion::kMismatch},
      {"pageID far past", [](QvtPageHeader& h) { h.pageID = 0xFFFFFFFFu; }, QvtCompletion::kMismatch},
      {"zero pages", [](QvtPageHeader& h) { h.pagesTotal = 0; }, QvtCompletion::kNotPageData},
      {"zero needed", [](QvtPageHeader& h) { h.pagesNeeded = 0; }, QvtCompletion::kNotPageData},
      {"needed above total", [](QvtPageHeader& h) { h.pagesNeeded = h.pagesTotal + 1; }, QvtCompletion::kNotPageData},
      {"total past the code", [](QvtPageHeader& h) { h.pagesTotal = 70000; }, QvtCompletion::kNotPageData},
      {"needed past the code",
       [](QvtPageHeader& h) {
         // Needed stays below total here, so the rule that needed may not exceed total cannot be
         // what refuses this header.
         h.pagesTotal = 1000;
         h.pagesNeeded = 900;
       },
       QvtCompletion::kNotPageData},
      {"length past the packet", [](QvtPageHeader& h) { h.length += 1; }, QvtCompletion::kNotPageData},
      {"length huge", [](QvtPageHeader& h) { h.length = 0xFFFFFFF0u; }, QvtCompletion::kNotPageData},
      {"length zero", [](QvtPageHeader& h) { h.length = 0; }, QvtCompletion::kNotPageData},
      {"docSize past the pieces", [](QvtPageHeader& h) { h.docSize = h.pagesNeeded * h.length + 1; },
       QvtCompletion::kNotPageData},
      {"docSize zero", [](QvtPageHeader& h) { h.docSize = 0; }, QvtCompletion::kNotPageData},
  };
  for (const Case& c : cases) {
    QvtPageHeader h = base;
    c.change(h);
    QvtCompletion completion;
    M01TupelInfo tuple;
    int32_t status = -1;
    EXPECT_FALSE(completion.addPage(pageData(h, packet), tuple, status)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // No slots may exist after a refusal: their number comes from the header, so it has to be
    // checked before anything is allocated.
    EXPECT_EQ(completion.slotCount(), 0u) << c.name;
    EXPECT_FALSE(traceNoError()) << c.name;
    EXPECT_FALSE(QvtCompletion::extractM01TupelInfo(pageData(h, packet), tuple, status)) << c.name;
  }
  // Data that ends inside the header; the length field cut reads as 0.
  for (size_t n : {size_t{0}, size_t{3}, size_t{4}, size_t{23}, size_t{24}, size_t{27}}) {
    QvtCompletion completion;
    M01TupelInfo tuple;
    int32_t status = -1;
    ByteVec cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(completion.addPage(cut, tuple, status)) << n;
    EXPECT_EQ(status, QvtCompletion::kNotPageData) << n;
    EXPECT_EQ(completion.slotCount(), 0u) << n;
  }
  // A completion that holds pages keeps them past a hostile one.
  QvtCompletion completion;
  M01TupelInfo tuple;
  int32_t status = -1;
  ASSERT_TRUE(completion.addPage(good, tuple, status));
  QvtPageHeader past = base;
  // With three pages the valid numbers are 0 to 2, so 3 is the first one past the slots. The rest
  // of the header matches the stored page.
  past.pageID = 3;
  EXPECT_FALSE(completion.addPage(pageData(past, packet), tuple, status));
  EXPECT_EQ(completion.storedCount(), 1);
  EXPECT_EQ(completion.slotCount(), 3u);
}

TEST(Completion, DecodeWithoutPagesFailsAndThePageCapacityFollowsTheResolution) {
  TRACE_SCOPE("test");
  QvtCompletion empty;
  // Filled beforehand, so that the empty result shows that a failing decode clears its output.
  ByteVec out{1, 2};
  EXPECT_FALSE(empty.decode(out));
  EXPECT_TRUE(out.empty());
  // 399 and 400 sit on either side of the step: the larger capacity starts at exactly 400.
  EXPECT_EQ(SecurePrinter::computeMaxPageBytes(399), 6000);
  EXPECT_EQ(SecurePrinter::computeMaxPageBytes(400), 25000);
  EXPECT_EQ(SecurePrinter::computeMaxPageBytes(200), 6000);
}

}  // namespace
