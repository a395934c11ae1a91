#pragma once
// The error object that the network services hand to their callers.
#include <string>

#include "core/RefCounted.h"

class ServiceError : public RefCounted {
 public:
  ServiceError(const std::u16string& message, ServiceError* cause);
  ~ServiceError() override;
  // The message ("Fehler aufgetreten!" when empty), then one line per cause.
  virtual std::u16string describe() const;

  const std::u16string& message() const noexcept { return message_; }
  ServiceError* cause() const noexcept { return cause_.get(); }

 protected:
  // The text of this error alone.
  virtual std::u16string ownText() const;

 private:
  std::u16string message_;
  RefPtr<ServiceError> cause_;
};

// A host name that could not be resolved.
class UnresolvedHostError : public ServiceError {
 public:
  explicit UnresolvedHostError(const std::string& host);
  const std::string& host() const noexcept { return host_; }

 protected:
  std::u16string ownText() const override;

 private:
  std::string host_;
};
