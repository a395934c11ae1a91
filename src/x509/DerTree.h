#pragma once
// A DER tree held by value: copies are deep, moves hand the tree over.
// An empty holder reads as an empty node.
#include <memory>

#include "asn1/ASN1Object.h"

class DerTree {
 public:
  DerTree() = default;
  DerTree(const ASN1Object& node) : node_(std::make_unique<ASN1Object>(node)) {}
  DerTree(const DerTree& other) : node_(other.node_ ? std::make_unique<ASN1Object>(*other.node_) : nullptr) {}
  DerTree(DerTree&& other) noexcept = default;
  DerTree& operator=(const DerTree& other) {
    if (this != &other) node_ = other.node_ ? std::make_unique<ASN1Object>(*other.node_) : nullptr;
    return *this;
  }
  DerTree& operator=(DerTree&& other) noexcept = default;
  DerTree& operator=(const ASN1Object& node) {
    node_ = std::make_unique<ASN1Object>(node);
    return *this;
  }
  ~DerTree() = default;

  // Takes over a tree built elsewhere.
  void adopt(std::unique_ptr<ASN1Object> node) { node_ = std::move(node); }
  void reset() { node_.reset(); }
  bool empty() const noexcept { return !node_; }

  ASN1Object& node() {
    if (!node_) node_ = std::make_unique<ASN1Object>();
    return *node_;
  }
  const ASN1Object& node() const { return node_ ? *node_ : emptyNode(); }
  ASN1Object* operator->() { return &node(); }
  const ASN1Object* operator->() const { return &node(); }

 private:
  static const ASN1Object& emptyNode();
  std::unique_ptr<ASN1Object> node_;
};
