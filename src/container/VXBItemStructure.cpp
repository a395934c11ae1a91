#include "container/VXBItemStructure.h"

#include "core/Trace.h"

bool VXBShellReadOnlyOp::undo() {
  if (item_) item_->setReadOnly(false);
  return true;
}

bool VXBItemStructure::insertShell(QvtData* item, QvtDataList& list, RefPtr<QvtData>& shell, int32_t& index,
                                   std::vector<RefPtr<VXBUndoOp>>* undo) {
  TRACE_SCOPE("VXBItemStructure::insertShell");
  int32_t at = -1;
  for (int32_t i = 0; i < list.count(); ++i)
    if (list.getData(i) == item && item != nullptr) {
      at = i;
      break;
    }
  TRACE("Item has index %d", at);
  if (at < 0) return TRACE_ERROR("Could not find top of structure") == 0;
  int32_t shellNumber = item->getShellNumber();
  if (shellNumber == -1) shellNumber = 0;
  if (undo != nullptr && !item->isReadOnly()) undo->emplace_back(new VXBShellReadOnlyOp(item));
  item->setReadOnly(true);
  traceClearError();
  if (!list.insertNewItem(at)) {
    if (traceNoError()) TRACE_ERROR("Could not create VXB-Item");
    return false;
  }
  QvtData* created = list.getData(at);
  created->setDataFilePath(item->getDataFilePath());
  created->setPreSignDataFile(item->getPreSignDataFile());
  created->setPreSignDataHash(item->getPreSignDataHash());
  TRACE("itemDB.size=%d", list.count());
  // The item keeps its own number; the shell is the next one.
  created->setShellNumber(shellNumber + 1);
  shell = created;
  index = at;
  return true;
}
