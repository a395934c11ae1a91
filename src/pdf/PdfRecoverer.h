#pragma once
// Rebuilds the places of the objects and of the "xref" keywords of a
// damaged file by scanning its whole text.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"

class PdfDocument;

class PdfRecoverer : public RefCounted {
 public:
  PdfRecoverer(PdfDocument* doc, uint32_t scanFlags) : doc(doc), scanFlags(scanFlags) {}

  bool getObjects();
  bool getXRefs();

  PdfDocument* doc;
  uint32_t scanFlags;
  // A rebuild goes on past an object it cannot parse (the object is left
  // out) instead of failing the scan.
  bool skipUnreadable = false;
  // A trailer or cross-reference stream the scan found names /Encrypt.
  bool namesEncrypt = false;
  ByteBuffer content;
  std::vector<std::pair<int64_t, int64_t>> objs;  // offset, length; -1 when not found
  int32_t catalogNr = -1;
  std::vector<int64_t> xrefs;
};
