#pragma once
// Cutting service addresses: scheme "://" host [":" port] ["/" parameter
// ["?" query]], or scheme ":///" parameter for an empty host.
#include <string>

class AddressUtils {
 public:
  // Empty when the address holds no "://".
  static void getProtokollFromAddress(const std::string& address, std::string& scheme);
  // address and host may be the same string.
  static void getHostnameFromAddress(const std::string& address, std::string& host);
  static void getPortFromAddress(const std::string& address, int defaultPort, int& port);
  // Left as passed when the address has no "/" behind its host.
  static void getParamFromAddress(const std::string& address, std::string& param);

  // True when text can stand in a request line or header: no CR, LF, other
  // control characters or blanks.
  static bool isSafeRequestText(const std::string& text);
};
