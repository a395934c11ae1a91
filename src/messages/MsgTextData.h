#pragma once
// Loading of a message catalog from the library's resources into every
// message family and the OID names.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class DataReadStreamIfc;
class MemoryReadStream;

enum : int32_t { kCatalogEnglish = 3005, kCatalogGerman = 3006 };

// The loader's working record: the seven block texts of one catalog, alive
// for one load only. The texts are views into the one decompressed image of
// the catalog, which the families keep (shared) while they use their views.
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
  std::u16string_view tspText_;
  std::u16string_view certText_;
  std::u16string_view dlgText_;
  std::u16string_view oidText_;
  std::u16string_view pk7Text_;
  std::u16string_view vxbText_;
  std::u16string_view ocspText_;
};

// Loads the catalog 3005 (English) or 3006 (German) into all families.
void initMsgMaps(int32_t languageId);

// Reads one block (count, then that many UTF-16LE code units) into buffer.
// A count that cannot be read whole is 0. False when the count could not be
// read or is larger than the bytesLeft of the data (buffer then empty).
bool exchange(DataReadStreamIfc& stream, std::u16string& buffer, size_t bytesLeft);

// The same without a copy: block becomes a view of the count's code units
// where they stand, units being the stream's bytes as code units (the
// stream reads them in place, at an even position). Traces as exchange.
bool exchangeView(MemoryReadStream& stream, const char16_t* units, std::u16string_view& block, size_t bytesLeft);
