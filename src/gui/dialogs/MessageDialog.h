#pragma once
// A modal message: a title, a text of any number of lines shown unwrapped,
// an optional large icon and one or two buttons.
#include "core/UniString.h"
#include "gui/Controls.h"

class MessageDialog {
 public:
  MessageDialog() = default;

  // True when ended with control id 1 (OK or Yes).
  bool run();
  // A label sized to the text as the stock GUI font measures it.
  static RefPtr<Label> createTextLabel(const std::u16string& text);

  UniString title;
  UniString text;
  // 0 plain, 1 ok icon, 2 error icon, 3 Yes/No, 4 OK/Cancel; any other:
  // OK/Cancel without window icon.
  int kind = 1;
};

// Shows the text as an information message with an OK button.
bool showInfo(const UniString& text);
