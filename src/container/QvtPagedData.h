#pragma once
// The items the input reader makes: a document item with an optional PDF
// revision (QvtExtendedData) and the page set of a printout read back from
// page images (QvtPagedData), and the item list they live in.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/PdfSignItem.h"
#include "container/QvtData.h"
#include "container/RefObjectList.h"
#include "core/ByteBuffer.h"
#include "core/TempFile.h"
#include "image/ImagePalette.h"

// One page of a printed document.
struct ItemPage {
  std::string scanPath;
  // Files named here are removed with the page (unless "keep-temp-files").
  RefPtr<TempFile> tempFile{new TempFile};
  std::string compPath;
  PixRect rect;
  ByteVec bytes;
};

class ItemPageSet {
 public:
  ItemPageSet() = default;
  ~ItemPageSet();
  ItemPageSet(const ItemPageSet&) = delete;
  ItemPageSet& operator=(const ItemPageSet&) = delete;

  int32_t count() const { return static_cast<int32_t>(pageList.size()); }
  // The page at the index; for a bad index one empty spare page.
  ItemPage& getPage(int32_t index);
  ItemPage& addPage();

  std::vector<std::unique_ptr<ItemPage>> pageList;
  // The printout's visual document model, attached by the completion.
  RefPtr<RefCounted> vdm;

 private:
  std::unique_ptr<ItemPage> spare_;
};

class QvtExtendedData : public QvtData {
 public:
  QvtExtendedData() = default;
  ~QvtExtendedData() override;

  // Only the PDF input sets it; the item then stands for one revision.
  RefPtr<PdfSignItem> pdfSignItem;

  bool isPDF() const override;
  // A PDF item writes its revision file.
  bool writeContent(const std::string& path) override;
  // A detached PDF signature's content is its byte ranges in the file.
  bool contentDigest(const std::string& algorithm, ByteVec& digest) override;
  // A PDF item is named "<base>_Revision_NN.pdf", signed and verified.
  bool createSignedItemFilename() override;
  bool createVerifiedItemFilename() override;
  // A PDF item exports the revision its signature covers (the unsigned
  // PDF as it is) and has nothing to copy.
  bool xportSignObject(const std::string& directory, std::string& outPath) override;
  bool copySignObject(const std::string& directory, std::string& outPath) override;
};

class QvtPagedData : public QvtExtendedData {
 public:
  QvtPagedData() = default;
  ~QvtPagedData() override;

  ItemPageSet pages;
};

// The item list of a reader: every slot holds a document item or is empty.
class QvtDataList : public RefObjectList {
 public:
  // The item at the index, or null.
  QvtData* getData(int32_t index) const;
  bool getData(int32_t index, RefPtr<QvtData>& out) const;
  // The derived item with its page set, or null.
  QvtPagedData* getPagedData(int32_t index) const;
  QvtData* last() const { return getData(count() - 1); }

  // A new QvtPagedData at a valid index, replacing what stood there.
  bool setNewItem(int32_t index);
  // A new QvtPagedData inserted before a valid index.
  bool insertNewItem(int32_t index);
  // Appends a new QvtPagedData; the new item.
  QvtPagedData* appendNewItem();
};
