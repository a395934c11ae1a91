#pragma once
// Asks for a server name and, optionally, a port and one yes/no option.
#include <string>

#include "gui/Controls.h"
#include "gui/Dialog.h"

class ServerParamDialog : public Dialog {
 public:
  ServerParamDialog(bool withPort) : withPort_(withPort) {}
  void build(const std::string& title, const std::string& prompt, bool withOption, const std::string& optionCaption);
  // The port of the port text: its leading digits; -1 beyond 65535.
  static int portOf(const std::string& text);

  RefPtr<Edit> serverField;
  RefPtr<Edit> portField;
  RefPtr<CheckBox> optionBox;
  double labelWidth = 15.0;
  std::string serverText;
  std::string portText;

 protected:
  // With a port row, OK is refused until the port lies in 1 to 65535.
  bool okAllowed() override;

 private:
  bool withPort_;
};

bool showParamDlg(const std::string& title, const std::string& prompt, bool withPort, bool withOption,
                  const std::string& optionCaption, std::string& serverName, int& port, bool& optionState);
