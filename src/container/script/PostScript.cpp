#include "container/script/PostScript.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/File.h"
#include "core/FileIO.h"
#include "core/TokenReader.h"
#include "core/TracedFile.h"
#include "matrixcode/NumericsMatrix.h"

namespace {

constexpr size_t kTokenSize = 256;
constexpr int kShown = 63;

// Past white space and "%" comments.
const char* skipBlank(const char* text) {
  const char* p = skipSpaces(text);
  while (*p == '%') p = skipSpaces(skipToNextLine(p));
  return p;
}

}  // namespace

PostScript::PostScript() : opStack_(256) { TRACE_SCOPE("PostScript::PostScript"); }

PostScript::~PostScript() = default;

PsObject* PostScript::newOperator(OperatorFunction function) {
  return adopt(std::make_unique<PsObject>(function));
}

PsObject* PostScript::newString(const char* text) { return adopt(std::make_unique<PsObject>(text)); }

PsObject* PostScript::newBoolean(bool value) { return adopt(std::make_unique<PsObject>(value)); }

// ---- scanning -----------------------------------------------------------------

const char* PostScript::scanObject(const char* text, PsObject** object, int* error, int* eof) {
  return scanObjectAt(text, object, error, eof, 0);
}

const char* PostScript::scanString(const char* text, PsObject** object, int* error, int* eof) {
  TRACE_SCOPE("PostScript::scanString");
  const char* p = getPSSeparator(text, "(", eof);
  if (p == nullptr) return nullptr;
  std::string value;
  int depth = 0;
  for (;; ++p) {
    char c = *p;
    if (c == '\0') {
      *error = 1;
      TRACE_ERROR("string not closed");
      return nullptr;
    }
    if (c == ')') {
      if (depth == 0) break;
      --depth;
    } else if (c == '(') {
      ++depth;
    }
    if (value.size() >= kMaxStringLength) {
      *error = 1;
      TRACE_ERROR("string too large");
      return nullptr;
    }
    value.push_back(c);
  }
  *object = newString(value.c_str());
  return p + 1;
}

const char* PostScript::scanExeArray(const char* text, PsObject** object, int* error, int* eof, int depth) {
  TRACE_SCOPE("PostScript::scanExeArray");
  const char* p = getPSSeparator(text, "{", eof);
  if (p == nullptr) return nullptr;
  PS_TRACE("got {");
  if (depth > kMaxNesting) {
    *error = 1;
    TRACE_ERROR("procedures nested deeper than %d", kMaxNesting);
    return nullptr;
  }
  PsObject* first = nullptr;
  PsObject* last = nullptr;
  for (;;) {
    int atEnd = 0;
    TRACE_LINE();
    if (const char* q = getPSSeparator(p, "}", &atEnd)) {
      PS_TRACE("rc=%.*s...", kShown, q);
      *object = adopt(PsObject::makeProcedure(first));
      return q;
    }
    PsObject* element = nullptr;
    int elementEof = 0;
    TRACE_LINE();
    const char* q = atEnd != 0 ? nullptr : scanObjectAt(p, &element, error, &elementEof, depth);
    if (q == nullptr) {
      if (*error == 0) {
        *error = 1;
        TRACE_ERROR("} expected");
      }
      return nullptr;
    }
    if (last == nullptr)
      first = element;
    else
      last->next = element;
    last = element;
    p = q;
  }
}

