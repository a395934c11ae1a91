/*
 * Checks how catalog lines of the form label [KEY] = "text" become lookup tables: message families
 * derived from EnumStringMap, looked up by number, and the OID names, looked up by string. A block
 * of such lines reaches a table in two ways: parsed first and handed to moveText or load, or raw
 * through setPendingBlock, to be read at the first lookup. Several tests compare the two, since
 * both must give the same texts. Vxb2StrMap and OidNameMap are shared instances, so what one test
 * loads stays there until another block replaces it.
 */
#include "messages/EnumStringMap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "asn1/OidNameIfc.h"
#include "core/Str2StrStrMap.h"
#include "core/CatalogLineSupport.h"
#include "core/TraceTestSupport.h"
#include "messages/OidNameMap.h"
#include "messages/Vxb2StrMap.h"

namespace {

// A small family of its own, so the tests see the mechanism alone.
#define TEST_MSG_KEYS(X) X(T_FIRST) X(T_SECOND) X(T_THIRD)
// The enum and the key table below expand the same list, so an id and its key cannot drift apart.
// kTestNone takes 0, the three keys take 1 to 3 and kTestEnd becomes 4.
enum TestMsgId : int32_t { kTestNone = 0, TEST_MSG_KEYS(QV_MSG_ENUMERATOR) kTestEnd };
const char* const kTestKeys[] = {TEST_MSG_KEYS(QV_MSG_KEYNAME)};

class TestFamily : public EnumStringMap {
 public:
  // The count passed is that of the keys, 4 - 1 = 3; id 0 has no entry in kTestKeys.
  TestFamily() : EnumStringMap("tst", "TestFamily : ", kTestKeys, kTestEnd - 1) {}
};

Str2StrStrMap block(const std::u16string& text) {
  Str2StrStrMap map;
  map.parse(text);
  return map;
}

// kOnce holds T, T_A and T_AB together, so a check that took a common prefix for a repeat would
// fail here. Both checks run at compile time and stop the build.
constexpr const char* kTwice[] = {"T_A", "T_B", "T_A"};
constexpr const char* kOnce[] = {"T_A", "T_B", "T_AB", "T"};
static_assert(!keysAreDistinct(kTwice));
static_assert(keysAreDistinct(kOnce));

TEST(EnumStringMapTest, EmptyBeforeTheLoad) {
  TestFamily family;
  EXPECT_EQ(family.size(), 0u);
  // Before a load the valid ids 1 and 3 answer just like -1, 0 and 4, which lie outside the range.
  for (int32_t id : {-1, 0, 1, 3, 4}) EXPECT_EQ(family.getText(id), u"") << id;
}

TEST(EnumStringMapTest, IdsArePositionsAndMissingKeysShowTheirNames) {
  TestFamily family;
  std::ostringstream report;
  // T_FIRST comes twice and its later line wins. T_SECOND stands under another label only, so it
  // counts as missing and shows its own name.
  family.moveText(block(u"tst [T_THIRD] = \"third\";\r\n"
                        u"tst [T_FIRST] = \"first\";\r\n"
                        u"tst [T_UNLISTED] = \"nobody\";\r\n"
                        u"tst [T_FIRST] = \"first, later line\";\r\n"
                        u"other [T_SECOND] = \"other label\";"),
                  report);
  EXPECT_EQ(T_FIRST, 1);
  EXPECT_EQ(T_THIRD, 3);
  EXPECT_EQ(family.size(), 3u);
  EXPECT_EQ(family.getText(T_FIRST), u"first, later line");
  EXPECT_EQ(family.getText(T_SECOND), u"T_SECOND");
  EXPECT_EQ(family.getText(T_THIRD), u"third");
  EXPECT_EQ(family.getText(0), u"");
  EXPECT_EQ(family.getText(4), u"");
  // The report lists the missing keys under the family's title, then the keys of its label that
  // the family does not know. Lines of other labels appear in neither list.
  EXPECT_EQ(report.str(), "\nTestFamily : \nT_SECOND\nzuviel : \nT_UNLISTED\n");
  // Ids count from 1, so id 2 is the second entry of kTestKeys; an id past the end gives null
  // instead of a name.
  EXPECT_STREQ(family.keyName(2), "T_SECOND");
  EXPECT_EQ(family.keyName(4), nullptr);
}

TEST(EnumStringMapTest, BlockWithoutTheLabelGivesEveryKeyItsName) {
  TestFamily family;
  std::ostringstream report;
  family.moveText(block(u"other [T_FIRST] = \"x\";"), report);
  for (int32_t id = 1; id <= 3; ++id) EXPECT_EQ(family.getText(id), std::u16string(u"T_") + (id == 1 ? u"FIRST" : id == 2 ? u"SECOND" : u"THIRD"));
  // Nothing is left over under the label, so the report ends without the second heading.
  EXPECT_EQ(report.str(), "\nTestFamily : \nT_FIRST\nT_SECOND\nT_THIRD\n");
}

TEST(EnumStringMapTest, EmptyQuotedTextCountsAsMissing) {
  TestFamily family;
  std::ostringstream report;
  // An empty text is replaced by the key name, so after a load an empty answer means an id outside
  // the range.
  family.moveText(block(u"tst [T_FIRST] = \"\";"), report);
  EXPECT_EQ(family.getText(T_FIRST), u"T_FIRST");
}

TEST(EnumStringMapTest, SecondLoadReplacesTheFirst) {
  TestFamily family;
  std::ostringstream report;
  family.moveText(block(u"tst [T_FIRST] = \"a\";\ntst [T_SECOND] = \"b\";"), report);
  // A load starts from nothing: the "a" of the first block is not kept for T_FIRST, although the
  // second block says nothing about that key.
  family.moveText(block(u"tst [T_SECOND] = \"c\";"), report);
  EXPECT_EQ(family.getText(T_FIRST), u"T_FIRST");
  EXPECT_EQ(family.getText(T_SECOND), u"c");
}

TEST(EnumStringMapTest, MissingKeysAreTracedUnderTheirKeyword) {
  // The capture has to exist before the load, because the lines are written while moveText runs.
  TraceCapture capture("missingMessages nohdr");
  TestFamily family;
  std::ostringstream report;
  family.moveText(block(u"tst [T_FIRST] = \"a\";"), report);
  std::string text = capture.text();
  EXPECT_NE(text.find("no message for T_SECOND"), std::string::npos) << text;
  EXPECT_EQ(text.find("no message for T_FIRST"), std::string::npos) << text;
}

TEST(EnumStringMapTest, FoundKeysAreTracedWithTheirText) {
  TraceCapture capture("EnumStringMap::moveText nohdr");
  TestFamily family;
  std::ostringstream report;
  family.moveText(block(u"tst [T_FIRST] = \"Gr\u00fc\u00dfe\";"), report);
  // The trace is UTF-8: U+00FC becomes C3 BC and U+00DF becomes C3 9F. The literal is split before
  // the e, which would otherwise be read as one more hex digit of the escape.
  EXPECT_NE(capture.text().find("T_FIRST <- Gr\xc3\xbc\xc3\x9f" "e"), std::string::npos) << capture.text();
}

TEST(EnumStringMapTest, ContainerFamilyTracesItsSizes) {
  TraceCapture capture("initVxbMsgMap nohdr");
  std::ostringstream report;
  Vxb2StrMap::instance().moveText(block(u"vxbMsg [VXB_VERIFY_OK] = \"ok\";\r\n"
                                        u"vxbMsg [VXB_VLOG_FILENAME] = \"left over\";"),
                                  report);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Size 1", "Size 2", "Size 1"}));
  EXPECT_EQ(getVxbMsgText(VXB_VERIFY_OK), u"ok");
  EXPECT_EQ(getVxbMsgText(VXB_VERIFY_FILE), u"VXB_VERIFY_FILE");
  EXPECT_EQ(getVxbMsgText(kVxbMsgCount + 1), u"");
  // VXB_VLOG_FILENAME carries the right label but is no key of the family, so it ends up in the
  // report.
  EXPECT_NE(report.str().find("zuviel : \nVXB_VLOG_FILENAME\n"), std::string::npos);
}

// A first use while tracing is on traces the sizes as the load does: the
// family's lines moved out of the parsed block leave its size as it was.
TEST(EnumStringMapTest, ContainerFamilyTracesItsSizesOnItsFirstUse) {
  TraceCapture capture("initVxbMsgMap nohdr");
  // The shared instance may hold texts from an earlier test; a new pending block makes the next
  // lookup a first use again.
  Vxb2StrMap::instance().setPendingBlock(u"vxbMsg [VXB_VERIFY_OK] = \"ok\";\r\n"
                                         u"vxbMsg [VXB_VLOG_FILENAME] = \"left over\";");
  EXPECT_EQ(getVxbMsgText(VXB_VERIFY_OK), u"ok");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Size 1", "Size 2", "Size 1"}));
}

// A handed-over block is parsed on the first lookup, as moveText would
// parse it; an explicit load before that use replaces it.
TEST(EnumStringMapTest, PendingBlockLoadsOnFirstUseUnlessLoadedBefore) {
  TestFamily family;
  family.setPendingBlock(u"tst [T_FIRST] = \"pending\";\r\nother [T_SECOND] = \"x\";");
  EXPECT_EQ(family.getText(T_FIRST), u"pending");
  EXPECT_EQ(family.getText(T_SECOND), u"T_SECOND");
  EXPECT_EQ(family.size(), 3u);

  std::ostringstream report;
  family.setPendingBlock(u"tst [T_FIRST] = \"never parsed\";");
  // The explicit load discards the waiting block, so the lookup of T_FIRST below finds its name
  // and not "never parsed".
  family.moveText(block(u"tst [T_SECOND] = \"explicit\";"), report);
  EXPECT_EQ(family.getText(T_FIRST), u"T_FIRST");
  EXPECT_EQ(family.getText(T_SECOND), u"explicit");

  // The reverse order: a block handed over after a load replaces that load's texts in turn.
  // loadPending reads it at once and fills a report, so T_SECOND loses "explicit" and is listed as
  // missing.
  family.setPendingBlock(u"tst [T_THIRD] = \"later catalog\";");
  std::ostringstream pendingReport;
  family.loadPending(pendingReport);
  EXPECT_EQ(pendingReport.str(), "\nTestFamily : \nT_FIRST\nT_SECOND\n");
  EXPECT_EQ(family.getText(T_THIRD), u"later catalog");
  EXPECT_EQ(family.getText(T_SECOND), u"T_SECOND");
}

TEST(OidNameMapTest, PendingBlockLoadsOnFirstUse) {
  OidNameMap::setPendingBlock(u"oid [\"2 5 4 6\"] = \"Country\";");
  // The lookup goes through oidNames(), yet the size is read from the instance: both lead to the
  // same table.
  EXPECT_EQ(oidNames().getName("2 5 4 6"), u"Country");
  EXPECT_EQ(OidNameMap::instance().size(), 1u);
  OidNameMap::setPendingBlock(u"oid [\"2 5 4 3\"] = \"Name\";");
  OidNameMap::load(block(u"oid [\"2 5 4 7\"] = \"Locality\";"));
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 3"), u"2 5 4 3");
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 7"), u"Locality");
}

TEST(OidNameMapTest, LoadAndLookup) {
  // Two of the five lines count. The repeated OID keeps its last name, the line with text after
  // its closing quote is dropped as a whole, and the msg line has the wrong label.
  OidNameMap::load(block(u"oid [\"2 5 4 6\"] = \"Country\";\r\n"
                         u"oid [\"2 5 4 3\"] = \"first\";\r\n"
                         u"oid [\"2 5 4 3\"] = \"Name\";\r\n"
                         u"oid [\"2 5 4 7\"] = \"Locality\" ] = \"x\";\r\n"
                         u"msg [\"2 5 4 8\"] = \"not an oid line\";"));
  EXPECT_EQ(OidNameMap::instance().size(), 2u);
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"Country");
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 3"), u"Name");
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 7"), u"2 5 4 7");
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 8"), u"2 5 4 8");
  // The lookup compares the OID as written, so dots or a trailing blank make it a miss, and a miss
  // returns the string that was asked for.
  EXPECT_EQ(OidNameMap::instance().getName("2.5.4.6"), u"2.5.4.6");
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6 "), u"2 5 4 6 ");

