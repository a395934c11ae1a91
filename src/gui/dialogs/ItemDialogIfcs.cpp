/*
 * Fills the marks of a dialog text from left to right, one argument each; surplus marks stay in
 * the text and surplus arguments are dropped.
 */
#include "gui/dialogs/ItemDialogIfcs.h"

#include "messages/DlgMsgMap.h"

UniString formatDlgText(int32_t id, const std::u16string& argument) { return formatDlgText(id, {argument}); }

UniString formatDlgText(int32_t id, std::initializer_list<std::u16string> arguments) {
  std::u16string text = getDlgMsgText(id);
  size_t from = 0;
  for (const std::u16string& argument : arguments) {
    size_t at = std::u16string::npos;
    size_t length = 0;
    for (const std::u16string& mark : {std::u16string(u"%ls"), std::u16string(u"%s")}) {
      size_t found = text.find(mark, from);
      // A missing mark yields npos, the largest value, so it never wins.
      if (found < at) {
        at = found;
        length = mark.size();
      }
    }
    if (at == std::u16string::npos) break;
    text.replace(at, length, argument);
    // Searching on behind the inserted text keeps a "%s" inside an argument from being filled.
    from = at + argument.size();
  }
  return UniString(text);
}
