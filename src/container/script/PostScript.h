#pragma once
// The interpreter of scripts in a small subset of PostScript syntax.
//
// The source is scanned one object at a time, just before the object runs;
// a procedure ({ ... }) is scanned whole into an element chain once and can
// then run any number of times. Built-in operators: def, get, exc, if, not,
// trace, estimateBilinearTransformation, exit; further operators come from
// a registration routine.
//
// A run fails (-1, with the thread's error text) at the first error, at an
// unreadable token, at a string, procedure or source that ends early, at
// "exit", and when it passes its bounds (procedure nesting, stack sizes,
// executed objects); it never ends the process.
#include <cstdint>
#include <memory>
#include <string>

#include "container/script/PsDictionary.h"
#include "container/script/PsObject.h"
#include "container/script/PsStacks.h"
#include "container/script/ScriptTrace.h"

class PostScript;

// Inserts operator objects into the interpreter's userDict before the
// script is read; -1 for failure.
using RegistrationRoutine = int (*)(PostScript* interpreter);

class PostScript {
 public:
  PostScript();
  ~PostScript();
  PostScript(const PostScript&) = delete;
  PostScript& operator=(const PostScript&) = delete;

  // Reads the whole file and puts it on the execution stack. The file's
  // folder becomes the folder that fileExists may look into.
  int loadPSFile(const char* path);
  // A text of the caller's; it must outlive the run.
  int pushSource(const char* text);

  // 0 at the end of the script, -1 on failure.
  int interpret();
  // Stops before the first Name (literal or executable) equal to match,
  // which is neither run nor pushed.
  int interpret(const char* match, int* eof, int* matched);

  // One object scanned from a text, or null: error set for a fault, eof
  // set when only white space and comments remained.
  const char* scanObject(const char* text, PsObject** object, int* error, int* eof);
  int getNextObject(PsObject** object, int* eof);
  int executeObject(PsObject* object);
  int dispatch(PsObject* object);

  // The pops remove one operand also when its type is wrong.
  const char* popString();
  int popInt(int32_t* value);
  // A Float, or an Integer as float.
  int popFloat(float* value);

  // Objects made for this run (operators of a registration routine and
  // the results of operators) belong to it.
  PsObject* adopt(std::unique_ptr<PsObject> object) { return arena_.adopt(std::move(object)); }
  PsObject* newOperator(OperatorFunction function);
  PsObject* newString(const char* text);
  PsObject* newBoolean(bool value);

  // The folder below which fileExists answers; empty for none (every path
  // is then refused).
  void setFileRoot(const std::string& folder) { fileRoot_ = folder; }
  const std::string& fileRoot() const { return fileRoot_; }

  // Bound of executed objects per run.
  void setStepLimit(int64_t limit) { stepLimit_ = limit; }

  ExecutionStack& executionStack() { return exeStack_; }
  OperandStack& operandStack() { return opStack_; }
  PsDictionary& userDictionary() { return userDict_; }
  const ScriptTraceOptions& traceOptions() const { return traceOptions_; }

  static constexpr int kMaxNesting = 128;
  static constexpr size_t kMaxStringLength = 4095;
  static constexpr int32_t kMaxScriptSize = 16 * 1024 * 1024;
  static constexpr int64_t kDefaultStepLimit = 1000000;

 private:
  const char* scanObjectAt(const char* text, PsObject** object, int* error, int* eof, int depth);
  const char* scanString(const char* text, PsObject** object, int* error, int* eof);
  const char* scanExeArray(const char* text, PsObject** object, int* error, int* eof, int depth);

  int def();
  int get();
  int exc();
  int psIf();
  int psnot();
  int traceOp();
  int bilinearOp();

  // Declared first: the stacks and the dictionary refer to its objects.
  PsArena arena_;
  ExecutionStack exeStack_;
  OperandStack opStack_;
  PsDictionary userDict_;
  ScriptTraceOptions traceOptions_;
  std::string fileRoot_;
  int64_t stepLimit_ = kDefaultStepLimit;
  int64_t steps_ = 0;
};

// Registers "constructPath" and "fileExists"; 0 or -1.
int psRegisterFileOperators(PostScript* interpreter);

// Runs a script file: registration (its -1 keeps the file from being
// read), loading, interpretation. 0, or -1 on any failure.
int smPostscript(const char* path, RegistrationRoutine registration);
