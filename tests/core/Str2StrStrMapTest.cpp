#include "core/Str2StrStrMap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/TraceTestSupport.h"

namespace {

Str2StrStrMap parsed(const std::u16string& text) {
  Str2StrStrMap map;
  map.parse(text);
  return map;
}

// The text stored under label/key, or "<none>".
std::u16string entry(const Str2StrStrMap& map, const char* label, const char* key) {
  Str2StrMap keys = map.get(label);
  std::u16string text;
  return keys.take(key, text) ? text : u"<none>";
}

struct LineCase {
  const char* name;
  std::u16string line;
  const char* key;           // looked up under label "msg"
  std::u16string expected;   // u"<none>" when the line is dropped
};

TEST(Str2StrStrMapTest, EntryLinesAndDroppedLines) {
  const LineCase cases[] = {
      {"plain", u"msg [K] = \"text\";", "K", u"text"},
      {"no blanks", u"msg[K]=\"text\";", "K", u"text"},
      {"blanks, tabs, trailing comment", u" \tmsg \t[ K ]\t=  \"a b\" ;  // note", "K", u"a b"},
      {"quoted key with blanks", u"msg [\"1 2 840 113549\"] = \"RSA\";", "1 2 840 113549", u"RSA"},
      {"empty quoted text", u"msg [K] = \"\";", "K", u"<none>"},
      {"no semicolon", u"msg [K] = \"text\"", "K", u"<none>"},
      {"unterminated text swallows the semicolon", u"msg [K] = \"text;", "K", u"<none>"},
      {"second ]= group", u"msg [\"K\"] = \"a\" ] = \"b\";", "K", u"<none>"},
      {"stray character", u"msg [K] = \"text\" ; #", "K", u"text"},
      {"stray character before the end", u"msg [K] # = \"text\";", "K", u"<none>"},
      {"single slash", u"msg [K] = / \"text\";", "K", u"<none>"},
      {"non-ASCII outside quotes", u"msg [K\u00e4] = \"text\";", "K", u"<none>"},
      {"non-ASCII inside quotes", u"msg [K] = \"Gr\u00fc\u00dfe \u20ac\";", "K", u"Gr\u00fc\u00dfe \u20ac"},
      {"label missing", u"[K] = \"text\";", "K", u"<none>"},
      {"key is a sign", u"msg [=] = \"text\";", "=", u"<none>"},
      {"comment line", u"// msg [K] = \"text\";", "K", u"<none>"},
      {"CR removed inside text", u"msg [K] = \"a\rb\";\r", "K", u"ab"},
      {"escaped CR restored", u"msg [K] = \"a\\rb\";", "K", u"a\rb"},
      {"run of CRs removed", u"msg [K] = \"a\r\r\rb\";\r\r", "K", u"ab"},
      {"escaped backslash before the closing quote", u"msg [K] = \"a\\\\\";", "K", u"a\\"},
      {"escaped quote inside the text", u"msg [K] = \"say \\\"hi\\\"\";", "K", u"say \"hi\""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry(parsed(c.line), "msg", c.key), c.expected);
  }
}

TEST(Str2StrStrMapTest, Escapes) {
  Str2StrStrMap map = parsed(u"msg [K] = \"\\\"\\\\\\n\\r\\t\\q\";");
  EXPECT_EQ(entry(map, "msg", "K"), std::u16string(u"\"\\\n\r\tq"));
}

TEST(Str2StrStrMapTest, EscapeTraces) {
  TraceCapture capture("TextItem::parseString nohdr");
  parsed(u"msg [K] = \"a\\qb\";");
  EXPECT_NE(capture.text().find("wrong escape char (0x71)"), std::string::npos) << capture.text();
}

TEST(Str2StrStrMapTest, SplitErrorsAndEmptyItemsAreTraced) {
  TraceCapture capture("splitLine TextItem::parse nohdr");
  LineItems items;
  EXPECT_FALSE(splitLine(items, std::u16string(u"msg [K\u00e4] = \"t\";") + u'\0'));
  EXPECT_EQ(items.size(), 3u);  // the items before the error stay
  std::string text = capture.text();
  EXPECT_NE(text.find("parse error"), std::string::npos) << text;
  EXPECT_NE(text.find("splitLine error at column 6"), std::string::npos) << text;

  EXPECT_TRUE(splitLine(items, std::u16string(u"msg [K] = \"\";") + u'\0'));
  EXPECT_EQ(items.size(), 6u);
  EXPECT_NE(capture.text().find("found empty item(typically empty string)"), std::string::npos);
}

TEST(Str2StrStrMapTest, ItemKinds) {
  LineItems items;
  ASSERT_TRUE(splitLine(items, std::u16string(u"oid [\"2 5 4 6\"] = \"Country\" ; // c") + u'\0'));
  ASSERT_EQ(items.size(), 8u);
  const int kinds[] = {TextItem::kName, TextItem::kSign,   TextItem::kQuoted, TextItem::kSign,
                       TextItem::kSign, TextItem::kQuoted, TextItem::kSign,   TextItem::kComment};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].kind, kinds[i]) << i;
  EXPECT_EQ(items[2].text, u"2 5 4 6");
  EXPECT_EQ(items[7].text, u"// c");
}

