/*
 * Tests the PDF parser from single values up to whole objects with streams, and the error records
 * that failures leave behind. A parse call takes a begin and an end pointer, fills a RefPtr and
 * returns where it stopped, or null on failure. The reason for a failure is then read from the
 * current error text or by walking the chain of records. Strings keep their escapes while parsing
 * and are decoded in a separate step, which has its own test. The last test checks how the records
 * word themselves.
 */
#include "pdf/PdfParser.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>

#include "core/Trace.h"
#include "pdf/PdfError.h"

namespace {

// Returns null when the parser reports failure, even if it had already filled v. Text left over
// after the value is not an error here. rest points into text, so a caller who asks for it must
// keep the string alive.
RefPtr<PdfValue> parseValue(const std::string& text, const char** rest = nullptr) {
  PdfParser parser;
  RefPtr<PdfValue> v;
  int error = 0;
  const char* end = parser.value(text.c_str(), text.c_str() + text.size(), v, error);
  if (rest != nullptr) *rest = end;
  return end != nullptr ? v : RefPtr<PdfValue>();
}

TEST(PdfParser, ValuesOfEveryKind) {
  TRACE_SCOPE("PdfParserTest");
  // content is compared with whichever field the tag selects; for null there is nothing to
  // compare.
  struct Case {
    const char* text;
    int32_t tag;
    const char* content;  // str, literal, or number as text
  };
  // Names and strings come back raw: #20 and backslash escapes are not decoded. Hex digits lose
  // their whitespace and an odd count is filled up with 0, so ABC becomes ABC0. A number with a
  // point is a Float even without decimals, and 12 0 R is read as one reference, not as a number
  // with text after it.
  const Case cases[] = {
      {"/Name", PdfValue::Literal, "Name"},
      {"/", PdfValue::Literal, ""},
      {"/A#20B", PdfValue::Literal, "A#20B"},
      {"(a(b)c)", PdfValue::String, "a(b)c"},
      {"(a\\)b)", PdfValue::String, "a\\)b"},
      {"(a\\\\)", PdfValue::String, "a\\\\"},
      {"<48656C6C6F>", PdfValue::HexString, "48656C6C6F"},
      {"<ABC>", PdfValue::HexString, "ABC0"},
      {"<4 1>", PdfValue::HexString, "41"},
      {"<>", PdfValue::HexString, ""},
      {"12", PdfValue::Number, "12"},
      {"-7", PdfValue::Number, "-7"},
      {"+3", PdfValue::Number, "3"},
      {"4.", PdfValue::Float, "4"},
      {".5", PdfValue::Float, "0.5"},
      {"-.5", PdfValue::Float, "-0.5"},
      {"3.25", PdfValue::Float, "3.25"},
      {"true", PdfValue::Boolean, "1"},
      {"false", PdfValue::Boolean, "0"},
      {"null", PdfValue::Null, ""},
      {"12 0 R", PdfValue::ObjRef, "12"},
      {"% comment\n 5", PdfValue::Number, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RefPtr<PdfValue> v = parseValue(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->tag, c.tag);
    // Switching on the parsed tag is enough, because the tag has just been compared with the
    // expected one.
    switch (v->tag) {
      case PdfValue::Literal: EXPECT_EQ(v->data.literal, c.content); break;
      case PdfValue::String:
      case PdfValue::HexString: EXPECT_EQ(v->data.str, c.content); break;
      case PdfValue::Number:
      case PdfValue::ObjRef: EXPECT_EQ(std::to_string(v->data.num), c.content); break;
      case PdfValue::Float: EXPECT_FLOAT_EQ(v->data.fnum, std::stof(c.content)); break;
      case PdfValue::Boolean: EXPECT_EQ(std::to_string(v->data.boolean), c.content); break;
      default: break;
    }
  }
}

// Offsets and lengths past 2 GiB (a /Prev, a /ByteRange) keep their value;
// the 32-bit field stays clamped.
TEST(PdfParser, NumbersPastTwoGibibytesKeepTheirValue) {
  RefPtr<PdfValue> range = parseValue("[0 2199990827 2200007213 333]");
  ASSERT_TRUE(range);
  ASSERT_EQ(range->tag, PdfValue::Array);
  ASSERT_EQ(range->data.ar->v.size(), 4u);
  const int64_t expected[4] = {0, 2199990827LL, 2200007213LL, 333};
  // The small numbers fill wide as well, so code reading offsets can use it for any Number without
  // looking at the size first.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(range->data.ar->v[i]->data.wide, expected[i]) << i;
  // 2199990827 is above 2147483647, so num stops at the 32-bit maximum instead of wrapping to a
  // negative value.
  EXPECT_EQ(range->data.ar->v[1]->data.num, std::numeric_limits<int32_t>::max());
  RefPtr<PdfValue> negative = parseValue("-3000000000");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->data.wide, -3000000000LL);
  EXPECT_EQ(negative->data.num, std::numeric_limits<int32_t>::min());
}

TEST(PdfParser, TextsThatAreNoValue) {
  TRACE_SCOPE("PdfParserTest");
  // An open string, array or dictionary key gives no value at all, not a partial one. 12ab and
  // 0x1F are refused as a whole, while 12xy in the next test yields 12; a change to number
  // scanning has to keep both.
  for (const char* text : {"<4G>", "(open", "trueX", "12ab", "0x1F", "[12 0 obj]", "[1 2", "<< /A >>", ".", "-", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseValue(text));
  }
}

TEST(PdfParser, NumberFollowedByIdentifierAndTypeTexts) {
  TRACE_SCOPE("PdfParserTest");
  const char* rest = nullptr;
  // A named string, because rest points into it after the call.
  std::string text = "12xy";
  RefPtr<PdfValue> v = parseValue(text, &rest);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->tag, PdfValue::Number);
  EXPECT_STREQ(rest, "xy");
  const char* names[] = {"Array", "Dictionary", "Number", "Float", "Literal", "String", "Unknown", "Boolean", "ObjRef", "Null"};
  // Pins the numbering as well as the words: tag 0 is Array and tag 9 is Null, so reordering the
  // tags breaks this.
  for (int tag = 0; tag < 10; ++tag) EXPECT_STREQ(PdfValue::typeText(tag), names[tag]);
}