const char* PostScript::scanObjectAt(const char* text, PsObject** object, int* error, int* eof, int depth) {
  TRACE_SCOPE("PostScript::scanObject");
  *object = nullptr;
  *error = 0;
  *eof = 0;
  char list[128];
  PS_TRACE("src=%.*s..., userDict=%s", kShown, text, userDict_.listText(list, sizeof list));
  const char* start = skipBlank(text);
  if (*start == '\0') {
    *eof = 1;
    return nullptr;
  }
  char token[kTokenSize];
  const char* p = nullptr;

  TRACE_LINE();
  p = getPSIdentifier(start, token, sizeof token, eof, error);
  PS_TRACE("rc=%p,*error=%d,*eof=%d", static_cast<const void*>(p), *error, *eof);
  if (p != nullptr) {
    if (std::strcmp(token, "true") == 0)
      *object = newBoolean(true);
    else if (std::strcmp(token, "false") == 0)
      *object = newBoolean(false);
    else
      *object = adopt(PsObject::makeName(token, kPsExecutable));
  } else if (*error != 0) {
    return nullptr;
  }

  if (p == nullptr) {
    TRACE_LINE();
    if (const char* q = getPSSeparator(start, "/", eof)) {
      p = getPSIdentifier(q, token, sizeof token, eof, error);
      PS_TRACE("rc=%p,*error=%d,*eof=%d", static_cast<const void*>(p), *error, *eof);
      if (p == nullptr) {
        if (*error == 0) TRACE_ERROR("name expected after /");
        *error = 1;
        *eof = 0;
        return nullptr;
      }
      *object = adopt(PsObject::makeName(token, kPsLiteral));
    }
  }

  if (p == nullptr) {
    TRACE_LINE();
    p = scanString(start, object, error, eof);
    PS_TRACE("rc=%p,*error=%d,*eof=%d", static_cast<const void*>(p), *error, *eof);
    if (p == nullptr && *error != 0) return nullptr;
  }

  if (p == nullptr) {
    TRACE_LINE();
    p = scanExeArray(start, object, error, eof, depth + 1);
    PS_TRACE("rc=%p,*error=%d,*eof=%d", static_cast<const void*>(p), *error, *eof);
    if (p == nullptr && *error != 0) return nullptr;
  }

  if (p == nullptr) {
    TokenNumber number{};
    int numKind = kNumNone;
    TRACE_LINE();
    p = getPSNumConst(start, &number, &numKind, false);
    if (p != nullptr && numKind == kNumInteger)
      *object = adopt(PsObject::makeInteger(number.intValue));
    else if (p != nullptr && numKind == kNumFloat)
      *object = adopt(PsObject::makeFloat(number.floatValue));
    else
      p = nullptr;
  }

  *eof = 0;
  if (p == nullptr || *object == nullptr) {
    // Nothing that starts an object: the rest of the text would go unrun.
    *error = 1;
    int shown = 0;
    while (shown < 20 && start[shown] != '\0' && start[shown] != '\n' && start[shown] != '\r') ++shown;
    TRACE_ERROR("unexpected token at %.*s", shown, start);
    return nullptr;
  }
  PS_TRACE("p=%.*s...,userDict=%s", kShown, p, userDict_.listText(list, sizeof list));
  return p;
}

// ---- running ------------------------------------------------------------------

int PostScript::getNextObject(PsObject** object, int* eof) {
  TRACE_SCOPE("PostScript::getNextObject");
  *object = nullptr;
  *eof = 0;
  int rc = 0;
  for (;;) {
    ExecutionEntry* top = exeStack_.top();
    if (top == nullptr) {
      PS_TRACE("at eof");
      *eof = 1;
      break;
    }
    if (top->kind == ExecutionEntry::kSource) {
      int error = 0, atEnd = 0;
      TRACE_LINE();
      const char* p = scanObject(top->position, object, &error, &atEnd);
      if (p != nullptr) {
        top->position = p;
        char list[512];
        PS_TRACE("got Obj from String:%s, userDict=%s", (*object)->toString(), userDict_.listText(list, sizeof list));
        break;
      }
      PS_TRACE("scanObject()==0,error=%d", error);
      if (error != 0) {
        rc = -1;
        break;
      }
    } else if (top->nextElement != nullptr) {
      *object = top->nextElement;
      top->nextElement = (*object)->next;
      PS_TRACE("got Obj from List:%s", (*object)->toString());
      break;
    }
    int error = 0;
    TRACE_LINE();
    ExecutionEntry* below = exeStack_.pop(&error);
    PS_TRACE("top=%p", static_cast<const void*>(below));
  }
  PS_TRACE("rc=%d", rc);
  return rc;
}

int PostScript::executeObject(PsObject* object) {
  TRACE_SCOPE("PostScript::executeObject");
  int rc = 0;
  switch (object->type) {
    case kPsName:
      if (object->attribute == kPsLiteral) {
        TRACE_LINE();
        rc = opStack_.push(object);
      } else if (object->attribute == kPsExecutable) {
        TRACE_LINE();
        rc = dispatch(object);
      } else {
        rc = TRACE_ERROR("invalid object:%s", object->toString());
      }
      break;
    case kPsArray:
    case kPsString:
    case kPsInteger:
    case kPsFloat:
    case kPsBoolean:
      TRACE_LINE();
      rc = opStack_.push(object);
      break;
    default:
      // Dictionaries and operators never come from a source text.
      TRACE_ERROR("invalid object:%s", object->toString());
      break;
  }
  PS_TRACE("rc=%d", rc);
  return rc;
}

