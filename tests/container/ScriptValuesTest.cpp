// Script values, dictionaries and the two stacks.
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"
#include "container/script/PsDictionary.h"
#include "container/script/PsObject.h"
#include "container/script/PsStacks.h"
#include "core/IniDictionary.h"
#include "core/Trace.h"

namespace {

// Covers the value objects of the script language, the dictionaries that map key texts to them,
// and the operand and execution stacks that hold them. The tests make objects through a PsArena,
// which owns them, while dictionaries and stacks keep bare pointers; the arena is therefore
// declared first and destroyed last. Error messages are read from the shared trace state, so a
// test clears it before the call whose message it checks.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ScriptValuesTest, TextFormsNameTypeAttributeAndValue) {
  PsArena arena;
  PsObject* procedure = arena.adopt(PsObject::makeProcedure(arena.adopt(PsObject::makeInteger(1))));
  // The attribute 7 is neither literal nor executable and has to show as the fallback text "egal".
  PsObject* odd = arena.adopt(PsObject::makeName("odd", 7));
  struct Case {
    PsObject* object;
    const char* text;
  } cases[] = {
      {arena.adopt(PsObject::makeName("x", kPsLiteral)), "Name(Literal):x"},
      {arena.adopt(PsObject::makeName("run", kPsExecutable)), "Name(Executable):run"},
      {arena.adopt(PsObject::makeInteger(12)), "Integer(Literal):12"},
      {arena.adopt(PsObject::makeInteger(-7)), "Integer(Literal):-7"},
      {arena.adopt(PsObject::makeFloat(1.5f)), "Float(Literal):1.500000"},
      {arena.adopt(PsObject::makeFloat(2.0f)), "Float(Literal):2.000000"},
      {arena.adopt(std::make_unique<PsObject>(false)), "Boolean(Literal):false"},
      {arena.adopt(std::make_unique<PsObject>(true)), "Boolean(Literal):true"},
      {arena.adopt(std::make_unique<PsObject>("a b")), "String(Literal):a b"},
      {arena.adopt(std::make_unique<PsObject>()), "Name(Literal):"},
      {procedure, "Array(Executable):"},
      {odd, "Name(egal):odd"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.object->toString(), c.text);

  // A long String is cut to the 512-byte buffer.
  std::string longText(2000, 'q');
  PsObject* big = arena.adopt(std::make_unique<PsObject>(longText.c_str()));
  std::string shown = big->toString();
  // The buffer holds 511 characters and the closing NUL. The type prefix counts towards them, so
  // fewer than 511 characters of the value are shown.
  EXPECT_EQ(shown.size(), 511u);
  EXPECT_EQ(shown.rfind("String(Literal):qqq", 0), 0u);
}

// No accessor converts: an Integer is refused by psFloat and a Float by integer, even though both
// hold numbers. A pointer accessor reports the wrong type with null, a number accessor with -1,
// and each leaves its message in the trace error.
TEST(ScriptValuesTest, AccessorsAnswerTheirTypeOnly) {
  TRACE_SCOPE("test");
  PsArena arena;
  PsObject* text = arena.adopt(std::make_unique<PsObject>("abc"));
  PsObject* integer = arena.adopt(PsObject::makeInteger(42));
  PsObject* real = arena.adopt(PsObject::makeFloat(0.25f));
  PsObject* name = arena.adopt(PsObject::makeName("n", kPsLiteral));

  EXPECT_STREQ(text->string(), "abc");
  int32_t i = 0;
  EXPECT_EQ(integer->integer(&i), 0);
  EXPECT_EQ(i, 42);
  float f = 0;
  EXPECT_EQ(real->psFloat(&f), 0);
  EXPECT_EQ(f, 0.25f);

  struct Wrong {
    std::function<bool()> call;
    const char* error;
  } wrong[] = {
      {[&] { return name->string() == nullptr; }, "not a string constant"},
      {[&] { return integer->string() == nullptr; }, "not a string constant"},
      {[&] { return real->integer(&i) == -1; }, "not a integer constant"},
      {[&] { return text->integer(&i) == -1; }, "not a integer constant"},
      {[&] { return integer->psFloat(&f) == -1; }, "not a float constant"},
  };
  // The calls are wrapped in lambdas so that each one runs after the error was cleared; made while
  // the table was built, their messages would be mixed.
  for (const Wrong& w : wrong) {
    traceClearError();
    EXPECT_TRUE(w.call());
    EXPECT_NE(std::string(traceGetError()).find(w.error), std::string::npos) << traceGetError();
  }
  // Only Names and Strings have key texts; a number's cell is never one.
  EXPECT_STREQ(name->keyText(), "n");
  EXPECT_STREQ(text->keyText(), "abc");
  EXPECT_EQ(integer->keyText(), nullptr);
  EXPECT_EQ(real->keyText(), nullptr);
}

TEST(ScriptValuesTest, DictionaryKeepsOneEntryPerKeyInOrderOfLastDefinition) {
  TRACE_SCOPE("test");
  PsArena arena;
  PsDictionary dict;
  PsObject* one = arena.adopt(PsObject::makeInteger(1));
  PsObject* two = arena.adopt(PsObject::makeInteger(2));
  PsObject* three = arena.adopt(PsObject::makeInteger(3));
  EXPECT_EQ(dict.insert("a", one), 0);
  EXPECT_EQ(dict.insert("b", two), 0);
  EXPECT_EQ(dict.insert("a", three), 0);
  EXPECT_EQ(dict.lookup("a"), three);
  EXPECT_EQ(dict.lookup("b"), two);
  // Defining a again replaces its value and moves the key behind b, so the order follows the last
  // definition and not the first.
  EXPECT_EQ(dict.keys(), (std::vector<std::string>{"b", "a"}));
  // The replaced object lives on for its other holders.
  EXPECT_EQ(one->data.i, 1);

  traceClearError();
  EXPECT_EQ(dict.lookup("missing"), nullptr);
  EXPECT_EQ(dict.lookup("A"), nullptr);  // keys are case-sensitive
  // A missing key is an ordinary answer: lookup returns null without setting an error, so callers
  // that need the key must report it themselves.
  EXPECT_TRUE(traceNoError()) << traceGetError();

  char list[512];
  std::string text = dict.listText(list, sizeof list);
  // Each listed entry shows one address, so two of them mean that the replaced value of a is no
  // longer listed.
  EXPECT_EQ(countOf(text, "0x"), 2u) << text;
}

TEST(ScriptValuesTest, KeyObjectsMustBeNamesOrStrings) {
  TRACE_SCOPE("test");
  PsArena arena;
  PsDictionary dict;
  PsObject* value = arena.adopt(PsObject::makeInteger(9));
  EXPECT_EQ(dict.insert(arena.adopt(PsObject::makeName("n", kPsLiteral)), value), 0);
  EXPECT_EQ(dict.insert(arena.adopt(std::make_unique<PsObject>("s")), value), 0);
  // The entry was made with a Name and is found with a String, because only the key text counts.
  EXPECT_EQ(dict.lookup(arena.adopt(std::make_unique<PsObject>("n"))), value);

  // Cells that hold numbers, truth values, chains or functions are never
  // taken as text (a pointer made of 0x41414141 would be read otherwise).
  PsObject* procedure = arena.adopt(PsObject::makeProcedure(value));
  std::vector<PsObject*> badKeys = {
      arena.adopt(PsObject::makeInteger(0x41414141)),
      arena.adopt(PsObject::makeFloat(3.0f)),
      arena.adopt(std::make_unique<PsObject>(true)),
      procedure,
      arena.adopt(std::make_unique<PsObject>(static_cast<OperatorFunction>(nullptr))),
  };
  // Refusal takes two forms: insert returns -1 with a message, while lookup with the same key
  // answers null.
  for (PsObject* key : badKeys) {
    traceClearError();
    EXPECT_EQ(dict.insert(key, value), -1) << key->type;
    EXPECT_NE(std::string(traceGetError()).find("key is neither a name nor a string"), std::string::npos);
    EXPECT_EQ(dict.lookup(key), nullptr);
  }
  // The two good inserts are still the only entries; a refused key leaves nothing behind.
  EXPECT_EQ(dict.entryCount(), 2u);
}

TEST(ScriptValuesTest, IniViewIsReadOnlyAndHandsOutOneObjectPerKey) {
  ScratchDir folder;
  std::string ini = folder.put("view.ini", "[Paths]\nroot = some text\ncount = 5\n");
  IniDictionary file(ini.c_str());
  // Selects the lines of lookup alone, so that the test can count how often an object is made.
  TraceCapture trace("PsDictionary::lookup");
  TRACE_SCOPE("test");
  PsArena arena;
  {
    PsDictionary view(&file, "Paths");
    EXPECT_EQ(view.tag(), PsDictionary::kIniView);
    traceClearError();
    // Insert checks the kind of dictionary first, so a view over a file refuses even a valid key
    // and value.
    EXPECT_EQ(view.insert("root", arena.adopt(PsObject::makeInteger(1))), -1);
    EXPECT_NE(std::string(traceGetError()).find("tag!=AVlist"), std::string::npos);

    PsObject* first = view.lookup("root");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, view.lookup("root"));
    EXPECT_STREQ(first->toString(), "String(Literal):some text");
    // Two lookups but one allocation: the view keeps the object it made and hands out the same
    // pointer again.
    EXPECT_EQ(countOf(trace.text(), "allocate handle for root"), 1u) << trace.text();

    // A value that is no text becomes a Name without text.
    traceClearError();
    // This lookup returns an object and also leaves an error, so a result that is not null does
    // not mean that the value could be represented.
    PsObject* count = view.lookup("count");
    ASSERT_NE(count, nullptr);
    EXPECT_STREQ(count->toString(), "Name(Literal):");
    EXPECT_NE(std::string(traceGetError()).find("Data Type 2 not yet supported"), std::string::npos)
        << traceGetError();

    EXPECT_EQ(view.lookup("absent"), nullptr);
  }
  // The next view over the same file makes its own object: the first
  // view's objects went with it.
  PsDictionary again(&file, "Paths");
  // The pointer first is dangling by now, and a new object may get the same address, so the text
  // is checked and not the pointer.
  PsObject* fresh = again.lookup("root");
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh->string(), "some text");
}

