#include "core/PtrArray.h"

#include <gtest/gtest.h>

namespace {

struct Item : RefCounted {};

TEST(PtrArray, BadIndexAnswersSharedWritableSpare) {
  UniStringArray a;
  a.add(UniString("one"));
  UniString* first = &a.at(-1);
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(&a.at(1), first);
  EXPECT_EQ(&a.at(1000000), first);
  *first = "written";
  EXPECT_EQ(a.at(5), UniString("written"));
  EXPECT_EQ(a.at(0), UniString("one"));
  EXPECT_EQ(a.count(), 1);
}

TEST(PtrArray, InsertAtBounds) {
  UniStringArray a;
  EXPECT_TRUE(a.insertAt(0, new UniString("b")));
  EXPECT_TRUE(a.insertAt(1, new UniString("c")));  // index count appends
  EXPECT_TRUE(a.insertAt(0, new UniString("a")));
  auto* rejected = new UniString("x");
  EXPECT_FALSE(a.insertAt(4, rejected));
  EXPECT_FALSE(a.insertAt(-1, rejected));
  delete rejected;
  ASSERT_EQ(a.count(), 3);
  EXPECT_EQ(a.get(0), UniString("a"));
  EXPECT_EQ(a.get(1), UniString("b"));
  EXPECT_EQ(a.get(2), UniString("c"));
  EXPECT_EQ(a.add(static_cast<UniString*>(nullptr)), 0);
  EXPECT_EQ(a.count(), 3);
}

// The pointer array moves a logarithmic number of times while it fills.
TEST(PtrArray, SlotsGrowGeometrically) {
  PtrArray<int> array;
  int moves = 0;
  int* const* last = array.begin();
  for (int i = 0; i < 20000; ++i) {
    if (i % 2 == 0)
      array.add(new int(i));
    else
      array.insertAt(array.count() - 1, new int(i));  // before the last one
    if (array.begin() != last) ++moves;
    last = array.begin();
  }
  EXPECT_LE(moves, 20);
  ASSERT_EQ(array.count(), 20000);
  EXPECT_EQ(array.at(0), 1);
  EXPECT_EQ(array.at(1), 0);
  EXPECT_EQ(array.at(19999), 19998);
  EXPECT_TRUE(array.removeAt(0));
  EXPECT_EQ(array.at(0), 0);
  PtrArray<int> copy(array);
  EXPECT_EQ(copy.count(), 19999);
  copy.add(new int(7));
  EXPECT_EQ(copy.at(19999), 7);
}

TEST(PtrArray, HandleArrayAssignmentSharesObjects) {
  RefPtr<Item> x(new Item), y(new Item), z(new Item);
  PtrArray<RefPtr<Item>> source, target;
  source.addHandle(x);
  source.addHandle(y);
  target.addHandle(z);
  target.addHandle(z);
  target.addHandle(z);
  EXPECT_EQ(x->refCount(), 2);
  EXPECT_EQ(z->refCount(), 4);
  target = source;
  ASSERT_EQ(target.count(), 2);
  EXPECT_EQ(target.at(0).get(), x.get());
  EXPECT_EQ(target.at(1).get(), y.get());
  EXPECT_EQ(x->refCount(), 3);
  EXPECT_EQ(y->refCount(), 3);
  EXPECT_EQ(z->refCount(), 1);
  target.removeAll();
  EXPECT_EQ(x->refCount(), 2);
  EXPECT_TRUE(target.at(0).isNull());
}

TEST(UniStringArray, AddUniqueIsCaseInsensitive) {
  UniStringArray a;
  EXPECT_TRUE(a.addUnique(UniString("Abc")));
  EXPECT_EQ(a.get(0), UniString("abc"));
  EXPECT_FALSE(a.addUnique(UniString("ABC")));
  EXPECT_TRUE(a.contains(UniString("aBc")));
  EXPECT_FALSE(a.addUnique(UniString("")));
  a.add(UniString("Upper"));
  EXPECT_FALSE(a.contains(UniString("Upper")));  // only the needle is lower-cased
  int index = -1;
  EXPECT_TRUE(a.indexOf(UniString("ABC"), index));
  EXPECT_EQ(index, 0);
}

TEST(UniStringArray, ResizeAndGet) {
  UniStringArray a;
  a.add(UniString("a"));
  EXPECT_TRUE(a.get(1).empty());
  a.resize(3);
  ASSERT_EQ(a.count(), 3);
  EXPECT_EQ(a.get(0), UniString("a"));
  EXPECT_TRUE(a.get(2).empty());
  a.resize(1);
  EXPECT_EQ(a.count(), 1);
  a.resize(0);
  EXPECT_EQ(a.count(), 0);
}

TEST(UniStringArray, CopyIsDeep) {
  UniStringArray a;
  a.add(UniString("a"));
  UniStringArray b(a);
  b.get(0) = "changed";
  EXPECT_EQ(a.get(0), UniString("a"));
  a = b;
  EXPECT_EQ(a.get(0), UniString("changed"));
}

}  // namespace
