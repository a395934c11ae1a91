#include "net/ServiceError.h"

#include "core/UniString.h"
#include "messages/DlgMsgMap.h"
#include "messages/EnumStringMap.h"

ServiceError::ServiceError(const std::u16string& message, ServiceError* cause) : message_(message), cause_(cause) {}

ServiceError::~ServiceError() = default;

std::u16string ServiceError::ownText() const {
  if (message_.empty()) return UString(catalogTextOr(getDlgMsgText(DLG_SIGNTRN_GENERAL_ERROR), "An error occurred."));
  return message_;
}

std::u16string ServiceError::describe() const {
  std::u16string text = ownText();
  if (cause_) text += u"\n" + cause_->describe();
  return text;
}

UnresolvedHostError::UnresolvedHostError(const std::string& host) : ServiceError(std::u16string(), nullptr), host_(host) {}

std::u16string UnresolvedHostError::ownText() const {
  return UString(catalogTextOr(getDlgMsgText(DLG_NET_HOST_UNRESOLVED), "The address of the host %ls cannot be resolved",
                               host_));
}