TEST(ScriptValuesTest, OperandStackDoublesAndKeepsOrder) {
  TRACE_SCOPE("test");
  PsArena arena;
  OperandStack stack(256);
  std::vector<PsObject*> pushed;
  for (int i = 0; i < 257; ++i) {
    pushed.push_back(arena.adopt(PsObject::makeInteger(i)));
    ASSERT_EQ(stack.push(pushed.back()), 0);
    // At i = 255 the 256th push has just filled the stack, which must not grow yet; the 257th push
    // doubles it to 512.
    if (i == 255) {
      EXPECT_EQ(stack.capacity(), 256);
    }
  }
  EXPECT_EQ(stack.capacity(), 512);
  EXPECT_EQ(stack.count(), 257);
  for (int i = 0; i < 257; ++i) EXPECT_EQ(stack.at(i), pushed[static_cast<size_t>(i)]);
  EXPECT_EQ(stack.top(), pushed.back());
  // Popping from 256 down to 0 shows that growing kept each pointer in its place.
  for (int i = 256; i >= 0; --i) EXPECT_EQ(stack.pop(), pushed[static_cast<size_t>(i)]);

  traceClearError();
  EXPECT_EQ(stack.pop(), nullptr);
  EXPECT_NE(std::string(traceGetError()).find("stack underflow"), std::string::npos);
  EXPECT_EQ(stack.count(), 0);
  // Unlike pop, top is asked here just for its null answer on an empty stack, with no message
  // checked.
  EXPECT_EQ(stack.top(), nullptr);
  EXPECT_EQ(stack.push(nullptr), -1);  // the stack never holds a null entry
  EXPECT_EQ(stack.count(), 0);
}

