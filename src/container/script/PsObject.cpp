#include "container/script/PsObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "container/script/ScriptTrace.h"
#include "core/IniDictionary.h"

namespace {

const char* typeName(int32_t type) {
  switch (type) {
    case kPsName: return "Name";
    case kPsDictionary: return "Dictionary";
    case kPsArray: return "Array";
    case kPsString: return "String";
    case kPsInteger: return "Integer";
    case kPsFloat: return "Float";
    case kPsBoolean: return "Boolean";
    case kPsOperator: return "Operator";
    default: return "";
  }
}

const char* attributeName(int32_t attribute) {
  switch (attribute) {
    case kPsLiteral: return "Literal";
    case kPsExecutable: return "Executable";
    default: return "egal";
  }
}

bool holdsText(int32_t type) { return type == kPsName || type == kPsString; }

}  // namespace

PsObject::PsObject(OperatorFunction function) {
  type = kPsOperator;
  data.op = function;
}

PsObject::PsObject(const char* text) {
  type = kPsString;
  setText(text);
}

PsObject::PsObject(bool value) {
  type = kPsBoolean;
  data.b = value ? 1 : 0;
}

PsObject::PsObject(const IniValue* value) {
  TRACE_SCOPE("PsObject::PsObject(Value*)");
  if (value != nullptr && value->type == IniValue::kText) {
    type = kPsString;
    setText(value->text.c_str());
    PS_TRACE("constructed String:%s", data.str != nullptr ? data.str : "");
  } else {
    TRACE_ERROR("Data Type %d not yet supported", value != nullptr ? static_cast<int>(value->type) : -1);
  }
}

PsObject::~PsObject() {
  if (holdsText(type)) std::free(data.str);
}

void PsObject::setText(const char* text) {
  data.str = eStrdup(text != nullptr ? text : "");
  // eStrdup recorded the failure; the object then holds no text.
}

std::unique_ptr<PsObject> PsObject::makeName(const char* text, int32_t attribute) {
  auto object = std::make_unique<PsObject>();
  object->attribute = attribute;
  object->setText(text);
  return object;
}

std::unique_ptr<PsObject> PsObject::makeInteger(int32_t value) {
  auto object = std::make_unique<PsObject>();
  object->type = kPsInteger;
  object->data.i = value;
  return object;
}

std::unique_ptr<PsObject> PsObject::makeFloat(float value) {
  auto object = std::make_unique<PsObject>();
  object->type = kPsFloat;
  object->data.f = value;
  return object;
}

std::unique_ptr<PsObject> PsObject::makeProcedure(PsObject* first) {
  auto object = std::make_unique<PsObject>();
  object->type = kPsArray;
  object->attribute = kPsExecutable;
  object->data.array = first;
  return object;
}

const char* PsObject::string() const {
  TRACE_SCOPE("PsObject::string");
  if (type != kPsString) {
    TRACE_ERROR("not a string constant");
    return nullptr;
  }
  return data.str;
}

int PsObject::integer(int32_t* out) const {
  TRACE_SCOPE("PsObject::integer");
  if (type != kPsInteger) return TRACE_ERROR("not a integer constant");
  *out = data.i;
  return 0;
}

int PsObject::psFloat(float* out) const {
  TRACE_SCOPE("PsObject::psFloat");
  if (type != kPsFloat) return TRACE_ERROR("not a float constant");
  *out = data.f;
  return 0;
}

const char* PsObject::keyText() const { return holdsText(type) ? data.str : nullptr; }

const char* PsObject::toString() const {
  thread_local char text[512];
  char value[64] = "";
  const char* shown = value;
  switch (type) {
    case kPsName:
    case kPsString: shown = data.str != nullptr ? data.str : ""; break;
    case kPsInteger: std::snprintf(value, sizeof value, "%d", data.i); break;
    case kPsFloat: std::snprintf(value, sizeof value, "%f", static_cast<double>(data.f)); break;
    case kPsBoolean: shown = data.b != 0 ? "true" : "false"; break;
    default: break;
  }
  std::snprintf(text, sizeof text, "%s(%s):%s", typeName(type), attributeName(attribute), shown);
  return text;
}

PsObject* PsArena::adopt(std::unique_ptr<PsObject> object) {
  if (object == nullptr) return nullptr;
  objects_.push_back(std::move(object));
  return objects_.back().get();
}
