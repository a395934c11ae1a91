#include "net/AddressUtils.h"

#include "core/Trace.h"

namespace {

struct AddressCut {
  bool emptyHost = false;          // the scheme ":///" form
  size_t start = 0;                // where the host begins
  size_t colon = std::string::npos;  // the port colon
};

AddressCut cutAddress(const std::string& address) {
  AddressCut cut;
  size_t triple = address.find(":///");
  if (triple != std::string::npos && triple >= 1) {
    cut.emptyHost = true;
    cut.start = triple + 4;
    return cut;
  }
  size_t scheme = address.find("://");
  cut.start = scheme == std::string::npos ? 0 : scheme + 3;
  if (scheme == 0) return cut;
  size_t colon = address.find(':', cut.start);
  size_t slash = address.find('/', cut.start);
  if (colon != std::string::npos && !(slash != std::string::npos && slash < colon)) cut.colon = colon;
  return cut;
}

}  // namespace

void AddressUtils::getProtokollFromAddress(const std::string& address, std::string& scheme) {
  TRACE_SCOPE("X509Certificate::getProtokollFromAddress");
  TRACE("Adr: %s", address.c_str());
  size_t pos = address.find("://");
  scheme = pos == std::string::npos ? std::string() : address.substr(0, pos);
  TRACE("Protokoll: %s", scheme.c_str());
}

void AddressUtils::getHostnameFromAddress(const std::string& address, std::string& host) {
  TRACE_SCOPE("AddressUtils::getHostnameFromAddress");
  std::string text = address;  // host may be address itself
  TRACE("Adr: %s", text.c_str());
  AddressCut cut = cutAddress(text);
  if (cut.emptyHost) {
    TRACE("found :/// at %d (%s)", static_cast<int>(cut.start - 4), text.c_str());
    host.clear();
  } else if (cut.colon != std::string::npos) {
    host = text.substr(cut.start, cut.colon - cut.start);
  } else {
    size_t slash = text.find('/', cut.start);
    host = slash == std::string::npos ? text.substr(cut.start) : text.substr(cut.start, slash - cut.start);
  }
  TRACE("Host: %s", host.c_str());
}

void AddressUtils::getPortFromAddress(const std::string& address, int defaultPort, int& port) {
  TRACE_SCOPE("AddressUtils::getPortFromAddress");
  TRACE("Adr: %s", address.c_str());
  port = defaultPort;
  AddressCut cut = cutAddress(address);
  if (!cut.emptyHost && cut.colon != std::string::npos) {
    size_t end = address.find('/', cut.colon);
    std::string text = address.substr(cut.colon + 1, end == std::string::npos ? std::string::npos : end - cut.colon - 1);
    long value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
      if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    }
    port = static_cast<int>(value);
  }
  TRACE("Port: %i", port);
}

void AddressUtils::getParamFromAddress(const std::string& address, std::string& param) {
  TRACE_SCOPE("X509Certificate::getParamFromAddress");
  TRACE("Adr: %s", address.c_str());
  AddressCut cut = cutAddress(address);
  if (cut.emptyHost) {
    std::string rest = address.substr(cut.start);
    size_t q = rest.find('?');
    param = (q != std::string::npos && q != 0) ? rest.substr(0, q) : rest;
  } else {
    size_t q = address.find('?');
    size_t slash = address.find('/', cut.colon == std::string::npos ? cut.start : cut.colon);
    if (slash != std::string::npos && slash != 0) {
      if (q != std::string::npos && q > slash + 1) param = address.substr(slash + 1, q - slash - 1);
      else param = address.substr(slash + 1);
    }
  }
  TRACE("Param: %s", param.c_str());
}

bool AddressUtils::isSafeRequestText(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}
