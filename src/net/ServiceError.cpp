/*
 * Turns network errors into text for the user. describe() joins the text of an error with that of
 * its causes, and each class supplies its own part through ownText(), taken from the message
 * catalogue with an English fallback. The host and proxy errors pass an empty message and no cause
 * to the base, so message() is empty for them and their text exists only through describe().
 */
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
  // Recursion through the virtual describe() gives each cause the wording of its own class: "A"
  // caused by "B" gives "A", a line break, then "B".
  if (cause_) text += u"\n" + cause_->describe();
  return text;
}

UnresolvedHostError::UnresolvedHostError(const std::string& host) : ServiceError(std::u16string(), nullptr), host_(host) {}

std::u16string UnresolvedHostError::ownText() const {
  return UString(catalogTextOr(getDlgMsgText(DLG_NET_HOST_UNRESOLVED), "The address of the host %ls cannot be resolved",
                               host_));
}

ProxyRefusalError::ProxyRefusalError(Kind kind, const std::string& proxy)
    : ServiceError(std::u16string(), nullptr), kind_(kind), proxy_(proxy) {}

std::u16string ProxyRefusalError::ownText() const {
  switch (kind_) {
    case Asks:
      return UString(catalogTextOr(getDlgMsgText(DLG_NET_PROXY_ASKS_LOGON),
                                   "The proxy %ls asks for a user name and password", proxy_));
    case Refused:
      return UString(catalogTextOr(getDlgMsgText(DLG_NET_PROXY_REFUSED_LOGON),
                                   "The proxy %ls refused the user name and password", proxy_));
    // Leaves the switch for the text below it, so the function also returns a text for a value
    // outside the enum.
    case NoMethod: break;
  }
  return UString(catalogTextOr(getDlgMsgText(DLG_NET_PROXY_NO_LOGON_METHOD),
                               "The proxy %ls accepts none of the logon methods offered", proxy_));
}
