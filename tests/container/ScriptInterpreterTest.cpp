// The script interpreter: scanning, the built-in operators, the file
// operators, the product's operators, the bounds and the error cases.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"
#include "container/QvtLogic.h"
#include "container/QvtReadIO.h"
#include "container/QvtScriptOperators.h"
#include "container/script/PostScript.h"
#include "core/Trace.h"

namespace {

// Runs short scripts through the interpreter and compares the return code, the error text and the
// operands left on the stack. Most tests go through runText, which builds a fresh interpreter,
// registers operators, pushes the source, interprets it and hands the result to collect, so no
// definition leaks from one run to the next. Tests that need the interpreter itself, a stop name
// or a script on disk drive PostScript or smPostscript directly. The trace error text is shared
// between runs and has to be cleared before a run whose message is checked.
struct ScriptRun {
  int rc = 0;
  std::string error;
  std::vector<std::string> operands;  // bottom first, text forms
};

// Copies the error and the operand texts into strings, so the result stays usable after runText
// has destroyed its interpreter. The error is read only for a failed run, and a successful one
// reports an empty text.
ScriptRun collect(PostScript& ps, int rc) {
  ScriptRun run;
  run.rc = rc;
  run.error = rc != 0 ? traceGetError() : "";
  for (int32_t i = 0; i < ps.operandStack().count(); ++i) run.operands.push_back(ps.operandStack().at(i)->toString());
  return run;
}

// Clears the old error first, so that run.error can only come from this call. Operators are
// registered before the source is interpreted, because its names are looked up as it runs. A null
// registration leaves just the built-in operators.
ScriptRun runText(const std::string& text, RegistrationRoutine registration = psRegisterFileOperators,
            const std::string& root = "", int64_t stepLimit = 0) {
  TRACE_SCOPE("runText");
  traceClearError();
  PostScript ps;
  if (registration != nullptr) {
    EXPECT_EQ(registration(&ps), 0);
  }
  // With the default empty root fileExists refuses its path, so scripts that use it must pass a
  // folder.
  ps.setFileRoot(root);
  // A limit of 0 leaves the interpreter's own step bound in force.
  if (stepLimit > 0) ps.setStepLimit(stepLimit);
  EXPECT_EQ(ps.pushSource(text.c_str()), 0);
  int rc = ps.interpret();
  return collect(ps, rc);
}

using Operands = std::vector<std::string>;

// Each row lists the operands bottom first. A procedure prints no elements, so the brace rows show
// only that one unexecuted object was left; the rows that call p by name show its body running.
// The bilinear operator takes a count and four numbers per point: with 4 points it removes 17
// operands, and the 9 below them stays.
TEST(ScriptInterpreterTest, OperatorFamilies) {
  struct Case {
    const char* script;
    Operands operands;
  } cases[] = {
      // scanning: numbers, names, strings, comments, procedures
      {"", {}},
      {"  % only a comment\n", {}},
      {"1 -3 +4 1.5 1e2 2.5E-1", {"Integer(Literal):1", "Integer(Literal):-3", "Integer(Literal):4",
                                  "Float(Literal):1.500000", "Float(Literal):100.000000", "Float(Literal):0.250000"}},
      {"/lit true false", {"Name(Literal):lit", "Boolean(Literal):true", "Boolean(Literal):false"}},
      {"/ spaced", {"Name(Literal):spaced"}},
      {"1 % comment 2\n3", {"Integer(Literal):1", "Integer(Literal):3"}},
      {"(a(b)c\\d)", {"String(Literal):a(b)c\\d"}},
      {"(with % and\nline end)", {"String(Literal):with % and\nline end"}},
      {"()", {"String(Literal):"}},
      {"{ 1 2 }", {"Array(Executable):"}},
      {"{}", {"Array(Executable):"}},
      // def and names
      {"/x 5 def x x", {"Integer(Literal):5", "Integer(Literal):5"}},
      {"(s) 6 def s", {"Integer(Literal):6"}},
      {"/x 1 def /x 2 def x", {"Integer(Literal):2"}},
      {"/t (text) def t", {"String(Literal):text"}},
      {"/p { 1 2 } def p", {"Integer(Literal):1", "Integer(Literal):2"}},
      {"/p { /q { 9 } def } def p q", {"Integer(Literal):9"}},
      {"/def 3 def 1 2 exc", {"Integer(Literal):2", "Integer(Literal):1"}},
      // exc, if, not
      {"1 2 exc", {"Integer(Literal):2", "Integer(Literal):1"}},
      {"true { 7 } if", {"Integer(Literal):7"}},
      {"false { 7 } if", {}},
      {"true not", {"Boolean(Literal):false"}},
      {"false not not", {"Boolean(Literal):false"}},
      {"true {} if 8", {"Integer(Literal):8"}},
      {"/c true def c { 1 } if c not { 2 } if", {"Integer(Literal):1"}},
      // the bilinear fit pushes nothing
      {"0 0 0 0  1 0 2 0  0 1 0 3  1 1 2 3  4 estimateBilinearTransformation", {}},
      {"9 0 0 0 0  1 0 2 0  0 1 0 3  1.5 1.5 3 4.5  4 estimateBilinearTransformation", {"Integer(Literal):9"}},
      // file operators (no folder involved)
      {"(C:/data//) (/sub/a.ps) constructPath", {"String(Literal):C:/data/sub/a.ps"}},
      {"(C:\\data) (a.ps) constructPath", {"String(Literal):C:/data/a.ps"}},
      {"() (a.ps) constructPath", {"String(Literal):/a.ps"}},
  };
  // Each script gets its own interpreter, so the row that defines x twice and the one that
  // redefines def cannot disturb the others.
  for (const Case& c : cases) {
    ScriptRun run = runText(c.script);
    EXPECT_EQ(run.rc, 0) << c.script << ": " << run.error;
    EXPECT_EQ(run.operands, c.operands) << c.script;
  }
}

TEST(ScriptInterpreterTest, ObjectsAreSharedNotCopied) {
  TRACE_SCOPE("test");
  {
    PostScript ps;
    ASSERT_EQ(ps.pushSource("/x 5 def x x"), 0);
    ASSERT_EQ(ps.interpret(), 0);
    ASSERT_EQ(ps.operandStack().count(), 2);
    // Compares addresses, not values: calling x twice pushes the same object that def stored.
    EXPECT_EQ(ps.operandStack().at(0), ps.operandStack().at(1));
  }
  {
    // not changes the element object itself, so both calls leave it, true.
    PostScript ps;
    ASSERT_EQ(ps.pushSource("/p { true not } def p p"), 0);
    ASSERT_EQ(ps.interpret(), 0);
    ASSERT_EQ(ps.operandStack().count(), 2);
    EXPECT_EQ(ps.operandStack().at(0), ps.operandStack().at(1));
    // The first p turns the shared object to false and the second turns it back to true. Had each
    // call pushed a copy, both entries would read false.
    EXPECT_STREQ(ps.operandStack().at(0)->toString(), "Boolean(Literal):true");
  }
}

// The operand column also fixes what a failing operator leaves behind. Most rows end with the
// operands of the failed operator gone, as in "5 def", but "1 not" keeps its 1. Text is scanned
// while it runs, so in "1 (open" the 1 is already on the stack when the missing bracket is found.
TEST(ScriptInterpreterTest, ErrorsFailTheRunWithTheirText) {
  std::string longName(300, 'n');
  // One character more than the longest string accepted, which StringOf4095CharactersIsTheLongest
  // covers.
  std::string tooLong = "(" + std::string(4096, 's') + ")";
  struct Case {
    std::string script;
    const char* error;
    Operands operands;  // what ran before the error
  } cases[] = {
      {"nothing", "unknown symbol nothing", {}},
      {"/n /x def n", "whats that!!??", {}},
      {"1 exc", "stack underflow", {}},
      {"def", "stack underflow", {}},
      {"5 def", "stack underflow", {}},
      {"5 5 def", "key is neither a name nor a string", {}},
      {"1 /k get", "not a dictionary", {}},
      {"/k get", "stack underflow", {}},
      {"{ 1 } if", "stack underflow", {}},
      {"1 { 2 } if", "not a boolean", {}},
      {"true 1 if", "not a procedure", {}},
      {"1 not", "not a boolean", {"Integer(Literal):1"}},
      {"not", "stack underflow", {}},
      {"trace", "stack underflow", {}},
      {"5 trace", "not a string constant", {}},
      {"1.0 estimateBilinearTransformation", "not a integer constant", {}},
      {"1 2 3 4 2 estimateBilinearTransformation", "stack underflow", {}},
      {"(a) 2 3 4 1 estimateBilinearTransformation", "not a integer constant", {}},
      {"0 0 0 0 1 estimateBilinearTransformation", "Matrix singulaer", {}},
      {"1 (a) constructPath", "not a string constant", {}},
      {"(a) constructPath", "stack underflow", {}},
      {"1 fileExists", "not a string constant", {}},
      // faults of the text fail the run instead of dropping the rest of it
      {"1 { 2 3", "} expected", {"Integer(Literal):1"}},
      {"{ { }", "} expected", {}},
      {"1 (open", "string not closed", {"Integer(Literal):1"}},
      {tooLong, "string too large", {}},
      {"1 0x1F 2", "unexpected token at 0x1F 2", {"Integer(Literal):1"}},
      {".5", "unexpected token at .5", {}},
      {"1 } 2", "unexpected token at } 2", {"Integer(Literal):1"}},
      {"] ", "unexpected token at ]", {}},
      {"- 1", "unexpected token at - 1", {}},
      {"/ 1", "name expected after /", {}},
      {"/", "name expected after /", {}},
      {longName, "token too long", {}},
      {"{ " + longName + " }", "token too long", {}},
      // exit ends the run with an error, nothing behind it runs
      {"1 exit 2", "script called exit", {"Integer(Literal):1"}},
  };
  for (const Case& c : cases) {
    ScriptRun run = runText(c.script);
    // The script is cut to 60 characters because some rows are hundreds or thousands of characters
    // long.
    EXPECT_EQ(run.rc, -1) << c.script.substr(0, 60);
    // Searches for a part of the message, since the trace error may carry more text around it.
    EXPECT_NE(run.error.find(c.error), std::string::npos) << c.script.substr(0, 60) << ": " << run.error;
    EXPECT_EQ(run.operands, c.operands) << c.script.substr(0, 60);
  }
}

TEST(ScriptInterpreterTest, StringOf4095CharactersIsTheLongest) {
  std::string longest = "(" + std::string(4095, 'x') + ")";
  ScriptRun run = runText(longest);
  EXPECT_EQ(run.rc, 0) << run.error;
  // Only the number of operands is checked, because the text form is cut to a fixed buffer and
  // could not show all 4095 characters.
  ASSERT_EQ(run.operands.size(), 1u);
}

// c calls b and b calls a, so exit strikes three procedures deep. The 1 pushed before it stays; 2,
// 3, 4 and 5 are still pending at the three levels and in the source text, and none of them may
// run.
TEST(ScriptInterpreterTest, ExitInNestedProceduresEndsTheRunNotTheProcess) {
  TRACE_SCOPE("test");
  pid_t before = ::getpid();
  ScriptRun run = runText("/a { 1 exit 2 } def /b { a 3 } def /c { b 4 } def c 5");
  EXPECT_EQ(run.rc, -1);
  EXPECT_NE(run.error.find("script called exit"), std::string::npos) << run.error;
  EXPECT_EQ(run.operands, (Operands{"Integer(Literal):1"}));
  // Also through a whole file run: the test process is still here.
  ScratchDir folder;
  // Here exit sits in the body of an if inside f, so the way out also passes through an operator
  // that started a procedure.
  std::string path = folder.put("exit.ps", "/f { true { exit } if } def f (never)\n");
  traceClearError();
  EXPECT_EQ(smPostscript(path.c_str(), registerQvtOperators), -1);
  EXPECT_NE(std::string(traceGetError()).find("script called exit"), std::string::npos);
  // Reaching this line shows that exit did not end the process, and the equal id that it is still
  // the one that began the test.
  EXPECT_EQ(::getpid(), before);
}

TEST(ScriptInterpreterTest, NestingDepthIsBounded) {
  // Builds balanced text, for example "{{{}}}" for 3, so depth is the only possible fault.
  auto nested = [](int depth) { return std::string(static_cast<size_t>(depth), '{') + std::string(static_cast<size_t>(depth), '}'); };
  // The limit itself is still accepted. The outermost procedure is one operand, whatever it
  // contains.
  ScriptRun deepest = runText(nested(PostScript::kMaxNesting));
  EXPECT_EQ(deepest.rc, 0) << deepest.error;
  EXPECT_EQ(deepest.operands, (Operands{"Array(Executable):"}));
  // One past the limit checks the exact boundary; 100000 checks that far deeper text is stopped
  // with the same error.
  for (int depth : {PostScript::kMaxNesting + 1, 100000}) {
    ScriptRun run = runText(nested(depth));
    EXPECT_EQ(run.rc, -1) << depth;
    EXPECT_NE(run.error.find("procedures nested deeper than 128"), std::string::npos) << run.error;
  }
  // Only opening braces to the end of the text.
  ScriptRun open = runText(std::string(50000, '{'));
  // Such text is both too deep and unclosed, so only the failure is checked and not which message
  // reports it.
  EXPECT_EQ(open.rc, -1);
}

TEST(ScriptInterpreterTest, StacksAndWorkAreBounded) {
  // A procedure that calls itself fills the execution stack.
  ScriptRun recursion = runText("/f { f } def f");
  EXPECT_EQ(recursion.rc, -1);
  EXPECT_NE(recursion.error.find("execution stack overflow"), std::string::npos) << recursion.error;

  // 8^5 pushes per e; twice that fills the operand stack, one more is refused.
  ScriptRun operands = runText(
      "/a {1 1 1 1 1 1 1 1} def /b {a a a a a a a a} def /c {b b b b b b b b} def "
      "/d {c c c c c c c c} def /e {d d d d d d d d} def e e 1");
  EXPECT_EQ(operands.rc, -1);
  EXPECT_NE(operands.error.find("operand stack overflow"), std::string::npos) << operands.error;
  // Two calls of e push 2 * 32768 = 65536 operands, and the final 1 is the one refused. The run
  // takes about 75,000 objects, well under the default bound of 1,000,000, so the operand bound is
  // met first. The operands pushed before the error remain.
  EXPECT_EQ(operands.operands.size(), static_cast<size_t>(OperandStack::kMaxOperands));

  // Doubling procedures: 2^40 objects would run; the step bound ends it.
  std::string doubling = "/p0 { exc } def";
  // Each level calls the one below it twice, so p40 would reach p0 2^40 times while nesting only
  // about 40 deep. exc needs two operands and leaves two, so the 0 0 at the end feeds it without
  // growing the stack. Neither stack bound can therefore hide the step bound.
  for (int i = 1; i <= 40; ++i)
    doubling += " /p" + std::to_string(i) + " { p" + std::to_string(i - 1) + " p" + std::to_string(i - 1) + " } def";
  doubling += " 0 0 p40";
  ScriptRun work = runText(doubling, psRegisterFileOperators, "", 100000);
  EXPECT_EQ(work.rc, -1);
  EXPECT_NE(work.error.find("script ran more than 100000 objects"), std::string::npos) << work.error;
}

TEST(ScriptInterpreterTest, DefaultStepBoundEndsEndlessWork) {
  std::string doubling = "/p0 { exc } def";
  for (int i = 1; i <= 40; ++i)
    doubling += " /p" + std::to_string(i) + " { p" + std::to_string(i - 1) + " p" + std::to_string(i - 1) + " } def";
  doubling += " 0 0 p40";
  // No step limit is passed, so the same doubling script must stop at the built-in bound of
  // 1,000,000 objects.
  ScriptRun work = runText(doubling);
  EXPECT_EQ(work.rc, -1);
  EXPECT_NE(work.error.find("script ran more than 1000000 objects"), std::string::npos) << work.error;
}

// A stop name ends the run before it is pushed or looked up, whether it is literal, executable or
// inside a procedure body. A String with the same text does not match, and neither does a longer
// name: stopper is looked up as usual and fails as unknown.
TEST(ScriptInterpreterTest, InterpretationStopsAtAMatchingName) {
  TRACE_SCOPE("test");
  struct Case {
    const char* script;
    int matched;
    Operands operands;
  } cases[] = {
      {"1 /stop 2", 1, {"Integer(Literal):1"}},
      {"1 stop 2", 1, {"Integer(Literal):1"}},
      {"/p { 3 stop 4 } def p 5", 1, {"Integer(Literal):3"}},
      {"1 (stop) 2", 0, {"Integer(Literal):1", "String(Literal):stop", "Integer(Literal):2"}},
      {"1 stopper", -1, {"Integer(Literal):1"}},
  };
  for (const Case& c : cases) {
    traceClearError();
    // Nothing is registered here, so just the built-in operators are present.
    PostScript ps;
    ASSERT_EQ(ps.pushSource(c.script), 0);
    int eof = 0, matched = 0;
    int rc = ps.interpret("stop", &eof, &matched);
    ScriptRun run = collect(ps, rc);
    // A negative matched marks a run that has to fail; eof and matched are not checked then.
    if (c.matched < 0) {
      EXPECT_EQ(rc, -1) << c.script;
    } else {
      EXPECT_EQ(rc, 0) << c.script << run.error;
      EXPECT_EQ(matched, c.matched) << c.script;
      // The two flags exclude each other in a successful run: either the name was met, or the text
      // was read to its end.
      EXPECT_EQ(eof, c.matched == 1 ? 0 : 1) << c.script;
    }
    EXPECT_EQ(run.operands, c.operands) << c.script;
  }
}

// An operator of the test pushes a dictionary, which no source text yields.
PsDictionary* gTestDictionary = nullptr;
// Reads gTestDictionary when the operator runs, not when it is registered, so the test must keep
// the pointer set until its last run is over. The new object belongs to the interpreter's arena,
// while the dictionary it points at stays with the test.
int pushTestDictionary(PostScript* ps) {
  auto object = std::make_unique<PsObject>();
  // A default-made object is a Name, so the type has to be set along with the pointer.
  object->type = kPsDictionary;
  object->data.dict = gTestDictionary;
  return ps->operandStack().push(ps->adopt(std::move(object)));
}
// Takes the place of the file operators in runText, so these runs know dict and the built-ins but
// not constructPath or fileExists.
int registerTestDictionary(PostScript* ps) {
  return ps->userDictionary().insert("dict", ps->newOperator(pushTestDictionary));
}

TEST(ScriptInterpreterTest, GetLooksUpADictionaryOperand) {
  TRACE_SCOPE("test");
  // Declared before the dictionary and so destroyed after it: the arena owns the value that the
  // dictionary points at.
  PsArena arena;
  PsDictionary dictionary;
  gTestDictionary = &dictionary;
  ASSERT_EQ(dictionary.insert("k", arena.adopt(PsObject::makeInteger(11))), 0);
  // Looks up the same entry once with a Name and once with a String, because both kinds of key are
  // compared by their text.
  ScriptRun found = runText("dict /k get dict (k) get", registerTestDictionary);
  EXPECT_EQ(found.rc, 0) << found.error;
  EXPECT_EQ(found.operands, (Operands{"Integer(Literal):11", "Integer(Literal):11"}));
  ScriptRun missing = runText("dict /other get", registerTestDictionary);
  EXPECT_EQ(missing.rc, -1);
  EXPECT_NE(missing.error.find("couldn't find key in dictionary"), std::string::npos) << missing.error;
  ScriptRun badKey = runText("dict 4 get", registerTestDictionary);
  EXPECT_EQ(badKey.rc, -1);
  EXPECT_NE(badKey.error.find("key is neither a name nor a string"), std::string::npos) << badKey.error;
  // A dictionary defined under a name is pushed when the name is called.
  ScriptRun named = runText("/d dict def d /k get", registerTestDictionary);
  EXPECT_EQ(named.rc, 0) << named.error;
  EXPECT_EQ(named.operands, (Operands{"Integer(Literal):11"}));
  // The dictionary is a local of this test, so the global pointer must not outlast it.
  gTestDictionary = nullptr;
}

TEST(ScriptInterpreterTest, ConstructPathHasNoFixedBuffer) {
  std::string directory(3000, 'd');
  // The path is the directory, one slash and the name: 3000 + 1 + 1094 = 4095 characters, the
  // longest allowed. One more character in the name gives 4096 and is refused, although each
  // operand alone is short enough to be scanned.
  ScriptRun fits = runText("(" + directory + ") (" + std::string(1094, 'n') + ") constructPath");
  EXPECT_EQ(fits.rc, 0) << fits.error;
  ASSERT_EQ(fits.operands.size(), 1u);
  ScriptRun tooLong = runText("(" + directory + ") (" + std::string(1095, 'n') + ") constructPath");
  EXPECT_EQ(tooLong.rc, -1);
  EXPECT_NE(tooLong.error.find("path longer than 4095 characters"), std::string::npos) << tooLong.error;
  // One String as both operands.
  ScriptRun same = runText("/s (a/b) def s s constructPath");
  EXPECT_EQ(same.rc, 0) << same.error;
  EXPECT_EQ(same.operands, (Operands{"String(Literal):a/b/a/b"}));
}

// Separates two kinds of no. A path that is below the folder by its text but is missing or leads
// through a link answers false and the run goes on. A path that points elsewhere, or contains
// "..", fails the run, even "sub/../file.txt", which would come back into the folder.
TEST(ScriptInterpreterTest, FileExistsLooksBelowTheScratchDirOnly) {
  ScratchDir root, outside;
  std::filesystem::create_directory(root / "sub");
  root.put("sub/file.txt", "x");
  std::string secret = outside.put("secret.txt", "y");
  // One link points at a file and one at a folder, so that a link is tested both as the last part
  // of a path and in the middle of one.
  ASSERT_EQ(::symlink(secret.c_str(), (root / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / "linkdir").c_str()), 0);
  struct Case {
    std::string path;
    int result;  // 1 true, 0 false, -1 refused
  } cases[] = {
      {"sub", 1},
      {"sub/file.txt", 1},
      {"sub\\file.txt", 1},
      {"./sub//file.txt", 1},
      {".", 1},
      {"", 0},
      {root.path() + "/sub", 1},
      {root.path(), 1},
      {"missing", 0},
      {"sub/missing.txt", 0},
      {"sub/file.txt/deeper", 0},
      {"link.txt", 0},             // links are not followed
      {"linkdir/secret.txt", 0},
      {outside.path() + "/secret.txt", -1},
      {"/etc/passwd", -1},
      {"/", -1},
      {"../x", -1},
      {"sub/../../x", -1},
      {"sub/../file.txt", -1},
      {"\\\\server\\share\\x", -1},
      {root.path() + "x/sub", -1},  // a sibling whose name starts like the folder
  };
  for (const Case& c : cases) {
    ScriptRun run = runText("(" + c.path + ") fileExists", psRegisterFileOperators, root.path());
    if (c.result < 0) {
      EXPECT_EQ(run.rc, -1) << c.path;
      EXPECT_NE(run.error.find("lies outside the script's folder"), std::string::npos) << c.path << ": " << run.error;
    } else {
      EXPECT_EQ(run.rc, 0) << c.path << ": " << run.error;
      EXPECT_EQ(run.operands, (Operands{c.result == 1 ? "Boolean(Literal):true" : "Boolean(Literal):false"})) << c.path;
    }
  }
  // Without a folder every path is refused.
  ScriptRun noRoot = runText("(sub) fileExists");
  EXPECT_EQ(noRoot.rc, -1);
  EXPECT_NE(noRoot.error.find("no folder for fileExists"), std::string::npos) << noRoot.error;
}

TEST(ScriptInterpreterTest, ScriptFilesRunBesideTheirFolder) {
  TRACE_SCOPE("test");
  ScratchDir folder;
  std::filesystem::create_directory(folder / "data");
  folder.put("data/a.ps", "");
  // The result of fileExists cannot be read from outside, since smPostscript returns just a code.
  // The script therefore calls an unknown operator when the file is not found, which would fail
  // the run. With data/a.ps present the body is skipped and its unknown name is never looked up.
  // The relative path also shows that the script's own folder serves as the root.
  std::string script = folder.put("run.ps",
                                  "% checks its own folder\n"
                                  "/here (data) (a.ps) constructPath fileExists def\n"
                                  "here not { unknownOperator } if\n"
                                  "qvtLogicVerify qvtLogicMakeVirtualPdf\n");
  traceClearError();
  EXPECT_EQ(smPostscript(script.c_str(), registerQvtOperators), 0) << traceGetError();
  std::string empty = folder.put("empty.ps", "");
  // Neither a null registration nor a file without content is an error.
  EXPECT_EQ(smPostscript(empty.c_str(), nullptr), 0) << traceGetError();

  traceClearError();
  EXPECT_EQ(smPostscript((folder / "missing.ps").c_str(), nullptr), -1);
  EXPECT_FALSE(traceNoError());

  // The string is built from an explicit length, because a plain C string would end at the
  // embedded NUL. sizeof less 1 keeps that NUL and drops just the closing one.
  static const char kWithNul[] = "1 2\0 unknownOperator\n";
  std::string withNul = folder.put("nul.ps", std::string(kWithNul, sizeof kWithNul - 1));
  traceClearError();
  // Read as a C string the script would be "1 2" and succeed, hiding the unknown name behind the
  // NUL, so the whole file has to be refused.
  EXPECT_EQ(smPostscript(withNul.c_str(), nullptr), -1);
  EXPECT_NE(std::string(traceGetError()).find("is no text"), std::string::npos) << traceGetError();
}

// Stands in for a registration routine that fails, and passes on the error code that TRACE_ERROR
// yields.
int refuse(PostScript*) {
  TRACE_SCOPE("refuse");
  return TRACE_ERROR("registration refused");
}

TEST(ScriptInterpreterTest, RefusedRegistrationKeepsTheFileUnread) {
  TRACE_SCOPE("test");
  traceClearError();
  // The file does not exist either. If it were opened before registration, the error would name
  // never.ps, so the missing name proves the order.
  EXPECT_EQ(smPostscript("/nonexistent/folder/never.ps", refuse), -1);
  std::string error = traceGetError();
  EXPECT_NE(error.find("registration refused"), std::string::npos) << error;
  EXPECT_EQ(error.find("never.ps"), std::string::npos) << error;
}

TEST(ScriptInterpreterTest, ProductOperatorsAreRegisteredInOrder) {
  TRACE_SCOPE("test");
  PostScript ps;
  ASSERT_EQ(registerQvtOperators(&ps), 0);
  // keys() lists entries in the order they were defined, so this also fixes that the two file
  // operators come before the product's own.
  EXPECT_EQ(ps.userDictionary().keys(),
            (std::vector<std::string>{"constructPath", "fileExists", "qvtLogicMakeVirtualPdf", "qvtLogicVerify",
                                      "matrixCode2File", "file2MatrixCode"}));
  ScriptRun ok = runText("qvtLogicVerify qvtLogicMakeVirtualPdf 1", registerQvtOperators);
  EXPECT_EQ(ok.rc, 0) << ok.error;
  EXPECT_EQ(ok.operands, (Operands{"Integer(Literal):1"}));
  // These two operators fail on each call. The message has to name the operator, the 1 pushed
  // earlier stays, and the 2 behind it is not run.
  for (const char* failing : {"matrixCode2File", "file2MatrixCode"}) {
    ScriptRun run = runText(std::string("1 ") + failing + " 2", registerQvtOperators);
    EXPECT_EQ(run.rc, -1) << failing;
    EXPECT_NE(run.error.find(std::string("operator ") + failing + " failed"), std::string::npos) << run.error;
    EXPECT_EQ(run.operands, (Operands{"Integer(Literal):1"}));
  }
  // Built-ins come first: a definition under their name is never reached.
  ScriptRun shadow = runText("/exc { 99 } def 1 2 exc", registerQvtOperators);
  EXPECT_EQ(shadow.rc, 0) << shadow.error;
  EXPECT_EQ(shadow.operands, (Operands{"Integer(Literal):2", "Integer(Literal):1"}));
}

TEST(ScriptInterpreterTest, ReaderOpensScriptsAsEmptyItems) {
  ScratchDir folder;
  std::string good = folder.put("verify.ps", "qvtLogicVerify\n");
  {
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(good);
    // Reading a script runs it, and a successful run leaves one item in the reader.
    EXPECT_TRUE(reader.read(true)) << traceGetError();
    EXPECT_EQ(reader.items.count(), 1);
  }
  std::string bad = folder.put("bad.ps", "matrixCode2File\n");
  QvtReadIO reader(nullptr, nullptr);
  QvtDataList list;
  // The script's failing operator has to come through openPS as false, not as an empty item.
  EXPECT_FALSE(QvtLogic::openPS(reader, list, bad));
}

TEST(ScriptInterpreterTest, TraceOptionsOfAScriptStayInItsRun) {
  TraceCapture trace("");  // by list, nothing selected
  // Kept to compare the process-wide options after the run with their state before it.
  TraceOptions* options = traceControl()->dispatch.options;
  ScriptRun run = runText("(PostScript::dispatch) trace /v 1 def v");
  EXPECT_EQ(run.rc, 0) << run.error;
  std::string lines = trace.text();
  EXPECT_NE(lines.find("obj->data.str=def"), std::string::npos) << lines;
  EXPECT_NE(lines.find("found v in userDict"), std::string::npos) << lines;
  // The run pushes objects as well, but those lines belong to a scope that the script did not
  // name.
  EXPECT_EQ(lines.find("pushing"), std::string::npos) << lines;  // only what the script selected
  // The process-wide options are as they were.
  EXPECT_EQ(options->mode, kTraceByList);
  EXPECT_EQ(options->names, nullptr);
  EXPECT_EQ(options->listSense, 0);
  // The next run traces nothing.
  size_t before = trace.text().size();
  ScriptRun next = runText("/w 2 def w");
  EXPECT_EQ(next.rc, 0);
  EXPECT_EQ(trace.text().size(), before) << trace.text().substr(before);
  // "all" selects every line of the run.
  ScriptRun all = runText("(all) trace 3");
  EXPECT_EQ(all.rc, 0);
  // The search starts at the old size to skip earlier lines. The 3 lands at index 0 because trace
  // has already taken its string off the stack.
  EXPECT_NE(trace.text().find("pushing Integer(Literal):3 at 0", before), std::string::npos);
  EXPECT_EQ(options->mode, kTraceByList);
  EXPECT_EQ(options->names, nullptr);
}

// The operator still succeeds and takes its operand, but a script cannot override a process that
// has tracing switched off.
TEST(ScriptInterpreterTest, TraceOperatorTurnsNothingOnWhenTracingIsOff) {
  TraceCapture trace("");
  traceSetMode(kTraceOff);
  ScriptRun run = runText("(all) trace /v 1 def v");
  EXPECT_EQ(run.rc, 0);
  EXPECT_EQ(trace.text(), "");
  EXPECT_EQ(traceControl()->dispatch.options->mode, kTraceOff);
}

TEST(ScriptInterpreterTest, TraceOptionsOfARunAreBounded) {
  std::string many;
  // Gives 1100 one-letter options in 2200 characters, short enough for the scanner, so it is the
  // option bound that refuses them.
  for (int i = 0; i < 1100; ++i) many += "a ";
  ScriptRun run = runText("(" + many + ") trace");
  EXPECT_EQ(run.rc, -1);
  EXPECT_NE(run.error.find("too many trace options"), std::string::npos) << run.error;
  // Adds eight options per call in a procedure that calls itself. Only the failure is checked,
  // because the execution stack is bounded too.
  ScriptRun repeated = runText("/t { (a b c d e f g h) trace t } def t");
  EXPECT_EQ(repeated.rc, -1);
}

}  // namespace
