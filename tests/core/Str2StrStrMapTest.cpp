/*
 * Checks the reader of catalog lines of the form label [key] = "text"; which fills a map from
 * label to key to text. There are two ways through it: parse() scans the text without trace lines
 * while tracing is off, and parseText() runs the traced loop that splits lines into items. Several
 * tests hold the two against each other, and these need tracing off, because otherwise parse()
 * takes the traced loop too and the comparison shows nothing. Other tests turn tracing on and read
 * the messages from the capture.
 */
#include "core/Str2StrStrMap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/CatalogLineSupport.h"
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
  // A line makes an entry if its items follow the pattern up to the semicolon. What comes after
  // that does no harm: the # behind the semicolon is ignored, while the # before the equals sign
  // drops the line. Raw CRs are removed before escapes are resolved, so a real CR disappears but a
  // backslash followed by r still yields one. An empty text makes no entry.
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

// The traced line loop itself gives the same on every case.
TEST(Str2StrStrMapTest, TracedLineLoopReadsTheSameLines) {
  ASSERT_TRUE(parserTraceIsOff());
  const std::u16string lines[] = {u"msg [K] = \"text\";", u"msg [K] = \"\";", u"msg [K] = \"a\rb\";\r",
                                  u"msg [\"K\"] = \"a\" ] = \"b\";", u"msg [K\u00e4] = \"text\";"};
  for (const std::u16string& line : lines) {
    Str2StrStrMap traced;
    // Called directly, since parse() would choose the scan while tracing is off.
    parseText(traced, line.data(), line.size());
    EXPECT_EQ(entry(traced, "msg", "K"), entry(parsed(line), "msg", "K"));
  }
}

TEST(Str2StrStrMapTest, Escapes) {
  // The text holds six escapes. The first five give quote, backslash, LF, CR and tab; the unknown
  // one loses its backslash and leaves q.
  Str2StrStrMap map = parsed(u"msg [K] = \"\\\"\\\\\\n\\r\\t\\q\";");
  EXPECT_EQ(entry(map, "msg", "K"), std::u16string(u"\"\\\n\r\tq"));
}

TEST(Str2StrStrMapTest, EscapeTraces) {
  TraceCapture capture("TextItem::parseString nohdr");
  parsed(u"msg [K] = \"a\\qb\";");
  // 0x71 is the code of q, the character after the backslash.
  EXPECT_NE(capture.text().find("wrong escape char (0x71)"), std::string::npos) << capture.text();
}

TEST(Str2StrStrMapTest, SplitErrorsAndEmptyItemsAreTraced) {
  TraceCapture capture("splitLine TextItem::parse nohdr");
  LineItems items;
  // splitLine is given the line with a zero unit at its end, which these tests append themselves.
  // Columns count from 0: "msg [K" fills 0 to 5, so the bad character is at 6.
  EXPECT_FALSE(splitLine(items, std::u16string(u"msg [K\u00e4] = \"t\";") + u'\0'));
  EXPECT_EQ(items.size(), 3u);  // the items before the error stay
  std::string text = capture.text();
  EXPECT_NE(text.find("parse error"), std::string::npos) << text;
  EXPECT_NE(text.find("splitLine error at column 6"), std::string::npos) << text;

  EXPECT_TRUE(splitLine(items, std::u16string(u"msg [K] = \"\";") + u'\0'));
  // The line has seven parts, but the empty text gives no item, which leaves six. The three items
  // of the failed call are gone, so the list is started anew.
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
  // The text of a quoted item comes without its quotes, while the comment below keeps its slashes.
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
  // The size counts labels, not entries: msg and dlgMsg. The same key under two labels stays
  // apart, and under one label the later line wins.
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
  // The line feed is at index 4 and the position moves past it, to where the next line starts.
  EXPECT_EQ(position, 5u);
  getLine(text.data(), text.size(), position, line);
  EXPECT_EQ(line, u"c");
  getLine(text.data(), text.size(), position, line);
  EXPECT_EQ(line, u"d");
  // The last line has no line feed, yet the position moves on as if one stood at the end: 10 for a
  // text of 9 units. A loop that stops when the position equals the size would miss the end.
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
  // The key went with the first take(), so the second finds nothing and must leave the output as
  // it was.
  EXPECT_FALSE(keys.take("A", text));
  EXPECT_EQ(text, u"unchanged");

  TraceCapture capture("Str2StrMap::writeRest nohdr");
  std::ostringstream sink;
  keys.writeRest(sink);
  // The list names the keys that were not taken, without their texts. For an empty map even the
  // heading is left out, as the check below shows.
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
  // 7 is the number of items in the line, followed by its label and key. The lone semicolon of the
  // second line is traced as well, with one item.
  EXPECT_NE(text.find("7 msg K"), std::string::npos) << text;
  EXPECT_NE(text.find("1 ;  "), std::string::npos) << text;
}

