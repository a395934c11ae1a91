#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include "core/PtrArray.h"

namespace {

struct Counted : RefCounted {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};

TEST(RefPtr, LifeCycle) {
  int deaths = 0;
  {
    RefPtr<Counted> p(new Counted(&deaths));
    EXPECT_EQ(p->refCount(), 1);
    RefPtr<Counted> q(p);
    EXPECT_EQ(p->refCount(), 2);
    q = p;  // same object: nothing changes
    EXPECT_EQ(p->refCount(), 2);
    q = p.get();
    EXPECT_EQ(p->refCount(), 2);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, AssignSamePointerWithCountOneKeepsObject) {
  int deaths = 0;
  RefPtr<Counted> p(new Counted(&deaths));
  p = p.get();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(p->refCount(), 1);
  p = p;
  EXPECT_EQ(deaths, 0);
  p = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(RefCounted, ReleaseRef) {
  int deaths = 0;
  EXPECT_EQ(releaseRef(nullptr), 0);
  auto* fresh = new Counted(&deaths);
  EXPECT_EQ(releaseRef(fresh), -1);  // nobody took a reference
  EXPECT_EQ(deaths, 1);
  auto* shared = new Counted(&deaths);
  shared->addRef();
  shared->addRef();
  EXPECT_EQ(releaseRef(shared), 1);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(releaseRef(shared), 0);
  EXPECT_EQ(deaths, 2);
}

TEST(RefCounted, CopyStartsAtZero) {
  int deaths = 0;
  Counted a(&deaths);
  a.addRef();
  Counted b(a);
  EXPECT_EQ(b.refCount(), 0);
}

}  // namespace