  // A block without an oid line still replaces the table and leaves it empty.
  OidNameMap::load(block(u"msg [K] = \"no oid line\";"));
  EXPECT_EQ(OidNameMap::instance().size(), 0u);
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"2 5 4 6");
}

// Families of the keys the generated lines use: one that lists a key twice
// (its second id never takes a text) and one whose keys are distinct.
const char* const kGeneratedKeys[] = {"T_A", "T_B", "T_C", "K", "T_A"};

class GeneratedFamily : public EnumStringMap {
 public:
  GeneratedFamily() : EnumStringMap("tst", "Generated : ", kGeneratedKeys, 5) {}
};

class DistinctFamily : public EnumStringMap {
 public:
  // The count of 4 ends before the repeated T_A, so the keys this family sees are distinct, as the
  // last argument requires.
  DistinctFamily() : EnumStringMap("tst", "Distinct : ", kGeneratedKeys, 4, true) {}
};

Str2StrStrMap tracedBlock(const std::u16string& text) {
  Str2StrStrMap map;
  parseText(map, text.data(), text.size());
  return map;
}

// The first use that notes where the texts stand against the load that
// parses the block and moves its texts: the same text for every id, on
// random blocks, for the families and for the OID names.
TEST(EnumStringMapTest, FirstUseWithoutParseAgreesWithTheLoad) {
  // With tracing on, the first use would parse like the load, and the comparison would set one way
  // against itself.
  ASSERT_TRUE(parserTraceIsOff());
  CatalogLineGenerator generator(99);
  const std::vector<std::string> oids = {"2 5 4 6", "1 2 840", "T_A", "K", "T_UNLISTED", "absent"};
  for (int round = 0; round < 1500; ++round) {
    // The argument runs from 1 to 30 and starts again, so round 29 passes 30 and round 30 passes
    // 1.
    std::u16string text = generator.text(1 + round % 30);
    Str2StrStrMap block = tracedBlock(text);
    std::ostringstream report;
    GeneratedFamily lazy, loaded;
    DistinctFamily distinct, distinctLoaded;
    lazy.setPendingBlock(text);
    distinct.setPendingBlock(text);
    loaded.moveText(block, report);
    distinctLoaded.moveText(block, report);
    // Ids 0 and 6 lie outside both families. Id 5 is the repeated T_A in one and already out of
    // range in the other.
    for (int32_t id = 0; id <= 6; ++id) {
      ASSERT_EQ(lazy.getText(id), loaded.getText(id)) << round << " id " << id;
      ASSERT_EQ(distinct.getText(id), distinctLoaded.getText(id)) << round << " id " << id;
    }
    EXPECT_EQ(lazy.getText(5), u"T_A");  // the key's second id
    EXPECT_EQ(lazy.size(), loaded.size());

    OidNameMap::load(block);
    // The names and the size are copied before the pending block is set, because both ways fill
    // the same instance.
    std::vector<std::u16string> names;
    for (const std::string& oid : oids) names.push_back(OidNameMap::instance().getName(oid));
    size_t count = OidNameMap::instance().size();
    OidNameMap::setPendingBlock(text);
    for (size_t i = 0; i < oids.size(); ++i)
      ASSERT_EQ(OidNameMap::instance().getName(oids[i]), names[i]) << round << " " << oids[i];
    ASSERT_EQ(OidNameMap::instance().size(), count) << round;
  }
}

