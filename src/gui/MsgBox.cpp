/*
 * Assembles a modal message box from layout items and reduces its outcome to true or false.
 * RunMsgBox creates the dialog on the stack, lets buildContent fill it, applies the optional size
 * limit and then runs it modally. The kind number alone decides which icon is asked for and which
 * buttons appear.
 */
#include "gui/MsgBox.h"

#include "core/Trace.h"
#include "messages/DlgMsgMap.h"

bool MsgBoxDialog::buildContent() {
  setLimitToWorkArea(true);
  setTitle(title_);
  RefPtr<ItemBox> outer(new ItemBox(false, false, false, false, false));
  outer->left = 0.3;
  outer->top = 0.3;
  outer->right = 0.3;
  outer->bottom = 0.0;
  RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
  RefPtr<FormattedLabel> label(new FormattedLabel(text_, 30.0, false, false));
  label->insetLeft = label->insetTop = label->insetRight = label->insetBottom = 0.0;
  // Kinds 1, 3, 4 and 5 show the text alone. If the source has no icon for 0 or 2, the gap is left
  // out with it.
  if (kind_ == 0 || kind_ == 2) {
    RefPtr<Icon> icon = kind_ == 0 ? source_.getErrorIcon() : source_.getOkIcon();
    if (icon) {
      row->add(icon.get());
      row->add(new ItemGap(2.0));
    }
  }
  row->add(label.get());
  row->left = row->top = row->right = row->bottom = 1.0;
  outer->add(row.get());

  RefPtr<ItemBox> buttons(new ItemBox(true, true, false, false, false));
  auto button = [](int key, int id) {
    return RefPtr<Button>(new Button(UniString(getDlgMsgText(key)), StandardButtonSize, id));
  };
  if (kind_ >= 0 && kind_ <= 2) {
    buttons->add(button(DLG_BUTTON_OK, ui::IDOK).get());
  } else {
    // Whatever is outside 0 to 2 lands here, so 4, but also an unlisted value such as 7 or -1,
    // gives OK and Cancel. The first button carries IDOK even when it reads Yes, so RunMsgBox
    // reports both alike.
    bool yesNo = kind_ == 3 || kind_ == 5;
    RefPtr<Button> first = button(yesNo ? DLG_BUTTON_YES : DLG_BUTTON_OK, ui::IDOK);
    RefPtr<Button> second = button(yesNo ? DLG_BUTTON_NO : DLG_BUTTON_CANCEL, ui::IDCANCEL);
    // A question whose Yes is not to be given lightly: Enter answers No.
    if (kind_ == 5) {
      second->setDefault(true);
      focusItem = second.get();
    }
    buttons->add(first.get());
    buttons->add(new ItemGap(1.0));
    buttons->add(second.get());
  }
  buttons->left = 2.0;
  buttons->top = 0.5;
  buttons->right = 2.0;
  buttons->bottom = 0.5;
  setMiddleItem(outer.get());
  setBottomItem(buttons.get());
  setLayoutFlags(false, false, true, false);
  RefPtr<Icon> windowIcon;
  if (source_.getDialogIcon(windowIcon)) setIconOfItem(windowIcon);
  return true;
}

namespace MfcGui {

bool RunMsgBox(ResultIconSource& source, const UniString& title, const UniString& text, int kind,
               const ItemSize* maximumSize) {
  TRACE_SCOPE("MfcGui::RunMsgBox");
  TRACE("%s:%s", title.toString().c_str(), text.toString().c_str());
  MsgBoxDialog dialog(source, title, text, kind);
  if (!dialog.buildContent()) return false;
  if (maximumSize != nullptr) dialog.setMaximumSize(maximumSize->width, maximumSize->height);
  return dialog.DoModalLeavingParent();
}

}  // namespace MfcGui