int PostScript::dispatch(PsObject* object) {
  TRACE_SCOPE("PostScript::dispatch");
  const char* name = object->data.str != nullptr ? object->data.str : "";
  PS_TRACE("obj->data.str=%s", name);
  TRACE_LINE();
  if (std::strcmp(name, "def") == 0) return def();
  if (std::strcmp(name, "get") == 0) return get();
  if (std::strcmp(name, "exc") == 0) return exc();
  if (std::strcmp(name, "if") == 0) return psIf();
  if (std::strcmp(name, "not") == 0) return psnot();
  if (std::strcmp(name, "trace") == 0) return traceOp();
  if (std::strcmp(name, "estimateBilinearTransformation") == 0) return bilinearOp();
  // A script ends its own run, never the process that runs it.
  if (std::strcmp(name, "exit") == 0) return TRACE_ERROR("script called exit");

  PsObject* found = userDict_.lookup(name);
  if (found == nullptr) return TRACE_ERROR("unknown symbol %s", name);
  PS_TRACE("found %s in userDict", name);
  switch (found->type) {
    case kPsDictionary:
    case kPsString:
    case kPsInteger:
    case kPsFloat:
    case kPsBoolean:
      PS_TRACE("push object on opStack");
      TRACE_LINE();
      return opStack_.push(found);
    case kPsArray:
      PS_TRACE("push executable array on exeStack");
      TRACE_LINE();
      return exeStack_.push(found);
    case kPsOperator: {
      if (found->data.op == nullptr) return TRACE_ERROR("operator %s without function", name);
      traceClearError();
      TRACE_LINE();
      if (found->data.op(this) == 0) return 0;
      // Operators that fail without a word still fail the run with one.
      if (traceNoError()) TRACE_ERROR("operator %s failed", name);
      return -1;
    }
    default:
      return TRACE_ERROR("whats that!!??");
  }
}

int PostScript::interpret() {
  TRACE_SCOPE("PostScript::interpret");
  int eof = 0, matched = 0;
  TRACE_LINE();
  int rc = interpret(nullptr, &eof, &matched);
  PS_TRACE("rc=%d", rc);
  return rc;
}

