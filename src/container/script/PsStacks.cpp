#include "container/script/PsStacks.h"

#include <new>

#include "container/script/ScriptTrace.h"

OperandStack::OperandStack(int32_t capacity) {
  TRACE_SCOPE("OperandStack::OperandStack");
  if (capacity < 1) capacity = 1;
  if (capacity > kMaxOperands) capacity = kMaxOperands;
  items_.resize(static_cast<size_t>(capacity));
  capacity_ = capacity;
}

int OperandStack::push(PsObject* object) {
  TRACE_SCOPE("OperandStack::push");
  if (object == nullptr) return TRACE_ERROR("no operand");
  if (count_ == capacity_) {
    if (capacity_ >= kMaxOperands) return TRACE_ERROR("operand stack overflow");
    int32_t grown = capacity_ * 2 > kMaxOperands ? kMaxOperands : capacity_ * 2;
    try {
      items_.resize(static_cast<size_t>(grown));
    } catch (const std::bad_alloc&) {
      return TRACE_ERROR("eRealloc(%d) failed", grown);
    }
    capacity_ = grown;
  }
  PS_TRACE("pushing %s at %d", object->toString(), count_);
  items_[static_cast<size_t>(count_++)] = object;
  return 0;
}

PsObject* OperandStack::pop() {
  TRACE_SCOPE("OperandStack::pop");
  if (count_ == 0) {
    TRACE_ERROR("stack underflow");
    return nullptr;
  }
  PsObject* object = items_[static_cast<size_t>(--count_)];
  PS_TRACE("popped from operand stack:%s", object->toString());
  return object;
}

PsObject* OperandStack::top() {
  TRACE_SCOPE("OperandStack::top");
  if (count_ == 0) {
    TRACE_ERROR("stack underflow");
    return nullptr;
  }
  PsObject* object = items_[static_cast<size_t>(count_ - 1)];
  PS_TRACE("top of operand stack:%s", object->toString());
  return object;
}

PsObject* OperandStack::at(int32_t i) const {
  return i >= 0 && i < count_ ? items_[static_cast<size_t>(i)] : nullptr;
}

ExecutionStack::~ExecutionStack() {
  int error = 0;
  while (top_ != nullptr) pop(&error);
}

int ExecutionStack::pushEntry(std::unique_ptr<ExecutionEntry> entry) {
  TRACE_SCOPE("ExecutionStack::pushEntry");
  if (depth_ >= kMaxDepth) {
    if (entry->owned != 0) std::free(const_cast<char*>(entry->anchor));
    return TRACE_ERROR("execution stack overflow");
  }
  entry->next = top_;
  top_ = entry.release();
  ++depth_;
  return 0;
}

int ExecutionStack::push(const char* text, bool owned) {
  TRACE_SCOPE("ExecutionStack::push");
  if (text == nullptr) return TRACE_ERROR("no source text");
  auto entry = std::make_unique<ExecutionEntry>();
  entry->kind = ExecutionEntry::kSource;
  entry->position = text;
  entry->anchor = text;
  entry->owned = owned ? 1 : 0;
  PS_TRACE("et=%p, src=%s", static_cast<const void*>(entry.get()), text);
  TRACE_LINE();
  return pushEntry(std::move(entry));
}

int ExecutionStack::push(const PsObject* array) {
  TRACE_SCOPE("ExecutionStack::push(PsObject)");
  if (array == nullptr) return TRACE_ERROR("no procedure");
  auto entry = std::make_unique<ExecutionEntry>();
  entry->kind = ExecutionEntry::kArray;
  entry->first = array->data.array;
  entry->nextElement = array->data.array;
  PS_TRACE("et=%p", static_cast<const void*>(entry.get()));
  TRACE_LINE();
  return pushEntry(std::move(entry));
}

ExecutionEntry* ExecutionStack::pop(int* error) {
  TRACE_SCOPE("ExecutionStack::pop");
  PS_TRACE("top=%p", static_cast<const void*>(top_));
  if (top_ == nullptr) {
    TRACE_ERROR("stack underflow");
    *error = 1;
    return nullptr;
  }
  std::unique_ptr<ExecutionEntry> entry(top_);
  top_ = entry->next;
  --depth_;
  if (entry->kind == ExecutionEntry::kSource && entry->owned != 0) std::free(const_cast<char*>(entry->anchor));
  *error = 0;
  return top_;
}
