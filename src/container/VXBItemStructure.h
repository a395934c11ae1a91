#pragma once
// The print-shell item put in front of an item, and the undo operation the
// insertion records.
#include <cstdint>
#include <vector>

#include "container/QvtPagedData.h"
#include "core/RefCounted.h"

class VXBUndoOp : public RefCounted {
 public:
  virtual bool undo() = 0;
};

// Makes its item writable again.
class VXBShellReadOnlyOp : public VXBUndoOp {
 public:
  explicit VXBShellReadOnlyOp(QvtData* item) : item_(item) {}
  bool undo() override;

 private:
  RefPtr<QvtData> item_;
};

class VXBItemStructure {
 public:
  // Inserts a fresh shell item before the item (found by identity), makes
  // the item read-only (recording the undo when a list is given and the
  // item was writable) and hands out the new item and its index.
  static bool insertShell(QvtData* item, QvtDataList& list, RefPtr<QvtData>& shell, int32_t& index,
                          std::vector<RefPtr<VXBUndoOp>>* undo);
};