int PostScript::interpret(const char* match, int* eof, int* matched) {
  TRACE_SCOPE("PostScript::interpret(upto)");
  ScriptTraceSelection selection(&traceOptions_);
  *matched = 0;
  *eof = 0;
  int rc = 0;
  try {
    for (;;) {
      PsObject* object = nullptr;
      TRACE_LINE();
      if (getNextObject(&object, eof) != 0) {
        rc = -1;
        break;
      }
      if (*eof != 0) {
        PS_TRACE("at eof");
        break;
      }
      if (match != nullptr && object->type == kPsName && object->data.str != nullptr &&
          std::strcmp(object->data.str, match) == 0) {
        PS_TRACE("at match");
        *matched = 1;
        break;
      }
      if (++steps_ > stepLimit_) {
        rc = TRACE_ERROR("script ran more than %lld objects", static_cast<long long>(stepLimit_));
        break;
      }
      TRACE_LINE();
      if (executeObject(object) != 0) {
        rc = -1;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    rc = TRACE_ERROR("out of memory");
  }
  PS_TRACE("rc=%d", rc);
  return rc;
}

int PostScript::pushSource(const char* text) {
  TRACE_SCOPE("PostScript::pushSource");
  return exeStack_.push(text, false);
}

int PostScript::loadPSFile(const char* path) {
  TRACE_SCOPE("PostScript::loadPSFile");
  if (path == nullptr) return TRACE_ERROR("no script path");
  TRACE_LINE();
  int32_t size = sizeOfFile(path);
  if (size < 0) return -1;
  if (size > kMaxScriptSize) return TRACE_ERROR("script %s larger than %d bytes", path, kMaxScriptSize);
  int32_t loaded = 0;
  TRACE_LINE();
  char* text = static_cast<char*>(loadFile(path, 1, &loaded));
  if (text == nullptr) return -1;
  if (loaded > kMaxScriptSize || std::strlen(text) != static_cast<size_t>(loaded)) {
    std::free(text);
    return TRACE_ERROR("script %s is no text", path);
  }
  std::string folder = File::getDirectory(path);
  fileRoot_ = folder.empty() ? std::string(".") : folder;
  TRACE_LINE();
  return exeStack_.push(text, true);
}

// ---- built-in operators ---------------------------------------------------------

int PostScript::def() {
  TRACE_SCOPE("PostScript::def");
  PsObject* value = opStack_.pop();
  if (value == nullptr) return -1;
  PsObject* key = opStack_.pop();
  if (key == nullptr) return -1;
  TRACE_LINE();
  return userDict_.insert(key, value);
}

int PostScript::get() {
  TRACE_SCOPE("PostScript::get");
  PsObject* key = opStack_.pop();
  if (key == nullptr) return -1;
  PsObject* dictionary = opStack_.pop();
  if (dictionary == nullptr) return -1;
  if (dictionary->type != kPsDictionary || dictionary->data.dict == nullptr) return TRACE_ERROR("not a dictionary");
  if (key->keyText() == nullptr) return TRACE_ERROR("key is neither a name nor a string");
  TRACE_LINE();
  PsObject* found = dictionary->data.dict->lookup(key);
  if (found == nullptr) return TRACE_ERROR("couldn't find key in dictionary");
  return opStack_.push(found);
}

int PostScript::exc() {
  TRACE_SCOPE("PostScript::exc");
  PsObject* b = opStack_.pop();
  if (b == nullptr) return -1;
  PsObject* a = opStack_.pop();
  if (a == nullptr) return -1;
  if (opStack_.push(b) != 0) return -1;
  return opStack_.push(a);
}

int PostScript::psIf() {
  TRACE_SCOPE("PostScript::psIf");
  PsObject* procedure = opStack_.pop();
  if (procedure == nullptr) return -1;
  PsObject* condition = opStack_.pop();
  if (condition == nullptr) return -1;
  if (condition->type != kPsBoolean) return TRACE_ERROR("not a boolean");
  if (procedure->type != kPsArray) return TRACE_ERROR("not a procedure");
  PS_TRACE("boolExp->data.b=%d", condition->data.b);
  if (condition->data.b == 0) return 0;
  TRACE_LINE();
  return exeStack_.push(procedure);
}

int PostScript::psnot() {
  TRACE_SCOPE("PostScript::psnot");
  PsObject* condition = opStack_.top();
  if (condition == nullptr) return -1;
  if (condition->type != kPsBoolean) return TRACE_ERROR("not a boolean");
  condition->data.b = condition->data.b != 0 ? 0 : 1;
  PS_TRACE("boolExp->data.b=%d", condition->data.b);
  return 0;
}

int PostScript::traceOp() {
  TRACE_SCOPE("PostScript::traceOp");
  const char* options = popString();
  if (options == nullptr) return -1;
  TRACE_LINE();
  return traceOptions_.apply(options);
}

int PostScript::bilinearOp() {
  TRACE_SCOPE("PostScript::bilinearOp");
  int32_t n = 0;
  TRACE_LINE();
  if (popInt(&n) != 0) return -1;
  BilinearTransformation transformation;
  for (int32_t i = 0; i < n; ++i) {
    float v[4];
    for (int k = 3; k >= 0; --k) {
      TRACE_LINE();
      if (popFloat(&v[k]) != 0) return -1;
    }
    PS_TRACE("tie(%f,%f,%f,%f)", static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
             static_cast<double>(v[3]));
    transformation.addTiePoint(v[0], v[1], v[2], v[3]);
  }
  TRACE_LINE();
  if (transformation.lsqEstimate() != 0) return -1;
  PS_TRACE("trn=%s", transformation.toString());
  return 0;
}

// ---- operand helpers ------------------------------------------------------------

const char* PostScript::popString() {
  TRACE_SCOPE("PostScript::popString");
  PsObject* object = opStack_.pop();
  if (object == nullptr) return nullptr;
  return object->string();
}

int PostScript::popInt(int32_t* value) {
  TRACE_SCOPE("PostScript::popInt");
  PsObject* object = opStack_.pop();
  if (object == nullptr) return -1;
  return object->integer(value);
}

int PostScript::popFloat(float* value) {
  TRACE_SCOPE("PostScript::popFloat");
  PsObject* object = opStack_.pop();
  if (object == nullptr) return -1;
  if (object->type == kPsFloat) {
    *value = object->data.f;
    return 0;
  }
  if (object->type == kPsInteger) {
    *value = static_cast<float>(object->data.i);
    return 0;
  }
  return TRACE_ERROR("not a integer constant");
}

// ---- a whole run ----------------------------------------------------------------

int smPostscript(const char* path, RegistrationRoutine registration) {
  TRACE_SCOPE("smPostscript(Context*c)");
  try {
    PostScript interpreter;
    if (registration != nullptr) {
      TRACE_LINE();
      if (registration(&interpreter) == -1) return -1;
    }
    PS_TRACE("loading %s", path != nullptr ? path : "");
    TRACE_LINE();
    if (interpreter.loadPSFile(path) != 0) return -1;
    TRACE_LINE();
    return interpreter.interpret();
  } catch (const std::bad_alloc&) {
    return TRACE_ERROR("out of memory");
  }
}
