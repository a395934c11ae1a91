#pragma once
// Loading of a message catalog from the library's resources into every
// message family and the OID names.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "core/Zlib.h"
#include "messages/PendingBlock.h"

class DataReadStreamIfc;

enum : int32_t { kCatalogEnglish = 3005, kCatalogGerman = 3006 };

// The loader's working record: the seven block texts of one catalog, alive
// for one load only. The texts are views into the catalog's decompressed
// bytes (those of an embedded catalog where they stand in its stored
// blocks, those of another in one image that the families keep, shared).
class MsgTextData {
 public:
  // Finds the catalog resource (type "LANGUAGE", the identifier's low 16
  // bits), decompresses it, splits its seven blocks and hands each block to
  // its owner, which parses it on its first lookup. Failures are traced
  // only; a catalog that does not unpack into exactly seven well-formed
  // blocks loads nothing. reportOut, when given, receives the load report
  // (missing and left-over keys of each family): every block is parsed
  // then. The start-up passes none.
  void readFromRes(int32_t languageId, std::string* reportOut = nullptr);

 private:
  std::shared_ptr<const void> image_;
  CatalogBlock tspText_;
  CatalogBlock certText_;
  CatalogBlock dlgText_;
  CatalogBlock oidText_;
  CatalogBlock pk7Text_;
  CatalogBlock vxbText_;
  CatalogBlock ocspText_;
};

// Loads the catalog 3005 (English) or 3006 (German) into all families.
void initMsgMaps(int32_t languageId);

// Reads one block (count, then that many UTF-16LE code units) into buffer.
// A count that cannot be read whole is 0. False when the count could not be
// read or is larger than the bytesLeft of the data (buffer then empty).
bool exchange(DataReadStreamIfc& stream, std::u16string& buffer, size_t bytesLeft);

// Reads the decompressed bytes of a catalog across their pieces.
class CatalogImageReader {
 public:
  // owner keeps the pieces' bytes alive (none: they live as long as the process).
  CatalogImageReader(const std::vector<zlib::StoredPiece>& pieces, std::shared_ptr<const void> owner);
  size_t position() const noexcept { return position_; }
  // Copies the next n bytes; false (nothing read) when fewer are left.
  bool read(unsigned char* out, size_t n);
  // The next n bytes as a block's text: a view where they stand in one
  // piece at an address fit for char16_t, else their pieces. False (nothing
  // taken) when fewer are left.
  bool take(size_t n, CatalogBlock& block);

 private:
  void advance(size_t n);

  const std::vector<zlib::StoredPiece>& pieces_;
  std::shared_ptr<const void> owner_;
  size_t piece_ = 0;
  size_t offset_ = 0;
  size_t position_ = 0;
  size_t left_ = 0;
};

// Reads one block as exchange does (and traces as it), without a copy.
bool exchangeBlock(CatalogImageReader& reader, CatalogBlock& block, size_t bytesLeft);