TEST(PdfParser, ArraysAndDictionaries) {
  TRACE_SCOPE("PdfParserTest");
  // The three tokens 1 0 R become one element, which makes four and not six.
  RefPtr<PdfValue> a = parseValue("[1 0 R 2 [3] <</K /V>>]");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->data.ar->dim, 4);
  EXPECT_EQ(a->data.ar->v[0]->tag, PdfValue::ObjRef);
  EXPECT_EQ(a->data.ar->v[1]->tag, PdfValue::Number);
  EXPECT_EQ(a->data.ar->v[2]->tag, PdfValue::Array);
  EXPECT_EQ(a->data.ar->v[3]->tag, PdfValue::Dictionary);

  // The double brackets may be split by spaces. Duplicate keys stay in the list in source order,
  // and lookup returns the first, here 1.
  RefPtr<PdfValue> d = parseValue("< < /A 1 /B (x) /A 2 > >");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->tag, PdfValue::Dictionary);
  int n = 0;
  for (const PdfAVPair* p = d->data.dict.get(); p != nullptr; p = p->next.get()) ++n;
  EXPECT_EQ(n, 3);  // both /A entries are kept
  RefPtr<PdfValue> first = d->lookup("A");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data.num, 1);
  EXPECT_FALSE(d->lookup("Z"));
  RefPtr<PdfValue> empty = parseValue("<<>>");
  ASSERT_TRUE(empty);
  // An empty dictionary is a valid value whose pair list is null, so loops over data.dict must
  // accept null.
  EXPECT_FALSE(empty->data.dict);

  PdfParser sorted;
  sorted.sortKeys = true;
  std::string text = "<< /C 1 /A 2 /B 3 /A 4 >>";
  RefPtr<PdfValue> s;
  int error = 0;
  ASSERT_NE(sorted.value(text.c_str(), text.c_str() + text.size(), s, error), nullptr);
  std::string order;
  for (const PdfAVPair* p = s->data.dict.get(); p != nullptr; p = p->next.get()) order += p->key + std::to_string(p->value->data.num);
  // Keys are in ascending order and equal keys keep their source order (A 2 before A 4), so lookup
  // still meets the same first entry as in an unsorted list.
  EXPECT_EQ(order, "A2A4B3C1");
}

