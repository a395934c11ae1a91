#include "pdf/PdfTravertor.h"

#include <algorithm>

#include "core/TokenReader.h"
#include "core/Trace.h"
#include "pdf/PdfDocument.h"

bool PdfPageTreeTravertor::travert() {
  TRACE_SCOPE("PdfPageTreeTravertor::travert");
  RefPtr<PdfObject> catalog;
  if (!doc.getObjByNr(doc.root_obj, catalog)) return false;
  RefPtr<PdfValue> pages = catalog->value->lookup("Pages");
  if (!pages) return TRACE_ERROR("No /Pages key found"), false;
  if (pages->tag != PdfValue::ObjRef) return TRACE_ERROR("Expected object reference"), false;
  path_.clear();
  visited_.clear();
  RefPtr<PdfObject> top;
  return travertPages(pages->data.num, top);
}

bool PdfPageTreeTravertor::travertPages(int32_t objNr, RefPtr<PdfObject>& object) {
  TRACE_SCOPE("PdfPageTreeTravertor::travertPages");
  if (std::find(path_.begin(), path_.end(), objNr) != path_.end() || !visited_.insert(objNr).second)
    return TRACE_ERROR("Page tree node %d met twice", objNr), false;
  if (path_.size() >= kMaxDepth) return TRACE_ERROR("Page tree deeper than %d levels", kMaxDepth), false;
  if (!doc.getObjByNr(objNr, object)) return false;
  if (!enterPages(objNr, *object)) return false;
  RefPtr<PdfValue> kids = object->value->lookup("Kids");
  if (!kids) return TRACE_ERROR("No Kids key"), false;
  if (kids->tag != PdfValue::Array) return TRACE_ERROR("Kids should be array"), false;
  path_.push_back(objNr);
  for (const auto& kid : kids->data.ar->v) {
    if (kid->tag != PdfValue::ObjRef) return TRACE_ERROR("expected ObjRef"), false;
    RefPtr<PdfObject> kidObject;
    if (!doc.getObjByNr(kid->data.num, kidObject)) return false;
    RefPtr<PdfValue> type = kidObject->value->lookup("Type");
    if (!type) return TRACE_ERROR("No /Type key found"), false;
    if (type->tag != PdfValue::Literal) return TRACE_ERROR("Expected literal"), false;
    const std::string& name = type->data.literal;
    if (name == "Page") {
      if (!visited_.insert(kid->data.num).second) return TRACE_ERROR("Page tree node %d met twice", kid->data.num), false;
      if (!visitPage(kid->data.num, *kidObject)) return false;
    } else if (name == "Pages") {
      RefPtr<PdfObject> inner;
      if (!travertPages(kid->data.num, inner)) return false;
    } else {
      return TRACE_ERROR("Unexpected object-type %s", name.c_str()), false;
    }
  }
  path_.pop_back();
  return leavePages(objNr, *object);
}

bool PdfNameTreeIterator::firstItem(ByteBuffer& key, RefPtr<PdfValue>& value, bool& hasItem) {
  TRACE_SCOPE("PdfNameTreeIterator::firstItem");
  if (!readNameTree()) return false;
  index_ = 0;
  hasItem = !pairs_.empty();
  if (hasItem && !getActItem(key, value)) return false;
  return true;
}

bool PdfNameTreeIterator::nextItem(ByteBuffer& key, RefPtr<PdfValue>& value, bool& hasItem) {
  TRACE_SCOPE("PdfNameTreeIterator::nextItem");
  if (index_ < 0) return TRACE_ERROR("Iterator was not positioned"), false;
  if (static_cast<size_t>(index_) < pairs_.size()) ++index_;
  hasItem = static_cast<size_t>(index_) < pairs_.size();
  if (hasItem && !getActItem(key, value)) return false;
  return true;
}

bool PdfNameTreeIterator::getActItem(ByteBuffer& key, RefPtr<PdfValue>& value) {
  TRACE_SCOPE("PdfNameTreeIterator::getActItem");
  if (index_ < 0 || static_cast<size_t>(index_) >= pairs_.size()) return TRACE_ERROR("Iterator was not positioned"), false;
  const auto& pair = pairs_[static_cast<size_t>(index_)];
  key.setSize(0);
  for (char c : pair.first) key.append(static_cast<uchar>(c));
  if (pair.second->tag == PdfValue::ObjRef) return PdfTravertor::dereference(doc_, *pair.second, value);
  value = pair.second;
  return true;
}

