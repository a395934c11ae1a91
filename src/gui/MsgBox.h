#pragma once
// The toolkit's message box: a dialog of items with an icon, the wrapped
// text and a row of buttons.
#include "gui/Controls.h"
#include "gui/Dialog.h"

// The caller's source of the result icons; each call makes a new item.
class ResultIconSource {
 public:
  virtual ~ResultIconSource() = default;
  virtual RefPtr<Icon> getCompareIcon() = 0;  // resource 3002
  virtual RefPtr<Icon> getErrorIcon() = 0;    // 3001
  virtual RefPtr<Icon> getOkIcon() = 0;       // 3004
  virtual bool getDialogIcon(RefPtr<Icon>& out) = 0;  // 3003
};

class MsgBoxDialog : public Dialog {
 public:
  MsgBoxDialog(ResultIconSource& source, const UniString& title, const UniString& text, int kind)
      : title_(title), text_(text), kind_(kind), source_(source) {}
  bool buildContent();

 private:
  UniString title_;
  UniString text_;
  int kind_;
  ResultIconSource& source_;
};

namespace MfcGui {
// True when ended with IDOK (OK, Yes or Enter). kind: 0 error icon, 1 plain,
// 2 ok icon, each with OK; 3 Yes/No, 4 OK/Cancel, 5 Yes/No with No the default.
bool RunMsgBox(ResultIconSource& source, const UniString& title, const UniString& text, int kind,
               const ItemSize* maximumSize = nullptr);
}  // namespace MfcGui
