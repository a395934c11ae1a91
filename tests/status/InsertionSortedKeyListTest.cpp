#include "status/InsertionSortedKeyList.h"

#include "core/TraceTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> texts(const SortedTextList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.textAt(i).toString());
  return out;
}

TEST(InsertionSortedKeyListTest, FragmentsComeOutInOrderListOrder) {
  struct Case {
    const char* what;
    std::vector<int32_t> order;
    std::vector<std::pair<int32_t, const char*>> inserts;  // status, text
    std::vector<std::string> expected;
    int refused;
  };
  const Case cases[] = {
      {"one line per status", {4, 2, 8}, {{8, "8"}, {2, "2"}, {4, "4"}}, {"4", "2", "8"}, 0},
      {"statuses outside the list are refused", {1, 2}, {{3, "C"}}, {}, 1},
      {"an empty order list refuses everything", {}, {{0, "a"}, {-1, "b"}}, {}, 2},
      {"equal statuses of the first position keep their arrival order",
       {1, 2},
       {{1, "A"}, {1, "B"}, {2, "C"}},
       {"A", "B", "C"},
       0},
      {"equal statuses anywhere keep their arrival order",
       {5, 6, 7},
       {{7, "x1"}, {6, "y1"}, {7, "x2"}, {5, "z1"}, {6, "y2"}, {5, "z2"}, {9, "no"}, {7, "x3"}},
       {"z1", "z2", "y1", "y2", "x1", "x2", "x3"},
       1},
      {"a later status never goes before earlier ones",
       {1, 2, 3},
       {{1, "a"}, {1, "b"}, {1, "c"}, {3, "e"}, {2, "d"}},
       {"a", "b", "c", "d", "e"},
       0},
      {"the first equal key of the order list counts", {2, 1, 2}, {{1, "one"}, {2, "two"}}, {"two", "one"}, 0},
      {"-1 is a status like any other", {-1, 0}, {{0, "zero"}, {-1, "sep"}}, {"sep", "zero"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SortKeyArray order;
    for (int32_t status : c.order) order.add(LineModeKey(status));
    InsertionSortedKeyList list;
    int refused = 0;
    for (const auto& [status, text] : c.inserts)
      if (!list.insert(order, LineModeKey(status), UniString(text))) ++refused;
    EXPECT_EQ(texts(list), c.expected);
    EXPECT_EQ(refused, c.refused);
    // Every text keeps the key it was filed under.
    for (int i = 0; i < list.count(); ++i) {
      bool found = false;
      for (const auto& [status, text] : c.inserts)
        if (list.textAt(i).toString() == text) found = list.keyAt(i).equals(LineModeKey(status));
      EXPECT_TRUE(found) << i;
    }
    EXPECT_EQ(order.count(), static_cast<int32_t>(c.order.size()));
  }
}

TEST(InsertionSortedKeyListTest, RefusedKeysAreTraced) {
  TraceCapture capture("all nohdr");
  InsertionSortedKeyList list;
  EXPECT_FALSE(list.insert(SortKeyArray::ofStatuses({1, 2}), LineModeKey(3), UniString("C")));
  EXPECT_TRUE(list.insert(SortKeyArray::ofStatuses({1, 2}), LineModeKey(2), UniString("B")));
  std::string out = capture.text();
  EXPECT_NE(out.find("Key LineModeKey=3 not found in list\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Found Key LineModeKey=2 in OrderList = 1\n"), std::string::npos) << out;
  EXPECT_EQ(list.count(), 1);
}

TEST(InsertionSortedKeyListTest, KeysCompareUnsignedAndPrintSigned) {
  struct Case {
    int32_t a, b;
    bool greater, less, equal;
  };
  for (Case c : {Case{-1, 1, true, false, false}, Case{1, -1, false, true, false}, Case{2, 2, false, false, true},
                 Case{3, 2, true, false, false}, Case{0, 2048, false, true, false}}) {
    LineModeKey a(c.a), b(c.b);
    EXPECT_EQ(a.isGreater(b), c.greater) << c.a << " " << c.b;
    EXPECT_EQ(a.isLess(b), c.less) << c.a << " " << c.b;
    EXPECT_EQ(a.equals(b), c.equal) << c.a << " " << c.b;
  }
  EXPECT_EQ(LineModeKey(2048).toString(), "LineModeKey=2048");
  EXPECT_EQ(LineModeKey(-1).toString(), "LineModeKey=-1");
}

TEST(InsertionSortedKeyListTest, KeyArraysCopyTheirKeysAndReadASpareBeyond) {
  SortKeyArray order = SortKeyArray::ofStatuses({4, 2, 8});
  EXPECT_EQ(indexOfKey(order, LineModeKey(8)), 2);
  EXPECT_EQ(indexOfKey(order, LineModeKey(5)), 3);
  EXPECT_TRUE(order.at(3).equals(LineModeKey(-1)));
  EXPECT_TRUE(order.at(-2).equals(LineModeKey(-1)));

  SortKeyArray copy(order);
  SortKeyArray assigned = SortKeyArray::ofStatuses({1});
  assigned = order;
  EXPECT_TRUE(order.insertAt(0, std::make_unique<LineModeKey>(16)));
  EXPECT_FALSE(order.insertAt(9, std::make_unique<LineModeKey>(32)));
  EXPECT_EQ(order.add(std::unique_ptr<SortKey>()), 0);
  EXPECT_EQ(order.count(), 4);
  for (const SortKeyArray* array : {&copy, &assigned}) {
    ASSERT_EQ(array->count(), 3);
    EXPECT_TRUE(array->at(0).equals(LineModeKey(4)));
    EXPECT_TRUE(array->at(2).equals(LineModeKey(8)));
    EXPECT_NE(&array->at(0), &order.at(1));
  }
}

TEST(InsertionSortedKeyListTest, AddSortedInsertsAlphabetically) {
  InsertionSortedList list;
  for (const char* t : {"m", "c", "x", "c", "a"}) EXPECT_TRUE(list.addSorted(UniString(t)));
  EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "c", "c", "m", "x"}));
}

TEST(InsertionSortedKeyListTest, WriteSortedFragmentsWritesTheCollectedTexts) {
  SortKeyArray order = SortKeyArray::ofStatuses({2, 1});
  InsertionSortedKeyList list;
  list.insert(order, LineModeKey(1), UniString(u"<b>gr\u00fcn</b>\r\n"));
  list.insert(order, LineModeKey(2), UniString("<a>1</a>\r\n"));
  std::ostringstream out;
  writeSortedFragments(out, list);
  EXPECT_EQ(out.str(), "<a>1</a>\r\n<b>gr\xFCn</b>\r\n");
}

}  // namespace
