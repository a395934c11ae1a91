#include "core/ProgressInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Exceptions.h"

namespace {

struct Recorder : ProgressHandler {
  bool escape = false;
  std::vector<double> values;
  bool shouldEscape() override { return escape; }
  void set(double fraction) override { values.push_back(fraction); }
};

TEST(ProgressInfo, StepsReportIntoTheInterval) {
  double value = 0.0;
  ProgressInfo p(&value, nullptr, 0.2, 0.6);
  p.set(1, 4);
  EXPECT_DOUBLE_EQ(value, 0.3);
  p.set(4, 4);
  EXPECT_DOUBLE_EQ(value, 0.6);
  p.set(5, 4);  // beyond the maximum: nothing
  EXPECT_DOUBLE_EQ(value, 0.6);
  p.set(0, 0);
  EXPECT_DOUBLE_EQ(value, 0.6);
}

TEST(ProgressInfo, SubRangeKeepsTargetsAndCutsTheInterval) {
  Recorder r;
  double value = 0.0;
  ProgressInfo parent(&value, &r, 0.2, 1.0);
  ProgressInfo child(parent, 0.3, 1.0);
  EXPECT_DOUBLE_EQ(child.from(), 0.2 + 0.8 * 0.3);
  EXPECT_DOUBLE_EQ(child.to(), 1.0);
  EXPECT_EQ(child.value(), &value);
  EXPECT_EQ(child.handler(), &r);
  ProgressInfo grandChild(child, 0.0, 0.5);
  grandChild.set(1, 2);
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_DOUBLE_EQ(r.values[0], 0.44 + 0.28 * 0.5);
  EXPECT_DOUBLE_EQ(value, 0.0);  // the handler takes precedence over the value
}

TEST(ProgressInfo, CancelRaisesEscape) {
  Recorder r;
  r.escape = true;
  EXPECT_THROW(ProgressInfo(nullptr, &r).set(1, 2), EscapeException);
  EXPECT_TRUE(r.values.empty());
  for (double mark : {-1.0, std::nan("")}) {
    double value = mark;
    EXPECT_THROW(ProgressInfo(&value, nullptr).set(1, 2), EscapeException);
  }
  EXPECT_NO_THROW(ProgressInfo().set(1, 2));  // no targets: nothing reported
}

}  // namespace
