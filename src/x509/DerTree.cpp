#include "x509/DerTree.h"

const ASN1Object& DerTree::emptyNode() {
  static const ASN1Object empty;
  return empty;
}