TEST(PdfParser, DeepNestingFailsCleanly) {
  TRACE_SCOPE("PdfParserTest");
  // The depth limit has to stop this before the nesting uses up the call stack; the result is a
  // null value, not a crash.
  std::string deep(1000000, '[');
  EXPECT_FALSE(parseValue(deep));
  std::string dicts;
  // Dictionaries nested as values must count towards the limit as well.
  for (int i = 0; i < 100000; ++i) dicts += "<</A ";
  EXPECT_FALSE(parseValue(dicts));
  // Exactly kMaxDepth levels are still accepted, so the limit is inclusive.
  std::string ok(PdfParser::kMaxDepth, '[');
  ok += std::string(PdfParser::kMaxDepth, ']');
  EXPECT_TRUE(parseValue(ok));
  // A long dictionary is released without recursion.
  std::string wide = "<<";
  for (int i = 0; i < 200000; ++i) wide += " /K" + std::to_string(i) + " 1";
  wide += " >>";
  // The temporary value dies at the end of this statement, which is where freeing 200000 linked
  // pairs one inside the other would overflow the stack.
  EXPECT_TRUE(parseValue(wide));
}

TEST(PdfParser, PositionsWithABase) {
  TRACE_SCOPE("PdfParserTest");
  std::string text = "7 0 obj << /Contents <ABCD> /N 5 >> endobj";
  PdfParser parser;
  // Positions are counted from src and shifted by srcBase, so a buffer cut from a larger file
  // reports offsets in that file.
  parser.src = text.c_str();
  parser.srcBase = 1000;
  RefPtr<PdfObject> object;
  int error = 0;
  ASSERT_NE(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr);
  RefPtr<PdfValue> c;
  int64_t position = 0;
  ASSERT_TRUE(lookupAVList(object->value->data.dict.get(), "Contents", c, position));
  // The position from lookupAVList is that of the key, here 1000 + 11, and not of its value.
  EXPECT_EQ(position, 1000 + static_cast<int64_t>(text.find("/Contents")));
  // Searching from 12 skips the opening brackets at 8 and finds the hex string at 21.
  EXPECT_EQ(c->srcStart, 1000 + static_cast<int64_t>(text.find('<', 12)));
  // srcEnd lies one past the closing bracket: the range 1021 to 1027 covers all six characters of
  // the value, brackets included.
  EXPECT_EQ(c->srcEnd, 1000 + static_cast<int64_t>(text.find('>') + 1));
}

// ok and error are separate results: without an object header the call fails with error 0, while
// an object that begins properly and then breaks gives error 1.
struct ObjectCase {
  const char* text;
  uint32_t flags;
  bool ok;
  int error;
  const char* errorText;  // start of the thread's error text, or null
  const char* data;       // stream data, or null
};

