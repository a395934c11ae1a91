#include "gui/dialogs/ItemDialogIfcs.h"

#include "messages/DlgMsgMap.h"

UniString formatDlgText(int32_t id, const std::u16string& argument) {
  std::u16string text = getDlgMsgText(id);
  for (const std::u16string& mark : {std::u16string(u"%ls"), std::u16string(u"%s")}) {
    size_t at = text.find(mark);
    if (at != std::u16string::npos) {
      text.replace(at, mark.size(), argument);
      break;
    }
  }
  return UniString(text);
}
