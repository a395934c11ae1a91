/*
 * Asks for a server name, with an optional port row and checkbox. showParamDlg creates the dialog,
 * calls build to lay it out and then runs it. While the user types, the change handlers copy each
 * field's text into serverText and portText, and okAllowed and the final read-out work on those
 * strings. build has to come before DoModal, because it creates the controls.
 */
#include "gui/ServerParamDlg.h"

#include <cctype>

#include "core/Trace.h"
#include "messages/DlgMsgMap.h"

namespace {

// Holds plain pointers, so the edit and the string must outlive the handler. build passes members
// of one and the same dialog for both.
class CopyText : public ClickHandler {
 public:
  CopyText(Edit* field, std::string* target) : field_(field), target_(target) {}
  int handle(DlgItem*) override {
    *target_ = field_->getText().toString();
    return 0;
  }

 private:
  Edit* field_;
  std::string* target_;
};

RefPtr<ItemLine> fieldRow(const char* label, Edit* field) {
  RefPtr<ItemLine> row(new ItemLine(true, true, false));
  RefPtr<ItemLine> labels(new ItemLine(false, true, false));
  labels->add(new ItemGap(0.4));
  labels->add(new FormattedLabel(UniString(label), 5.0, true, true));
  row->add(labels.get());
  row->add(field);
  return row;
}

}  // namespace

// Parsing stops at the first character that is no digit: "80a" gives 80, while "" and " 80" give
// 0.
int ServerParamDialog::portOf(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value is at most 65535 before the next multiplication and cannot
    // overflow, however long the text is.
    if (value > 65535) return -1;
  }
  return value;
}

bool ServerParamDialog::okAllowed() {
  TRACE_SCOPE("ServerParamDialog::okAllowed");
  if (withPort_) {
    int port = portOf(portText);
    // An empty port text parses to 0 and is refused here too.
    if (port < 1 || port > 65535) {
      TRACE("port %s refused", portText.c_str());
      return false;
    }
  }
  return Dialog::okAllowed();
}

void ServerParamDialog::build(const std::string& title, const std::string& prompt, bool withOption,
                              const std::string& optionCaption) {
  setTitle(UniString(title));
  RefPtr<ItemLine> column(new ItemLine(false, true, false));
  column->left = column->top = column->right = column->bottom = 0.5;
  if (!prompt.empty()) column->add(new FormattedLabel(UniString(prompt), labelWidth, true, true));
  serverField = new Edit(UniString(), ItemSize{10.0, 1.5});
  serverField->multiLine = false;
  serverField->hScroll = true;
  // The port field and the option box are created even when their rows are left out, so
  // showParamDlg can read optionBox without a null check.
  portField = new Edit(UniString(), ItemSize{10.0, 1.5});
  portField->multiLine = false;
  optionBox = new CheckBox(UniString(optionCaption), ItemSize{10.0, 1.2});
  optionBox->textLeft = false;
  serverField->changeHandler = new CopyText(serverField.get(), &serverText);
  portField->changeHandler = new CopyText(portField.get(), &portText);
  column->add(fieldRow("Servername:", serverField.get()).get());
  column->add(new ItemGap(0.2));
  if (withPort_) {
    column->add(fieldRow("Port:", portField.get()).get());
    column->add(new ItemGap(0.4));
  }
  if (withOption) {
    column->add(optionBox.get());
    column->add(new ItemGap(0.2));
  }
  RefPtr<ItemLine> buttons(new ItemLine(true, true, false));
  buttons->add(new Button(UniString(getDlgMsgText(DLG_BUTTON_CANCEL)), StandardButtonSize, ui::IDCANCEL));
  buttons->add(new ItemGap(2.0));
  buttons->add(new Button(UniString(getDlgMsgText(DLG_BUTTON_OK)), StandardButtonSize, ui::IDOK));
  column->add(buttons.get());
  setMiddleItem(column.get());
}

bool showParamDlg(const std::string& title, const std::string& prompt, bool withPort, bool withOption,
                  const std::string& optionCaption, std::string& serverName, int& port, bool& optionState) {
  TRACE_SCOPE("showParamDlg");
  try {
    ServerParamDialog dialog(withPort);
    dialog.build(title, prompt, withOption, optionCaption);
    if (!dialog.DoModal(0)) return false;
    serverName = dialog.serverText;
    int value = ServerParamDialog::portOf(dialog.portText);
    // Without a port row portText stays empty, so the caller's port becomes 0.
    port = value < 0 ? 0 : value;
    optionState = dialog.optionBox->isChecked();
    return true;
  } catch (const std::exception& e) {
    // An exception gives the caller the same result as a cancelled dialog.
    TRACE("exception: %s", e.what());
    return false;
  }
}