TEST(ScriptValuesTest, OperandStackIsBounded) {
  TRACE_SCOPE("test");
  PsArena arena;
  OperandStack stack(256);
  PsObject* one = arena.adopt(PsObject::makeInteger(1));
  // The stack holds pointers, so one object can fill all its places.
  for (int32_t i = 0; i < OperandStack::kMaxOperands; ++i) ASSERT_EQ(stack.push(one), 0) << i;
  traceClearError();
  EXPECT_EQ(stack.push(one), -1);
  EXPECT_NE(std::string(traceGetError()).find("operand stack overflow"), std::string::npos);
  // The refused push leaves the stack full but unchanged.
  EXPECT_EQ(stack.count(), OperandStack::kMaxOperands);
}

TEST(ScriptValuesTest, ExecutionStackPopsAndFreesOwnedTexts) {
  TRACE_SCOPE("test");
  ExecutionStack stack;
  const char* borrowed = "1 2 3";
  // An owned text has to come from malloc, because the stack releases it itself; 8 bytes are
  // enough for "4 5" and its NUL.
  char* owned = static_cast<char*>(std::malloc(8));
  std::strcpy(owned, "4 5");
  ASSERT_EQ(stack.push(borrowed, false), 0);
  ASSERT_EQ(stack.push(owned, true), 0);
  ASSERT_NE(stack.top(), nullptr);
  EXPECT_EQ(stack.top()->position, owned);
  EXPECT_EQ(stack.top()->anchor, owned);
  EXPECT_EQ(stack.top()->owned, 1);

  // Starts at a value that pop does not use for success, so the check below shows that pop wrote
  // 0.
  int error = -1;
  // Pop returns the entry that is on top afterwards, not the one it removed. The removed entry's
  // text may already be freed, so it must not be used any more.
  ExecutionEntry* below = stack.pop(&error);  // frees owned (LeakSanitizer watches)
  EXPECT_EQ(error, 0);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(below->position, borrowed);
  EXPECT_EQ(stack.pop(&error), nullptr);  // the only entry: no error
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(borrowed, "1 2 3");  // left to its owner

  traceClearError();
  EXPECT_EQ(stack.pop(&error), nullptr);
  // Null alone is ambiguous: it comes back both after removing the last entry and from an empty
  // stack. The error flag, 0 or 1, tells them apart.
  EXPECT_EQ(error, 1);
  EXPECT_NE(std::string(traceGetError()).find("stack underflow"), std::string::npos);
}

