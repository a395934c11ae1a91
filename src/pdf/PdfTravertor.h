#pragma once
// Walks over the object graph of a document: the page tree, name trees and
// indirect references. Walks stop at a node that leads back to one of its
// ancestors and at kMaxDepth levels.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ByteBuffer.h"
#include "pdf/PdfValue.h"

class PdfDocument;

class PdfPageTreeTravertor {
 public:
  static constexpr int kMaxDepth = 256;

  explicit PdfPageTreeTravertor(PdfDocument& doc) : doc(doc) {}
  virtual ~PdfPageTreeTravertor() = default;

  virtual bool enterPages(int32_t objNr, const PdfObject& pages) = 0;
  virtual bool leavePages(int32_t objNr, const PdfObject& pages) = 0;
  virtual bool visitPage(int32_t objNr, const PdfObject& page) = 0;

  bool travert();
  bool travertPages(int32_t objNr, RefPtr<PdfObject>& object);

 protected:
  PdfDocument& doc;

 private:
  std::vector<int32_t> path_;  // the /Pages nodes above the current one
  std::unordered_set<int32_t> visited_;  // every node of a tree is met once
};

class PdfNameTreeIterator {
 public:
  static constexpr int kMaxDepth = 64;

  PdfNameTreeIterator(PdfDocument& doc, RefPtr<PdfValue> root) : doc_(doc), root_(std::move(root)) {}

  bool firstItem(ByteBuffer& key, RefPtr<PdfValue>& value, bool& hasItem);
  bool nextItem(ByteBuffer& key, RefPtr<PdfValue>& value, bool& hasItem);
  bool getActItem(ByteBuffer& key, RefPtr<PdfValue>& value);
  bool readNameTree();
  bool extractKVPairs(const PdfValue& node);

 private:
  bool extractKVPairs(const PdfValue& node, int depth);

  PdfDocument& doc_;
  RefPtr<PdfValue> root_;
  int32_t index_ = -1;
  bool collected_ = false;
  std::vector<std::pair<std::string, RefPtr<PdfValue>>> pairs_;
  std::unordered_set<int32_t> visited_;
};

class PdfTravertor {
 public:
  static bool getArrayByKey(PdfDocument& doc, const PdfValue& value, RefPtr<PdfArray>& array);
  static bool dereference(PdfDocument& doc, const PdfValue& reference, RefPtr<PdfValue>& target);
  static bool dereference(PdfDocument& doc, RefPtr<PdfValue>& value);
};
