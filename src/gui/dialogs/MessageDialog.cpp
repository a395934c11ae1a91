/*
 * Builds a modal message window from a title, a text and a kind number, and reports whether it was
 * ended by its confirming button. The dialog is put together as a column of two rows: the text
 * row, with a large icon for kinds 1 and 2, and the button row. The text label gets its size
 * beforehand by measuring each line, so the text shows unwrapped. showInfo is the shortcut for the
 * plain kind.
 */
#include "gui/dialogs/MessageDialog.h"

#include <algorithm>
#include <vector>

#include "core/Trace.h"
#include "gui/Dialog.h"
#include "gui/DlgIconSet.h"
#include "gui/ItemLayout.h"
#include "messages/DlgMsgMap.h"

namespace {

RefPtr<Icon> largeIcon(int handle) {
  RefPtr<Icon> icon(new Icon(0, 32));
  icon->setIcon(handle);
  return icon;
}

RefPtr<Button> button(int key, int id) {
  return RefPtr<Button>(new Button(UniString(getDlgMsgText(key)), StandardButtonSize, id));
}

}  // namespace

RefPtr<Label> MessageDialog::createTextLabel(const std::u16string& text) {
  ui::Font font = DefaultFont::getInstance()->createStockFont();
  // The height of a W serves as the unit for both directions; the fallback keeps the divisions
  // below from dividing by zero.
  int unit = getTextExtent(UniString(u"W"), &font).cy;
  if (unit <= 0) unit = 13;
  // Lines end at each line feed; the rest after the last one counts only
  // when it is not empty. A carriage return stays part of its line.
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  int width = 0, height = 0;
  for (const std::u16string& line : lines) {
    // An empty line is measured as a blank, so that it still adds its height.
    ui::TextExtent e = getTextExtent(UniString(line.empty() ? std::u16string(u" ") : line), &font);
    width = std::max(width, e.cx);
    height += e.cy;
  }
  // Whole-number division drops the remainder and the added 1 makes up for it: 200 pixels at unit
  // 13 give 15 + 1 = 16.
  ItemSize size{static_cast<double>(width / unit + 1), static_cast<double>(height / unit + 1)};
  return RefPtr<Label>(new Label(UniString(text), size));
}

bool MessageDialog::run() {
  TRACE_SCOPE("MessageDialog::run");
  Dialog dialog;
  dialog.setTitle(title);
  dialog.setLimitToWorkArea(true);
  DlgIconSet* icons = DlgIconSet::getInstance();
  bool known = kind >= 0 && kind <= 4;
  if (known && icons != nullptr) dialog.setIcon(icons->getDialogIcon());

  RefPtr<ItemLine> textRow(new ItemLine(true, false, false));
  textRow->left = textRow->top = textRow->right = textRow->bottom = 1.0;
  if ((kind == 1 || kind == 2) && icons != nullptr) {
    textRow->add(largeIcon(kind == 2 ? icons->getErrorIconLarge() : icons->getOkIconLarge()).get());
    textRow->add(new ItemGap(2.0));
  }
  textRow->add(createTextLabel(text.wstr()).get());

  RefPtr<ItemLine> buttons(new ItemLine(true, true, true));
  buttons->left = 2.0;
  buttons->top = 0.5;
  buttons->right = 2.0;
  buttons->bottom = 0.5;
  if (kind >= 0 && kind <= 2) {
    buttons->add(button(DLG_BUTTON_OK, ui::IDOK).get());
  } else {
    // Yes and No carry the same ids as OK and Cancel, so the result needs no case for kind 3.
    bool yesNo = kind == 3;
    buttons->add(button(yesNo ? DLG_BUTTON_YES : DLG_BUTTON_OK, ui::IDOK).get());
    buttons->add(new ItemGap(1.0));
    buttons->add(button(yesNo ? DLG_BUTTON_NO : DLG_BUTTON_CANCEL, ui::IDCANCEL).get());
  }

  RefPtr<ItemLine> column(new ItemLine(false, true, true));
  column->left = column->top = column->right = column->bottom = 0.3;
  column->add(textRow.get());
  column->add(buttons.get());
  dialog.setMiddleItem(column.get());
  return dialog.DoModalLeavingParent();
}

bool showInfo(const UniString& text) {
  TRACE_SCOPE("showInfo");
  MessageDialog dialog;
  dialog.title = UniString(getDlgMsgText(DLG_DEFAULT_INFO_TITLE));
  dialog.text = text;
  dialog.kind = 0;
  return dialog.run();
}