TEST(ScriptValuesTest, ExecutionStackEntriesOfProceduresWalkTheChain) {
  TRACE_SCOPE("test");
  PsArena arena;
  PsObject* second = arena.adopt(PsObject::makeInteger(2));
  PsObject* first = arena.adopt(PsObject::makeInteger(1));
  // The elements of a procedure form a chain through next, and makeProcedure is given its head.
  first->next = second;
  PsObject* procedure = arena.adopt(PsObject::makeProcedure(first));
  ExecutionStack stack;
  ASSERT_EQ(stack.push(procedure), 0);
  EXPECT_EQ(stack.top()->kind, ExecutionEntry::kArray);
  EXPECT_EQ(stack.top()->first, first);
  // A new entry starts with both pointers at the head: first marks the start of the chain,
  // nextElement the element to run next.
  EXPECT_EQ(stack.top()->nextElement, first);
}

TEST(ScriptValuesTest, ExecutionStackDepthIsBounded) {
  TRACE_SCOPE("test");
  ExecutionStack stack;
  // A string literal must be pushed as borrowed, since the stack would otherwise free memory that
  // did not come from malloc.
  for (int32_t i = 0; i < ExecutionStack::kMaxDepth; ++i) ASSERT_EQ(stack.push("x", false), 0);
  char* owned = static_cast<char*>(std::malloc(4));
  std::strcpy(owned, "y");
  traceClearError();
  // Ownership passes with the call, whether it succeeds or not, so the caller must not free the
  // text after a refusal.
  EXPECT_EQ(stack.push(owned, true), -1);  // the refused owned text is freed
  EXPECT_NE(std::string(traceGetError()).find("execution stack overflow"), std::string::npos);
  EXPECT_EQ(stack.depth(), ExecutionStack::kMaxDepth);
}

}  // namespace
