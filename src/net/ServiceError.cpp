#include "net/ServiceError.h"

#include "core/UniString.h"

ServiceError::ServiceError(const std::u16string& message, ServiceError* cause) : message_(message), cause_(cause) {}

ServiceError::~ServiceError() = default;

std::u16string ServiceError::ownText() const {
  if (message_.empty()) return UString("Fehler aufgetreten!");
  return message_;
}

std::u16string ServiceError::describe() const {
  std::u16string text = ownText();
  if (cause_) text += u"\n" + cause_->describe();
  return text;
}

UnresolvedHostError::UnresolvedHostError(const std::string& host) : ServiceError(std::u16string(), nullptr), host_(host) {}

std::u16string UnresolvedHostError::ownText() const {
  return UString("Die Adresse des Hosts " + host_ + " konnte nicht aufgelöst werden");
}
