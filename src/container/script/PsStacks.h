#pragma once
// The operand stack and the stack of texts and procedures still to run.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "container/script/PsObject.h"

class OperandStack {
 public:
  // Starts with room for capacity operands and doubles when full, up to
  // kMaxOperands.
  explicit OperandStack(int32_t capacity);

  // 0, or -1 for a null object or past the bound ("operand stack overflow").
  int push(PsObject* object);
  // The top operand removed, or null with "stack underflow".
  PsObject* pop();
  PsObject* top();

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  // Operand i from the bottom; null outside 0 to count-1.
  PsObject* at(int32_t i) const;

  static constexpr int32_t kMaxOperands = 65536;

 private:
  std::vector<PsObject*> items_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

struct ExecutionEntry {
  enum : int32_t { kSource = 0, kArray = 1 };

  ExecutionEntry* next = nullptr;  // the entry below
  int32_t kind = kSource;
  // Source: the first unread character and the start of the text.
  const char* position = nullptr;
  const char* anchor = nullptr;
  // Array: the first element and the next unread one (null when done).
  PsObject* first = nullptr;
  PsObject* nextElement = nullptr;
  // Source: the text is freed (free()) when the entry is popped.
  int32_t owned = 0;
};

class ExecutionStack {
 public:
  ExecutionStack() = default;
  ~ExecutionStack();
  ExecutionStack(const ExecutionStack&) = delete;
  ExecutionStack& operator=(const ExecutionStack&) = delete;

  // A source text; an owned one was allocated with malloc. 0, or -1 past
  // kMaxDepth ("execution stack overflow"); an owned text is then freed.
  int push(const char* text, bool owned);
  // The element chain of a procedure (not the procedure object).
  int push(const PsObject* array);
  // Removes the top and answers the new one (null when empty); error 1 with
  // "stack underflow" when there was none.
  ExecutionEntry* pop(int* error);
  ExecutionEntry* top() const { return top_; }
  int32_t depth() const { return depth_; }

  static constexpr int32_t kMaxDepth = 1024;

 private:
  int pushEntry(std::unique_ptr<ExecutionEntry> entry);

  ExecutionEntry* top_ = nullptr;
  int32_t depth_ = 0;
};
