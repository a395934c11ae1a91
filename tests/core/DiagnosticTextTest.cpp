/*
 * Pins the exact text that the formatting helpers write into a caller's buffer: bit strings,
 * binary numbers and lists of integers. The helpers return text that EXPECT_STREQ compares
 * directly, so one buffer serves many calls in a row. Several cases pass a size smaller than the
 * full text to fix where the output is cut.
 */
#include "core/DiagnosticText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DiagnosticText, Bits) {
  const unsigned char bytes[] = {0xA5, 0x0F};
  char buffer[64];
  // Bit 4 of 0xA5 (1010 0101) starts the low half, 0101, and the next four bits are the high half
  // of 0x0F, 0000. The last argument breaks the line after four digits, also after the final
  // group.
  EXPECT_STREQ(bitsToText(bytes, 4, 8, buffer, sizeof buffer, 4), "0101\n0000\n");
  EXPECT_STREQ(bitsToText(bytes, 0, 8, buffer, 5, 0), "1010");
  EXPECT_STREQ(bitsToText(bytes, 0, 4, buffer, 5, 4), "1010");  // no room for the line feed
  EXPECT_STREQ(bytesToBitText(bytes, 16, buffer, sizeof buffer), "1010010100001111");
  EXPECT_STREQ(bitsToText(bytes, 0, 0, buffer, sizeof buffer, 0), "");
}

TEST(DiagnosticText, IntBits) {
  char buffer[40];
  uint32_t value = 0x80000001u;
  EXPECT_STREQ(intBitsToText(value, 0, 4, buffer, sizeof buffer), "1000");
  EXPECT_STREQ(intBitsToText(value, 28, 4, buffer, sizeof buffer), "0001");
  EXPECT_STREQ(intBitsToText(value, 30, 4, buffer, sizeof buffer), "0100");  // past bit 0 reads 0
  EXPECT_STREQ(intBitsToText(value, 0, 32, buffer, 5), "1000");
}

TEST(DiagnosticText, Binary) {
  char buffer[40];
  EXPECT_STREQ(intToBinaryText(buffer, sizeof buffer, "%b", 5), "101");
  EXPECT_STREQ(intToBinaryText(buffer, sizeof buffer, "%8b", 5), "00000101");
  EXPECT_STREQ(intToBinaryText(buffer, sizeof buffer, "%b", 0), "0");
  EXPECT_STREQ(intToBinaryText(buffer, sizeof buffer, "%b", -1), std::string(32, '1').c_str());
  EXPECT_STREQ(intToBinaryText(buffer, 4, "%b", 5), "101");
}

TEST(DiagnosticText, Lists) {
  char buffer[64];
  const int32_t ints[] = {1, 2, 0, 3};
  EXPECT_STREQ(intListToText(ints, -1, buffer, sizeof buffer, nullptr), "1 2 ");
  EXPECT_STREQ(intListToText(ints, 4, buffer, sizeof buffer, "%d"), "1 2 0 3 ");
  EXPECT_STREQ(intListToText(ints, 2, buffer, sizeof buffer, "%4b"), "0001 0010 ");
  // "1 2 " and its terminator take five of the six bytes; "0 " would need seven in all, so that
  // element is dropped whole.
  EXPECT_STREQ(intListToText(ints, 4, buffer, 6, "%d"), "1 2 ");  // cut at a whole element
  const uint16_t shorts[] = {65535, 7, 0};
  EXPECT_STREQ(ushortListToText(shorts, 1, buffer, sizeof buffer), "65535 ");
  EXPECT_STREQ(ushortListToText(shorts, -1, buffer, sizeof buffer), "65535 7 ");
  EXPECT_STREQ(ushortListToText(shorts, 2, buffer, 7), "65535 ");
  // A wide format cannot overrun the work buffer.
  EXPECT_STREQ(intListToText(ints, 1, buffer, sizeof buffer, "%300d"), "");
}

TEST(DiagnosticText, GlobalStringTableIsEmpty) {
  for (int id : {0, 1, 149, -1}) EXPECT_TRUE(lookupGlobalString(id).empty());
}

}  // namespace
