#include "core/PathText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PathText, JoinPath) {
  struct Case {
    const char *first, *second, *joined;
  } cases[] = {
      {"a", "b", "a/b"},          {"a/", "/b", "a/b"},
      {"//x", "", "//x/"},        {"c:/dir//", "/a//b", "c:/dir/a/b"},
      {"\\\\server\\share", "x", "//server/share/x"},
      {"", "x", "/x"},            {"/", "x", "//x"},
      {"dir\\sub", "f.txt", "dir/sub/f.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinPath(c.first, c.second), c.joined) << c.first << " + " << c.second;
    std::string buffer(std::strlen(c.first) + std::strlen(c.second) + 2, 'X');
    EXPECT_STREQ(normalizeSeparators(buffer.data(), buffer.size(), c.first, c.second), c.joined);
  }
}

TEST(PathText, NormalizeSeparatorsIsBounded) {
  char small[5];
  std::memset(small, 'X', sizeof small);
  EXPECT_STREQ(normalizeSeparators(small, sizeof small, "abcdef", "ghi"), "abcd");
}

TEST(PathText, NormalizePath) {
  struct Case {
    const char *first, *second, *result;
  } cases[] = {
      {"a//b", "c", "a/b/c"},
      {"c:\\dir//sub", "f.bmp", "c:/dir/sub/f.bmp"},
      {"c:\\dir\\", "/f", "c:/dir//f"},
      {"/", "x", "/x"},
      {"", "x", "/x"},
  };
  for (const auto& c : cases) {
    std::string result = "old";
    normalizePath(result, c.first, c.second);
    EXPECT_EQ(result, c.result) << c.first << " + " << c.second;
  }
}

TEST(PathText, NodePathText) {
  EXPECT_STREQ(nodePathText({3, 0, 12}), "3.0.12");
  EXPECT_STREQ(nodePathText({}), "");
  std::vector<int32_t> deep(200, 123456);
  EXPECT_EQ(std::strlen(nodePathText(deep)), 200u * 7 - 1);  // no 256-byte limit
}

}  // namespace
