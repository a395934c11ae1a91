/*
 * node() first gives the holder a tree of its own, created or copied, and then marks it exposed.
 */
#include "x509/DerTree.h"

ASN1Object& DerTree::node() {
  if (!node_) node_ = std::make_unique<ASN1Object>();
  else if (node_.use_count() > 1) node_ = std::make_unique<ASN1Object>(*node_);
  exposed_ = true;
  return *node_;
}

const ASN1Object& DerTree::emptyNode() {
  static const ASN1Object empty;
  return empty;
}
