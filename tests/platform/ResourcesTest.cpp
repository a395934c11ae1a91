/*
 * Registers byte arrays under a type name and a number and looks them up again, including lookups
 * that must fail.
 */
#include "platform/Resources.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourcesTest, FoundByTypeAndNumber) {
  // Static, because a lookup gives back this very address, not a copy.
  static const uint8_t kFirst[] = {1, 2, 3};
  static const uint8_t kSecond[] = {4};
  platform::ResourceData found;
  EXPECT_FALSE(platform::findResource("TESTTYPE", 7, &found));

  platform::addResource("TESTTYPE", 7, kFirst, sizeof kFirst);
  ASSERT_TRUE(platform::findResource("TESTTYPE", 7, &found));
  EXPECT_EQ(found.data, kFirst);
  EXPECT_EQ(found.size, 3u);
  EXPECT_FALSE(platform::findResource("TESTTYPE", 8, &found));
  // Type names are matched with their case.
  EXPECT_FALSE(platform::findResource("testtype", 7, &found));
  EXPECT_FALSE(platform::findResource(nullptr, 7, &found));
  EXPECT_FALSE(platform::findResource("TESTTYPE", 7, nullptr));

  // Registering the same type and number again replaces the entry.
  platform::addResource("TESTTYPE", 7, kSecond, sizeof kSecond);
  ASSERT_TRUE(platform::findResource("TESTTYPE", 7, &found));
  EXPECT_EQ(found.data, kSecond);
  EXPECT_EQ(found.size, 1u);
}

}  // namespace