bool PdfNameTreeIterator::readNameTree() {
  TRACE_SCOPE("PdfNameTreeIterator::readNameTree");
  if (collected_) return true;
  if (!root_) return TRACE_ERROR("Name-tree node must be a dictionary"), false;
  if (!extractKVPairs(*root_, 0)) return false;
  collected_ = true;
  return true;
}

bool PdfNameTreeIterator::extractKVPairs(const PdfValue& node) { return extractKVPairs(node, 0); }

bool PdfNameTreeIterator::extractKVPairs(const PdfValue& node, int depth) {
  TRACE_SCOPE("PdfNameTreeIterator::extractKVPairs");
  if (depth >= kMaxDepth) return TRACE_ERROR("Name tree deeper than %d levels", kMaxDepth), false;
  RefPtr<PdfValue> kids = node.lookup("Kids");
  if (kids) {
    if (kids->tag != PdfValue::Array) return TRACE_ERROR("Array expected for /Kids"), false;
    for (const auto& kid : kids->data.ar->v) {
      RefPtr<PdfValue> target;
      if (kid->tag == PdfValue::ObjRef && !visited_.insert(kid->data.num).second)
        return TRACE_ERROR("Name-tree node %d met twice", kid->data.num), false;
      if (!PdfTravertor::dereference(doc_, *kid, target)) return false;
      if (target->tag != PdfValue::Dictionary) return TRACE_ERROR("Name-tree node must be a dictionary"), false;
      if (!extractKVPairs(*target, depth + 1)) return false;
    }
    return true;
  }
  RefPtr<PdfValue> names = node.lookup("Names");
  if (!names) return TRACE_ERROR("Neither /Kids nor /Names in name-tree"), false;
  if (names->tag != PdfValue::Array) return TRACE_ERROR("Array expected for /Names"), false;
  const auto& v = names->data.ar->v;
  if (v.size() % 2 != 0) return TRACE_ERROR("Odd number of array items found"), false;
  for (size_t i = 0; i < v.size(); i += 2) {
    std::string key;
    if (v[i]->tag == PdfValue::String) {
      key = v[i]->data.str;
    } else if (v[i]->tag == PdfValue::HexString) {
      // Writers such as pdfattach give their keys in hexadecimal.
      ByteBuffer bytes;
      if (!readHexString(v[i]->data.str, bytes)) return false;
      key.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    } else {
      return TRACE_ERROR("Key must be string"), false;
    }
    pairs_.emplace_back(key, v[i + 1]);
  }
  return true;
}

bool PdfTravertor::getArrayByKey(PdfDocument& doc, const PdfValue& value, RefPtr<PdfArray>& array) {
  TRACE_SCOPE("PdfTravertor::getArrayByKey");
  if (value.tag == PdfValue::ObjRef) {
    RefPtr<PdfObject> object;
    if (!doc.getObjByNr(value.data.num, object)) return false;
    if (object->value->tag != PdfValue::Array) return TRACE_ERROR("Expected array object"), false;
    array = object->value->data.ar;
    return true;
  }
  if (value.tag == PdfValue::Array) {
    array = value.data.ar;
    return true;
  }
  return TRACE_ERROR("Bad tag %s", value.typeText()), false;
}

bool PdfTravertor::dereference(PdfDocument& doc, const PdfValue& reference, RefPtr<PdfValue>& target) {
  TRACE_SCOPE("PdfTravertor::dereference");
  if (reference.tag != PdfValue::ObjRef) return TRACE_ERROR("No indirect object"), false;
  RefPtr<PdfObject> object;
  if (!doc.getObjByNr(reference.data.num, object)) return false;
  target = object->value;
  return true;
}

bool PdfTravertor::dereference(PdfDocument& doc, RefPtr<PdfValue>& value) {
  TRACE_SCOPE("PdfTravertor::dereference");
  if (!value || value->tag != PdfValue::ObjRef) return true;
  RefPtr<PdfValue> target;
  if (!dereference(doc, *value, target)) return false;
  value = target;
  return true;
}