TEST(PdfParser, ObjectsAndStreams) {
  TRACE_SCOPE("PdfParserTest");
  // With both flags set, a missing endobj or a wrong stream length no longer fails the object.
  const uint32_t tolerant = PdfParser::TolerantLength | PdfParser::TolerantEndobj;
  // When a tolerant parser meets a wrong length, 2 or 99 for five bytes, it takes the data up to
  // endstream, and the line break before that word is then included: hello plus LF. A negative
  // length or a missing endstream fails even so. After the word stream a CR, an LF or both are
  // accepted, a space is not.
  const ObjectCase cases[] = {
      {"1 0 obj (x) endobj", 0, true, 0, nullptr, nullptr},
      {"% c\n1 0 obj 5 endobj", 0, true, 0, nullptr, nullptr},
      {"1 0 (x) endobj", 0, false, 0, "No header", nullptr},
      {"1 0 obj (x)", 0, false, 1, "missing endobj", nullptr},
      {"1 0 obj (x)", tolerant, true, 0, nullptr, nullptr},
      {"1 0 obj << /Length 5 >>\nstream\nhello\nendstream\nendobj", 0, true, 0, nullptr, "hello"},
      {"1 0 obj << /Length 5 >>\rstream\rhello endstream endobj", 0, true, 0, nullptr, nullptr},
      {"1 0 obj << /Length 5 >>\nstream\r\nhello\nendstream\nendobj", 0, true, 0, nullptr, "hello"},
      {"1 0 obj << /Length 5 >>\nstream\rhello\nendstream\nendobj", 0, true, 0, nullptr, "hello"},
      {"1 0 obj << /Length 5 >>\nstream hello\nendstream\nendobj", 0, false, 1, "LF expected", nullptr},
      {"1 0 obj << >>\nstream\nhello\nendstream\nendobj", 0, false, 1, "No Length-key", nullptr},
      {"1 0 obj << /Length (5) >>\nstream\nhello\nendstream\nendobj", 0, false, 1, "wrong Type of PdfValue", nullptr},
      {"1 0 obj << /Length 2 >>\nstream\nhello\nendstream\nendobj", 0, false, 1, nullptr, nullptr},
      {"1 0 obj << /Length 2 >>\nstream\nhello\nendstream\nendobj", tolerant, true, 0, nullptr, "hello\n"},
      {"1 0 obj << /Length 99 >>\nstream\nhello\nendstream\nendobj", tolerant, true, 0, nullptr, "hello\n"},
      {"1 0 obj << /Length -1 >>\nstream\nhello\nendstream\nendobj", tolerant, false, 1, nullptr, nullptr},
      {"1 0 obj << /Length 3 >>\nstream\nhello", tolerant, false, 1, nullptr, nullptr},
      {"1 0 obj << /Length 9 0 R >>\nstream\nhello\nendstream\nendobj", 0, false, 1, "No document", nullptr},
  };
  for (const ObjectCase& c : cases) {
    SCOPED_TRACE(c.text);
    // No document is passed, so a /Length given as a reference cannot be resolved and that case
    // fails.
    PdfParser parser(nullptr, c.flags);
    RefPtr<PdfObject> object;
    // Starts at a value no case expects, which proves that the parser sets error on success too.
    int error = -1;
    std::string text = c.text;
    const char* end = parser.object(text.c_str(), text.c_str() + text.size(), object, error);
    EXPECT_EQ(end != nullptr, c.ok);
    EXPECT_EQ(error, c.error);
    // Null means that the case makes no claim about the error text.
    if (c.errorText != nullptr) {
      EXPECT_EQ(std::string(traceGetError()).rfind(c.errorText, 0), 0u) << traceGetError();
    }
    if (c.data != nullptr) {
      ASSERT_TRUE(object->stream);
      EXPECT_EQ(std::string(object->stream->bytes.begin(), object->stream->bytes.end()), c.data);
    }
  }
}

