// The reference-object list: every index checked, references balanced.
#include <gtest/gtest.h>

#include "container/RefObjectList.h"

namespace {

// Checks a growable list of reference-counted objects by watching when its elements die. A Probe
// adds one to the counter it was given when its last reference goes, so deaths shows whether the
// list kept or dropped a reference. The counter must outlive the probes that point at it, so each
// test declares deaths before the list.
struct Probe : RefCounted {
  explicit Probe(int* deaths) : deaths(deaths) {}
  ~Probe() override { ++*deaths; }
  int* deaths;
};

TEST(RefObjectList, GetAtReleasesTheOldReferenceFirstAndChecksTheIndex) {
  int deaths = 0;
  RefObjectList list;
  RefPtr<RefCounted> out;
  EXPECT_FALSE(list.getAt(0, out));  // no storage at all
  list.append(new Probe(&deaths));
  list.resize(2);  // position 1 empty

  out = new Probe(&deaths);
  EXPECT_FALSE(list.getAt(-1, out));
  EXPECT_TRUE(out.isNull());
  EXPECT_EQ(deaths, 1);  // its only holder was out

  EXPECT_FALSE(list.getAt(2, out));  // index = size
  EXPECT_FALSE(list.getAt(1, out));  // empty slot
  EXPECT_TRUE(out.isNull());

  ASSERT_TRUE(list.getAt(0, out));
  RefCounted* element = out.get();
  // The two holders are the list and out. The next getAt drops the count to 1 and raises it to 2
  // again, so it never reaches zero.
  EXPECT_EQ(element->refCount(), 2);
  // Asking again for the very element out holds keeps it alive.
  EXPECT_TRUE(list.getAt(0, out));
  EXPECT_EQ(out.get(), element);
  EXPECT_EQ(element->refCount(), 2);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(list.get(5), nullptr);
  EXPECT_EQ(list.get(-3), nullptr);
}

TEST(RefObjectList, ResizeGrowsByTheRuleAndReleasesInOrder) {
  int deaths = 0;
  RefObjectList list;
  list.resize(5);
  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(list.capacity(), 5u);
  list.resize(-1);
  EXPECT_EQ(list.count(), 5);

  RefObjectList two;
  two.append(new Probe(&deaths));
  two.resize(2);
  ASSERT_EQ(two.capacity(), 2u);
  RefCounted* first = two.get(0);
  // Growing from 2 to 3 doubles the capacity to 4. For 10 the double, 8, is too small, so the
  // capacity becomes exactly 10.
  two.resize(3);
  EXPECT_EQ(two.capacity(), 4u);
  EXPECT_EQ(two.get(0), first);
  EXPECT_EQ(first->refCount(), 1);
  EXPECT_EQ(two.get(2), nullptr);
  two.resize(10);
  EXPECT_EQ(two.capacity(), 10u);

  RefObjectList five;
  for (int i = 0; i < 5; ++i) five.append(new Probe(&deaths));
  size_t capacity = five.capacity();
  five.resize(2);
  EXPECT_EQ(deaths, 3);
  five.resize(5);
  EXPECT_EQ(five.capacity(), capacity);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(five.get(i), nullptr);
  five.resize(0);
  // Three probes died when the list shrank to 2 and two die now; the probe in two is still held.
  EXPECT_EQ(deaths, 5);
  RefPtr<RefCounted> out;
  EXPECT_FALSE(five.getAt(0, out));
}

TEST(RefObjectList, EraseSetAndInsertCheckTheirIndex) {
  int deaths = 0;
  RefObjectList list;
  EXPECT_FALSE(list.set(0, new Probe(&deaths)));  // the refused object is freed
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(list.insert(0, nullptr));
  list.append(new Probe(&deaths));
  list.append(new Probe(&deaths));
  RefCounted* second = list.get(1);
  list.erase(7);
  list.erase(-1);
  EXPECT_EQ(list.count(), 2);
  list.erase(0);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(list.get(0), second);
  EXPECT_TRUE(list.insert(0, new Probe(&deaths)));
  EXPECT_EQ(list.get(1), second);
  EXPECT_FALSE(list.insert(2, new Probe(&deaths)));  // index = count
  // The refused set, the erase and this refused insert each cost one probe.
  EXPECT_EQ(deaths, 3);
}

}  // namespace
