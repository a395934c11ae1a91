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

// A proxy that refused the connection for its logon.
class ProxyRefusalError : public ServiceError {
 public:
  enum Kind {
    Asks,      // it wants a user name and password, none were offered
    Refused,   // it refused the user name and password offered
    NoMethod,  // it accepts none of the logon methods offered
  };
  ProxyRefusalError(Kind kind, const std::string& proxy);
  Kind kind() const noexcept { return kind_; }

 protected:
  std::u16string ownText() const override;

 private:
  Kind kind_;
  std::string proxy_;
};