TEST(PdfParser, FailedObjectsLeaveTheirRecords) {
  TRACE_SCOPE("PdfParserTest");
  PdfParser parser;
  RefPtr<PdfObject> object;
  int error = 0;
  std::string text = "1 0 obj ) endobj";
  EXPECT_EQ(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr);
  // root() gives the record from which prev() leads on to the others, as the loop further down
  // uses it.
  ErrorInfo* root = ErrorManager::root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->describe().toString(), "Invalid obj-value");

  // After the two declared bytes the parser meets llo instead of endstream, and with no tolerance
  // flags this is an error.
  text = "1 0 obj << /Length 2 >>\nstream\nhello\nendstream\nendobj";
  EXPECT_EQ(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr);
  EXPECT_EQ(error, 1);
  PdfDocumentError* parse = PdfDocumentError::find();
  ASSERT_NE(parse, nullptr);
  EXPECT_EQ(parse->kind, PdfDocumentError::Parse);
  // The object number stays -1 although the text itself says 1.
  EXPECT_EQ(parse->objNr, -1);
  // The record holds the complete source text of the failed object, so the message can quote it.
  EXPECT_EQ(parse->source, text);
  bool stream = false;
  bool tolerant = false;
  // One failure leaves several records. find() returned the Parse record, so the Stream record and
  // the note on tolerance have to be looked for along the chain.
  for (ErrorInfo* e = ErrorManager::root(); e != nullptr; e = e->prev()) {
    auto* pdf = dynamic_cast<PdfDocumentError*>(e);
    if (pdf != nullptr && pdf->kind == PdfDocumentError::Stream) stream = true;
    if (e->describe().toString() == "tolerant=false") tolerant = true;
  }
  EXPECT_TRUE(stream);
  EXPECT_TRUE(tolerant);
}

TEST(PdfParser, UnescapeLiteralString) {
  struct Case {
    std::string raw;
    std::string bytes;
  };
  // An escape takes at most three octal digits: \1234 is octal 123, or 0x53, followed by the
  // character 4. \777 is 511 and keeps its low eight bits, 0xFF. Before other characters, as in \q
  // and \8, only the backslash is dropped, as is one at the very end. A backslash before CR, LF or
  // CRLF removes the line break with it. The expected bytes that begin with zero need an explicit
  // length of 5.
  const Case cases[] = {
      {"A\\101\\nB\\q", std::string("AA\nBq")},
      {"\\(\\)\\\\", "()\\"},
      {"a\\\nb\\\r\nc\\\rd", "abcd"},
      {"\\0\\7\\777\\1234", std::string("\0\7\xff\x53" "4", 5)},
      {"\\8\\9x", "89x"},
      {"\\r\\t\\b\\f", "\r\t\b\f"},
      {"end\\", "end"},
  };
  for (const Case& c : cases) {
    // The result goes into a byte buffer with its own size, since decoded strings may contain zero
    // bytes.
    ByteBuffer out;
    unescapeLiteralString(c.raw, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size())), c.bytes) << c.raw;
  }
}

TEST(PdfParser, Accessors) {
  TRACE_SCOPE("PdfParserTest");
  std::string text = "1 0 obj << /Type /XObject /N 4 /F 1.5 >> endobj";
  PdfParser parser;
  RefPtr<PdfObject> object;
  int error = 0;
  ASSERT_NE(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr);
  std::string type;
  EXPECT_TRUE(object->getType(type));
  EXPECT_EQ(type, "XObject");
  int32_t n = 0;
  EXPECT_TRUE(object->value->lookup("N")->getNumber(n));
  EXPECT_EQ(n, 4);
  // A Float is not converted to a whole number: the accessor refuses 1.5 and leaves the reason as
  // the error text.
  EXPECT_FALSE(object->value->lookup("F")->getNumber(n));
  EXPECT_EQ(std::string(traceGetError()).rfind("Number expected", 0), 0u);
  EXPECT_FALSE(object->value->lookup("N")->getLiteral(type));
  EXPECT_EQ(std::string(traceGetError()).rfind("Literal expected", 0), 0u);

  text = "2 0 obj [1] endobj";
  ASSERT_NE(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr);
  RefPtr<PdfValue> v;
  EXPECT_FALSE(object->lookupDictionary("N", v));
  EXPECT_EQ(std::string(traceGetError()).rfind("Dictionary expected", 0), 0u);
  // A value that is not a dictionary has no type, and this counts as success with an empty text. A
  // /Type that is not a name, tested below, is a failure. Callers therefore have to check both the
  // result and the text.
  EXPECT_TRUE(object->getType(type));
  EXPECT_TRUE(type.empty());
  text = "3 0 obj << /Type 5 >> endobj";
  ASSERT_NE(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr);
  EXPECT_FALSE(object->getType(type));
}