// While tracing is on the first use parses the block as the load does
// (its trace lines come out), with the same texts.
TEST(EnumStringMapTest, FirstUseParsesWhileTracingIsOn) {
  const std::u16string text = u"tst [T_B] = \"b\\n\";\r\ntst [T_A] = \"a\";\r\ntst [T_A] = \"later\";";
  // This family has neither T_A nor T_B, so its first id shows its name. The lookup comes before
  // the capture and so runs untraced.
  TestFamily quiet;
  quiet.setPendingBlock(text);
  std::u16string expected = quiet.getText(T_FIRST);
  TraceCapture capture("EnumStringMap::moveText nohdr");
  EXPECT_FALSE(parserTraceIsOff());
  GeneratedFamily traced;
  traced.setPendingBlock(text);
  EXPECT_EQ(traced.getText(1), u"later");
  // The block holds a backslash and an n; the lookup turns them into one line break.
  EXPECT_EQ(traced.getText(2), u"b\n");
  EXPECT_NE(capture.text().find("T_A <- later"), std::string::npos) << capture.text();
  EXPECT_EQ(expected, u"T_FIRST");
}

// The key step on a family that noted its texts keeps every other text.
TEST(EnumStringMapTest, KeyStepAfterAFirstUseKeepsTheOtherTexts) {
  GeneratedFamily family;
  family.setPendingBlock(u"tst [T_A] = \"a\";\r\ntst [T_B] = \"b\\tc\";");
  EXPECT_EQ(family.getText(1), u"a");
  Str2StrMap work;
  work.set("T_C", u"c");
  std::ostringstream report;
  // This overload sets the text of one id from a map without labels. T_C is the third key, hence
  // id 3.
  EXPECT_TRUE(family.moveText(work, 3, "T_C", report));
  EXPECT_EQ(family.getText(1), u"a");
  // The escape must still come out as a tab after the step, although this text was not looked up
  // before it.
  EXPECT_EQ(family.getText(2), u"b\tc");
  EXPECT_EQ(family.getText(3), u"c");
  EXPECT_EQ(family.getText(4), u"K");
  EXPECT_EQ(family.size(), 5u);
}

}  // namespace
