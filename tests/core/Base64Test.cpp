// Base64 against coreutils base64 and openssl.
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "FileTestSupport.h"
#include "TraceTestSupport.h"

namespace {

ByteVec bytesOf(const std::string& s) { return ByteVec(s.begin(), s.end()); }
std::string textOf(const ByteVec& v) { return std::string(v.begin(), v.end()); }

std::string runTool(const std::string& command, const ByteVec& input) {
  int status = -1;
  std::string output = filterThroughCommand(command, textOf(input), status);
  EXPECT_EQ(status, 0) << command;
  return output;
}

std::string withCrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Base64, AgreesWithCoreutilsInCrLfLines) {
  TraceCapture capture;
  std::mt19937 random(1234);
  for (int size : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 171, 228, 299, 300}) {
    ByteVec data(static_cast<size_t>(size));
    for (auto& b : data) b = static_cast<uchar>(random());
    std::string expected = withCrLf(runTool("base64 -w76", data));
    if (size == 0) expected = "\r\n";  // the encoder ends even an empty text with its terminator
    ByteVec out = {'x'};
    Base64::encodeBASE64In(data, &out);
    EXPECT_EQ(textOf(out), "x" + expected) << size;
    ByteVec inPlace = data;
    Base64::encodeBASE64In(inPlace, nullptr);
    EXPECT_EQ(textOf(inPlace), expected) << size;
    Base64::decodeBASE64(inPlace);
    EXPECT_EQ(inPlace, data) << size;
  }
}

TEST(Base64, DecodesOpensslOutput) {
  TraceCapture capture;
  std::mt19937 random(99);
  for (int size : {0, 5, 48, 49, 200, 1000}) {
    ByteVec data(static_cast<size_t>(size));
    for (auto& b : data) b = static_cast<uchar>(random());
    ByteVec text = bytesOf(runTool("openssl base64", data));
    Base64::decodeBASE64(text);
    EXPECT_EQ(text, data) << size;
  }
}

TEST(Base64, Cases) {
  TraceCapture capture;
  ByteVec abc = bytesOf("abc");
  Base64::encodeBASE64In(abc, nullptr);
  EXPECT_EQ(textOf(abc), "YWJj\r\n");
  for (const char* text : {"YWJj", "YWJj\r\n", "YW Jj", "Y\nW*J-j"}) {
    ByteVec v = bytesOf(text);
    Base64::decodeBASE64(v);
    EXPECT_EQ(textOf(v), "abc") << text;
  }
  ByteVec line(57, 'a'), two(58, 'a');
  Base64::encodeBASE64In(line, nullptr);
  EXPECT_EQ(line.size(), 78u);
  Base64::encodeBASE64In(two, nullptr);
  EXPECT_EQ(textOf(two).substr(76), "\r\nYQ==\r\n");
}

TEST(Base64, StreamingWithoutLineBreaks) {
  TraceCapture capture;
  ByteVec out;
  {
    Base64 coder(false);
    coder.update(bytesOf("abcdefghi"), out);
    EXPECT_EQ(textOf(out), "YWJjZGVmZ");
    coder.finish(out);
  }
  EXPECT_EQ(textOf(out), "YWJjZGVmZ2hp");
}

TEST(Base64, StreamingInSeveralUpdates) {
  TraceCapture capture;
  std::string whole;
  ByteVec out;
  Base64 coder(false);
  for (const char* part : {"Hello, ", "streaming ", "world", "!"}) {
    coder.update(bytesOf(part), out);
    whole += textOf(out);
    out.clear();
  }
  coder.finish(out);
  whole += textOf(out);
  EXPECT_EQ(whole, "SGVsbG8sIHN0cmVhbWluZyB3b3JsZCE=");
}

TEST(Base64, FinishWithNothingHandedOutReplacesOutput) {
  TraceCapture capture;
  ByteVec out = bytesOf("old");
  Base64 coder(true);
  ByteVec ignored;
  coder.update(bytesOf("ab"), ignored);
  EXPECT_TRUE(ignored.empty());
  coder.finish(out);
  EXPECT_EQ(textOf(out), "YWI=\n");
}

}  // namespace
