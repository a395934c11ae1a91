#pragma once
// The owner's dialogs for checks run by the tests: no question is answered.
#include "net/PerformOcsp.h"

class QuietGui : public LogicGuiIfc {
 public:
  bool askSaveFileName(const UniString&, UniString&) override { return false; }
  void showInfo(const std::u16string&) override {}
  void showWarning(const std::u16string&) override {}
  bool askServerAddress(std::string&, int&, bool&) override { return false; }
};

// The OCSP settings that send every check to one responder port.
inline ServerParams responderAt(int port) {
  ServerParams server;
  server.disable = false;
  server.connectToDefault = true;
  server.serverName = "127.0.0.1";
  server.serverPort = port;
  server.useHttpTunneling = true;
  return server;
}
