#pragma once
// A DER tree held by value. Copies share the tree until one of them is
// changed: a holder that has handed out its tree for changing (the non-const
// node() and operator->) keeps it to itself from then on, and copies made
// from it are deep. Moves hand the tree over. An empty holder reads as an
// empty node.
#include <memory>
#include <utility>

#include "asn1/ASN1Object.h"

class DerTree {
 public:
  DerTree() = default;
  DerTree(const ASN1Object& node) : node_(std::make_unique<ASN1Object>(node)) {}
  DerTree(const DerTree& other) : node_(other.copyOfTree()) {}
  DerTree(DerTree&& other) noexcept : node_(std::move(other.node_)), exposed_(other.exposed_) {
    other.exposed_ = false;
  }
  DerTree& operator=(const DerTree& other) {
    if (this != &other) {
      node_ = other.copyOfTree();
      exposed_ = false;
    }
    return *this;
  }
  DerTree& operator=(DerTree&& other) noexcept {
    if (this != &other) {
      node_ = std::move(other.node_);
      exposed_ = other.exposed_;
      other.exposed_ = false;
    }
    return *this;
  }
  DerTree& operator=(const ASN1Object& node) {
    node_ = std::make_unique<ASN1Object>(node);
    exposed_ = false;
    return *this;
  }
  ~DerTree() = default;

  // Takes over a tree built elsewhere.
  void adopt(std::unique_ptr<ASN1Object> node) {
    node_ = std::move(node);
    exposed_ = false;
  }
  void reset() {
    node_.reset();
    exposed_ = false;
  }
  bool empty() const noexcept { return !node_; }

  // The tree for changing: a tree shared with copies is copied first.
  ASN1Object& node();
  const ASN1Object& node() const { return node_ ? *node_ : emptyNode(); }
  ASN1Object* operator->() { return &node(); }
  const ASN1Object* operator->() const { return &node(); }

 private:
  static const ASN1Object& emptyNode();
  // What a copy of this holder holds: the same tree while no one may change
  // it, else a tree of its own.
  std::shared_ptr<ASN1Object> copyOfTree() const {
    if (!node_ || !exposed_) return node_;
    return std::make_unique<ASN1Object>(*node_);
  }
  std::shared_ptr<ASN1Object> node_;
  bool exposed_ = false;
};
