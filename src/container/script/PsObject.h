#pragma once
// Values of the script interpreter: names, strings, numbers, truth values,
// procedures (chains of elements), dictionaries and operators.
//
// Objects are shared, never copied: one object may be an element of a
// procedure, the value of a dictionary entry and several operand-stack
// entries at once. A run's objects belong to its arena (PsArena) and go
// with it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IniValue;
class PsDictionary;
class PostScript;

// An operator's routine: 0 success, any other value failure (the routine
// records its own error text where it has one).
using OperatorFunction = int (*)(PostScript* interpreter);

enum PsType : int32_t {
  kPsName = 0,
  kPsDictionary = 1,
  kPsArray = 2,
  kPsString = 3,
  kPsInteger = 4,
  kPsFloat = 5,
  kPsBoolean = 6,
  kPsOperator = 7,
};

enum PsAttribute : int32_t { kPsLiteral = 0, kPsExecutable = 1 };

class PsObject {
 public:
  // A literal Name without text.
  PsObject() = default;
  // Operator, literal.
  explicit PsObject(OperatorFunction function);
  // String holding a copy of the text.
  explicit PsObject(const char* text);
  explicit PsObject(bool value);
  // From an ini value: a text value gives a String, any other type reports
  // "Data Type %d not yet supported" and leaves a Name without text.
  explicit PsObject(const IniValue* value);
  ~PsObject();
  PsObject(const PsObject&) = delete;
  PsObject& operator=(const PsObject&) = delete;

  static std::unique_ptr<PsObject> makeName(const char* text, int32_t attribute);
  static std::unique_ptr<PsObject> makeInteger(int32_t value);
  static std::unique_ptr<PsObject> makeFloat(float value);
  // An executable procedure whose elements are chained from first.
  static std::unique_ptr<PsObject> makeProcedure(PsObject* first);

  // The text of a String; null with "not a string constant" otherwise.
  const char* string() const;
  // 0, or -1 with "not a integer constant".
  int integer(int32_t* out) const;
  // 0, or -1 with "not a float constant".
  int psFloat(float* out) const;
  // The text of a Name or a String, null for any other type (a value cell
  // that holds no text is never read as one).
  const char* keyText() const;

  // "%s(%s):%s": type, attribute, value. The text lives in a buffer of the
  // calling thread (512 bytes, longer texts are cut) until its next call.
  const char* toString() const;

  // Element chain of the procedure this object belongs to.
  PsObject* next = nullptr;
  int32_t type = kPsName;
  int32_t attribute = kPsLiteral;
  union Value {
    char* str;  // Name, String: owned
    PsDictionary* dict;
    PsObject* array;  // first element
    int32_t i;
    float f;
    uint8_t b;
    OperatorFunction op;
  } data{};

 private:
  void setText(const char* text);
};

// Owner of a run's objects.
class PsArena {
 public:
  // Takes the object and answers it; null for null.
  PsObject* adopt(std::unique_ptr<PsObject> object);
  size_t size() const { return objects_.size(); }

 private:
  std::vector<std::unique_ptr<PsObject>> objects_;
};