TEST(PdfError, Texts) {
  TRACE_SCOPE("PdfErrorTest");
  // Built in pieces because a literal with the zero inside would end there; the size is passed
  // along for the same reason.
  std::string source = std::string("abc") + '\0' + "def";
  PdfDocumentError::raiseParse(false, 12, 3456, source.data(), source.size());
  PdfDocumentError* e = PdfDocumentError::find();
  ASSERT_NE(e, nullptr);
  std::string expected = "Could not parse object 12 at 3456. Source of object:\nabc0def\n(1 zero-bytes substituted by ascii-0)";
  EXPECT_EQ(e->describe().toString(), expected);
  // describe() does not repeat the note about substituted bytes, so the order of these two checks
  // matters.
  EXPECT_EQ(e->describe().toString(), "Could not parse object 12 at 3456. Source of object:\nabc0def");

  std::string big(3000, 'x');
  PdfDocumentError::raiseParse(false, 1, 2, big.data(), big.size());
  std::string text = PdfDocumentError::find()->describe().toString();
  // Of the 3000 bytes 2048 are quoted, and the closing note, 29 characters long, follows them
  // directly without a line break.
  EXPECT_EQ(text.size(), std::string("Could not parse object 1 at 2. Source of object:\n").size() + 2048 + 29);
  EXPECT_EQ(text.substr(text.size() - 29), "(src shortened to 2048 bytes)");

  PdfDocumentError::raiseDangling(false, 7);
  EXPECT_EQ(PdfDocumentError::find()->describe().toString(), "Dangling reference to 7");
  RefPtr<FormlessError> onTop(new FormlessError(true, "context"));
  // find() passes over the record of another type and returns the PdfDocumentError beneath it.
  EXPECT_EQ(PdfDocumentError::find()->kind, PdfDocumentError::Dangling);

  PdfDocumentError::raise(false, PdfDocumentError::Stream);
  // A Stream record raised by itself has no wording of its own and falls back to this general
  // text.
  EXPECT_EQ(PdfDocumentError::find()->describe().toString(), "Unclassified error");

  // Cleared first, so that the answer of pdfIsFormatError below rests on the tag and record added
  // here and not on earlier ones.
  traceClearErrorInfo();
  traceAddErrorTag("ErrFileCorrupt");
  PdfXRefError::raise(false, PdfXRefError::CantLocateStartxref);
  EXPECT_EQ(PdfDocumentError::find()->describe().toString(), "CantLocateStartxref");
  EXPECT_TRUE(pdfIsFormatError());
  struct Code {
    int32_t kind;
    int32_t code;
    const char* name;
  };
  // Codes are numbered separately for each kind: code 2 is CantLocateXref under kind 1 but
  // UnsupportedPredictor under kind 2. A code is meaningful only together with its kind.
  const Code codes[] = {{1, 2, "CantLocateXref"}, {1, 7, "InvalidEntrySize"}, {2, 0, "EncryptionDictionary"},
                        {2, 1, "FreeSignatureField"}, {2, 2, "UnsupportedPredictor"}, {3, 1, "CantInterpretContentsString"}};
  for (const Code& c : codes) {
    if (c.kind == 1) PdfXRefError::raise(false, c.code);
    if (c.kind == 2) PdfUnsupportedError::raise(false, c.code);
    if (c.kind == 3) PdfContentsError::raise(false, c.code);
    // The records are not cleared between rounds, so this also checks that the latest one is found
    // first.
    PdfDocumentError* found = PdfDocumentError::find();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, c.kind);
    EXPECT_EQ(found->describe().toString(), c.name);
  }
}

}  // namespace
