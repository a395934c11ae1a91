#include "gui/DlgUserAuth.h"

#include "core/Trace.h"
#include "messages/DlgMsgMap.h"

int UserAuthInputHandler::handle(DlgItem*) {
  dialog_->userField->getText(dialog_->userName);
  dialog_->passwordField->getText(dialog_->password);
  int length = dialog_->password.length();
  bool allowed = min_ <= max_ && length >= min_ && length <= max_;
  dialog_->okButton->setEnabled(allowed);
  return 0;
}

bool UserAuthDialog::init(const UniString& message) {
  setTitle(UniString(getDlgMsgText(DLG_USERAUTH_TITLE)));
  RefPtr<ItemLine> column(new ItemLine(false, true, true));
  column->left = column->top = column->right = column->bottom = 0.5;
  column->add(new GroupBox(UniString(), new FormattedLabel(message, 17.0, true, true), ItemSize{10.0, 10.0}));
  column->add(new ItemGap(0.5));

  userField = new Edit(UniString(), ItemSize{13.0, 1.0});
  userField->multiLine = false;
  passwordField = new Edit(UniString(), ItemSize{13.0, 1.0});
  passwordField->multiLine = false;
  passwordField->password = true;
  auto fieldRow = [](int labelKey, Edit* field) {
    RefPtr<ItemLine> row(new ItemLine(true, true, true));
    RefPtr<ItemLine> labels(new ItemLine(false, true, false));
    labels->add(new ItemGap(0.5));
    labels->add(new FormattedLabel(UniString(getDlgMsgText(labelKey)), 6.0, true, true));
    row->add(labels.get());
    row->add(field);
    return row;
  };
  column->add(fieldRow(DLG_PASSIN_USERNAME, userField.get()).get());
  column->add(new ItemGap(0.5));
  column->add(fieldRow(DLG_PASSIN_PASSWD, passwordField.get()).get());
  column->add(new ItemGap(0.5));

  okButton = new Button(UniString(getDlgMsgText(DLG_BUTTON_OK)), ItemSize{6.0, 1.8}, ui::IDOK);
  cancelButton = new Button(UniString(getDlgMsgText(DLG_BUTTON_CANCEL)), ItemSize{6.0, 1.8}, ui::IDCANCEL);
  RefPtr<ItemBox> buttons(new ItemBox(true, true, false, false, false));
  buttons->add(okButton.get());
  buttons->add(cancelButton.get());
  column->add(buttons.get());

  RefPtr<UserAuthInputHandler> input(new UserAuthInputHandler(this, 1, 255));
  okButton->clickHandler = input.get();
  userField->changeHandler = input.get();
  passwordField->changeHandler = input.get();
  focusItem = userField.get();
  setLayoutFlags(false, false, false, false);
  setBottomItem(column.get());
  return true;
}

namespace DlgUserAuth {

bool userAuthDlg(const UniString& message, UniString& userName, SecureString& password) {
  TRACE_SCOPE("DlgUserAuth::userAuthDlg");
  UserAuthDialog dialog;
  dialog.init(message);
  if (!dialog.DoModal(0)) return false;
  userName = UniString(std::u16string(dialog.userName.wc_str()));
  password.assign(dialog.password);
  return true;
}

}  // namespace DlgUserAuth