TEST(Str2StrStrMapTest, LinesLabelsAndDuplicates) {
  Str2StrStrMap map = parsed(
      u"msg [A] = \"one\";\r\n"
      u"dlgMsg [A] = \"dialog\";\r\n"
      u"\r\n"
      u"msg [A] = \"two\";\n"
      u"msg [B] = \"last line without line end\";");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(entry(map, "msg", "A"), u"two");
  EXPECT_EQ(entry(map, "dlgMsg", "A"), u"dialog");
  EXPECT_EQ(entry(map, "msg", "B"), u"last line without line end");
  EXPECT_TRUE(map.get("absent").empty());
}

TEST(Str2StrStrMapTest, GetLineDropsEveryCr) {
  const std::u16string text = u"a\rb\r\nc\n\rd";
  size_t position = 0;
  std::u16string line;
  getLine(text.data(), text.size(), position, line);
  EXPECT_EQ(line, u"ab");
  EXPECT_EQ(position, 5u);
  getLine(text.data(), text.size(), position, line);
  EXPECT_EQ(line, u"c");
  getLine(text.data(), text.size(), position, line);
  EXPECT_EQ(line, u"d");
  EXPECT_EQ(position, text.size() + 1);
}

TEST(Str2StrStrMapTest, EmptyTextAddsNothing) {
  Str2StrStrMap map;
  map.parse(nullptr, 0);
  map.parse(u"");
  EXPECT_EQ(map.size(), 0u);
}

TEST(Str2StrStrMapTest, TakeAndWriteRest) {
  Str2StrStrMap map = parsed(u"msg [B] = \"b\";\nmsg [A] = \"a\";\nmsg [C] = \"c\";");
  Str2StrMap keys = map.get("msg");
  std::u16string text = u"unchanged";
  EXPECT_TRUE(keys.take("A", text));
  EXPECT_EQ(text, u"a");
  text = u"unchanged";
  EXPECT_FALSE(keys.take("A", text));
  EXPECT_EQ(text, u"unchanged");

  TraceCapture capture("Str2StrMap::writeRest nohdr");
  std::ostringstream sink;
  keys.writeRest(sink);
  EXPECT_EQ(sink.str(), "zuviel : \nB\nC\n");
  EXPECT_NE(capture.text().find("MESSGAES.UNUSED:"), std::string::npos);

  Str2StrMap empty;
  std::ostringstream none;
  empty.writeRest(none);
  EXPECT_EQ(none.str(), "");
}

TEST(Str2StrStrMapTest, ProcessLineTracesItsItems) {
  TraceCapture capture("Str2StrStrMap::processLine nohdr");
  parsed(u"msg [K] = \"t\";\n;");
  std::string text = capture.text();
  EXPECT_NE(text.find("7 msg K"), std::string::npos) << text;
  EXPECT_NE(text.find("1 ;  "), std::string::npos) << text;
}

}  // namespace
