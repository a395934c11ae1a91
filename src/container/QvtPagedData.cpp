/*
 * Holds the pages of a printout and the items of a reader's list, and sends the file operations of
 * an item either to the PDF functions or to the QvtData base. The choice rests on pdfSignItem:
 * isPDF is true exactly when it is set, and the naming, export and copy methods ask isPDF first.
 * The list methods create new slots as QvtPagedData, which getPagedData finds again by
 * dynamic_cast, and hand out borrowed pointers.
 */
#include "container/QvtPagedData.h"

#include "container/SignedObjectExport.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"

ItemPageSet::~ItemPageSet() {
  vdm.reset();
  pageList.clear();
  spare_.reset();
}

ItemPage& ItemPageSet::getPage(int32_t index) {
  if (index >= 0 && index < count()) return *pageList[static_cast<size_t>(index)];
  // Created on the first bad index and then shared by all of them, so what is written through
  // getPage(-1) is read back through getPage(count()).
  if (!spare_) spare_ = std::make_unique<ItemPage>();
  return *spare_;
}

ItemPage& ItemPageSet::addPage() {
  pageList.push_back(std::make_unique<ItemPage>());
  return *pageList.back();
}

QvtExtendedData::~QvtExtendedData() { pdfSignItem.reset(); }

bool QvtExtendedData::isPDF() const {
  TRACE_SCOPE("QvtExtendedData::isPDF");
  bool pdf = !pdfSignItem.isNull();
  TRACE("pdf sign item %s", pdf ? "true" : "false");
  return pdf;
}

bool QvtExtendedData::writeContent(const std::string& path) {
  TRACE_SCOPE("QvtExtendedData::writeContent");
  // An item whose name has another extension, or whose sign item has no revision, is written by
  // the base even though isPDF is true.
  if (pdfSignItem && File::getExtension(getItemName()) == "pdf" && pdfSignItem->hasRevision())
    return pdfSignItem->writeRevision(path);
  return QvtData::writeContent(path);
}

bool QvtExtendedData::createSignedItemFilename() {
  TRACE_SCOPE("QvtExtendedData::createSignedItemFilename");
  TRACE("open: %s", subjectInfo.openFilename.toString().c_str());
  if (!isPDF()) return QvtData::createSignedItemFilename();
  TRACE("isPDF");
  return createPdfSignedItemFilename(*this);
}

bool QvtExtendedData::createVerifiedItemFilename() {
  TRACE_SCOPE("QvtExtendedData::createVerifiedItemFilename");
  if (!isPDF()) return QvtData::createVerifiedItemFilename();
  TRACE("isPDF");
  return createPdfVerifiedItemFilename(*this);
}

bool QvtExtendedData::xportSignObject(const std::string& directory, std::string& outPath) {
  if (!isPDF()) {
    TRACE_SCOPE("QvtExtendedData::xportSignObject");
    TRACE("QvtData::xportSignObject...");
    return QvtData::xportSignObject(directory, outPath);
  }
  return xportPdfSignObject(*this, directory, outPath);
}

bool QvtExtendedData::copySignObject(const std::string& directory, std::string& outPath) {
  if (!isPDF()) return QvtData::copySignObject(directory, outPath);
  // Nothing is copied for a PDF and this counts as success: the caller gets true with an empty
  // outPath.
  outPath.clear();
  return true;
}

QvtPagedData::~QvtPagedData() = default;

QvtData* QvtDataList::getData(int32_t index) const { return dynamic_cast<QvtData*>(get(index)); }

bool QvtDataList::getData(int32_t index, RefPtr<QvtData>& out) const {
  out = getData(index);
  return !out.isNull();
}

QvtPagedData* QvtDataList::getPagedData(int32_t index) const { return dynamic_cast<QvtPagedData*>(get(index)); }

bool QvtDataList::setNewItem(int32_t index) {
  if (!validIndex(index)) return false;
  RefPtr<QvtPagedData> item(new QvtPagedData);
  return set(index, item.get());
}

bool QvtDataList::insertNewItem(int32_t index) {
  if (!validIndex(index)) return false;
  RefPtr<QvtPagedData> item(new QvtPagedData);
  return insert(index, item.get());
}

QvtPagedData* QvtDataList::appendNewItem() {
  // The slot must exist before setNewItem, which refuses an invalid index: from 2 items, resize
  // gives 3 and slot 2 is filled.
  resize(count() + 1);
  setNewItem(count() - 1);
  return getPagedData(count() - 1);
}
