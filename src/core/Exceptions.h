#pragma once
// The exceptions thrown by value and caught inside the system.
#include <atomic>
#include <exception>
#include <string>

// Malformed structure found deep in a parser; carries its message.
class BaseException : public std::exception {
 public:
  explicit BaseException(std::string message);
  BaseException(const BaseException& other) = default;
  BaseException& operator=(const BaseException& other) = default;
  ~BaseException() override;
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// An index outside a range: "IndexExcepiton [index,size]". The location
// names the accessor and is not part of the message.
class IndexException : public BaseException {
 public:
  IndexException(int index, int size, const char* location = nullptr);
  IndexException(const IndexException& other) = default;
};

// The user asked to cancel a long operation.
class EscapeException : public std::exception {
 public:
  EscapeException();
  EscapeException(const EscapeException& other) noexcept;
};

// A failed lock of the program mutex while enabled is set.
class OperatorException : public std::exception {
 public:
  OperatorException() noexcept = default;
  OperatorException(const OperatorException& other) noexcept = default;
  ~OperatorException() override;

  static std::atomic<bool> enabled;
  // Reports a lock failure: records an error and throws when enabled.
  static void throwOE();
};

// Sets OperatorException::enabled for one scope and restores it after.
class OperatorExceptionManager {
 public:
  explicit OperatorExceptionManager(bool enable = true);
  ~OperatorExceptionManager();
  OperatorExceptionManager(const OperatorExceptionManager&) = delete;
  OperatorExceptionManager& operator=(const OperatorExceptionManager&) = delete;

 private:
  bool previous_;
};