// The scan without trace lines against the traced line loop, on random
// texts that mix every corner of the grammar: the same labels, keys and
// texts, the later line of a key winning.
TEST(Str2StrStrMapTest, ScanAgreesWithTheTracedLineLoop) {
  ASSERT_TRUE(parserTraceIsOff());
  CatalogLineGenerator generator(2024);
  size_t entries = 0;
  for (int round = 0; round < 3000; ++round) {
    // The argument runs from 1 to 40 and starts again, 75 times over the 3000 rounds.
    std::u16string text = generator.text(1 + round % 40);
    Str2StrStrMap traced;
    parseText(traced, text.data(), text.size());
    Str2StrStrMap scanned;
    scanned.parse(text);
    // Comparing the sizes also catches a label that just one of the two maps has and that the loop
    // below does not ask for.
    ASSERT_EQ(scanned.size(), traced.size()) << round;
    for (const std::string& label : CatalogLineGenerator::labels()) {
      Str2StrMap a = scanned.get(label);
      Str2StrMap b = traced.get(label);
      ASSERT_EQ(a.entries(), b.entries()) << round << " " << label;
      entries += b.size();
    }
  }
  EXPECT_GT(entries, 10000u);  // the texts hold entry lines, not only dropped ones
}

// Lines of the common shape come as views into the text, escapes still in
// them; other entry lines with their items resolved.
TEST(Str2StrStrMapTest, ScanGivesViewsIntoTheText) {
  // Copies key and text into strings during the call, because the views of a transient entry are
  // not valid afterwards. Later checks may use the flags in seen, but its views just for entries
  // that are not transient.
  struct Collect : EntrySink {
    std::vector<ScannedEntry> seen;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> texts;
    void entry(const ScannedEntry& e) override {
      seen.push_back(e);  // a transient entry's views go with the call
      keys.emplace_back(e.key);
      std::u16string t;
      // The view still holds the backslashes here, so they are resolved on copying. An unescaped
      // text can be taken as it is.
      if (e.escaped) appendUnescaped(t, e.text);
      else t.assign(e.text);
      texts.push_back(t);
    }
  } sink;
  const std::u16string text =
      u"msg [A] = \"plain\";\r\n"
      u"  msg\t[ \"1 2\" ] =\"x\\ty\\q\\\"\" ; // c\r\n"
      u"msg \"[\" B ] = \"odd\";\r\n"
      u"// msg [C] = \"comment\";\r\n"
      u"msg [D] = \"\";";
  scanEntries(text.data(), text.size(), sink);
  // Five lines give three entries: the comment line and the line with the empty text reach the
  // sink not at all.
  ASSERT_EQ(sink.seen.size(), 3u);
  EXPECT_FALSE(sink.seen[0].transient);
  EXPECT_FALSE(sink.seen[0].escaped);
  EXPECT_GE(sink.seen[0].text.data(), text.data());
  EXPECT_EQ(sink.texts[0], u"plain");
  EXPECT_EQ(sink.keys[1], u"1 2");
  EXPECT_TRUE(sink.seen[1].escaped);
  EXPECT_EQ(sink.texts[1], u"x\tyq\"");
  EXPECT_TRUE(sink.seen[2].transient);  // the quoted sign: read by splitLine
  EXPECT_EQ(sink.keys[2], u"B");
  EXPECT_EQ(sink.texts[2], u"odd");
}

// Tracing on for any name: parse reads by the traced line loop.
TEST(Str2StrStrMapTest, ParseTracesItsLinesWhileTracingIsOn) {
  TraceCapture capture("parseText nohdr");
  EXPECT_FALSE(parserTraceIsOff());
  parsed(u"msg [K] = \"t\";\r\nmsg [L] = \"u\";");
  // The first line has 14 characters, then CR and LF, so the second starts at position 16.
  EXPECT_NE(capture.text().find("pos=16"), std::string::npos) << capture.text();
}

}  // namespace
