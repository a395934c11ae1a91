#pragma once
// The error of the compact document image code: a damaged DIC file or
// stream, a symbol outside its page, a page the format cannot hold.
#include <string>

#include "core/Exceptions.h"

class DicException : public BaseException {
 public:
  explicit DicException(std::string message) : BaseException(std::move(message)) {}
};
