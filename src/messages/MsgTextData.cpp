#include "messages/MsgTextData.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>
#include <mutex>
#include <sstream>

#include "core/ByteBuffer.h"
#include "core/DataStream.h"
#include "core/Str2StrStrMap.h"
#include "core/Trace.h"
#include "core/Zlib.h"
#include "messages/CatalogResources.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "messages/OCSP2StrMap.h"
#include "messages/OidNameMap.h"
#include "messages/Pk72StrMap.h"
#include "messages/TspMsgMap.h"
#include "messages/Vxb2StrMap.h"
#include "platform/Resources.h"

namespace {

constexpr int kBlockCount = 7;

size_t unitCount(const CatalogBlock& block) {
  size_t bytes = 0;
  for (const auto& piece : block.pieces) bytes += piece.second;
  return block.pieces.empty() ? block.text.size() : bytes / 2;
}

}  // namespace

CatalogImageReader::CatalogImageReader(const std::vector<zlib::StoredPiece>& pieces, std::shared_ptr<const void> owner)
    : pieces_(pieces), owner_(std::move(owner)) {
  for (const zlib::StoredPiece& piece : pieces_) left_ += piece.size;
}

bool CatalogImageReader::read(unsigned char* out, size_t n) {
  if (n > left_) return false;
  while (n > 0) {
    const zlib::StoredPiece& piece = pieces_[piece_];
    size_t k = std::min(n, piece.size - offset_);
    std::memcpy(out, piece.data + offset_, k);
    out += k;
    n -= k;
    advance(k);
  }
  return true;
}

bool CatalogImageReader::take(size_t n, CatalogBlock& block) {
  block = CatalogBlock();
  if (n > left_) return false;
  if (n == 0) return true;
  const zlib::StoredPiece& first = pieces_[piece_];
  const unsigned char* start = first.data + offset_;
  if (n <= first.size - offset_ && reinterpret_cast<uintptr_t>(start) % alignof(char16_t) == 0) {
    // The units where they stand (the bytes are those of char16_t storage or
    // of an embedded catalog, placed for it).
    block.owner = owner_;
    block.text = std::u16string_view(reinterpret_cast<const char16_t*>(start), n / 2);
    advance(n);
    return true;
  }
  while (n > 0) {
    const zlib::StoredPiece& piece = pieces_[piece_];
    size_t k = std::min(n, piece.size - offset_);
    block.pieces.emplace_back(piece.data + offset_, k);
    n -= k;
    advance(k);
  }
  return true;
}

void CatalogImageReader::advance(size_t n) {
  position_ += n;
  left_ -= n;
  offset_ += n;
  while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size) {
    ++piece_;
    offset_ = 0;
  }
}

void initMsgMaps(int32_t languageId) {
  TRACE_SCOPE("initMsgMaps");
  MsgTextData data;
  data.readFromRes(languageId);
}

void MsgTextData::readFromRes(int32_t languageId, std::string* reportOut) {
  TRACE_SCOPE("MsgTextData::readFromRes");
  TRACE("languageID=%i", languageId);
  // The catalogs are part of the library itself, so the library's own
  // resource table is the module to search.
  static std::once_flag registered;
  std::call_once(registered, registerCatalogResources);

  platform::ResourceData resource;
  if (!platform::findResource("LANGUAGE", languageId & 0xFFFF, &resource)) {
    TRACE("ERROR: FindResource failed (%d)", languageId);
    return;
  }
  if (resource.data == nullptr || resource.size == 0) {
    TRACE("ERROR: no data");
    return;
  }
  TRACE("len(SizeofResource)=%i", static_cast<int>(resource.size));

  // The embedded catalogs are stored blocks: their texts are read where
  // they stand in the resource once the stream decodes. Any other resource
  // is decompressed into one image, straight from the resource.
  std::vector<zlib::StoredPiece> pieces;
  const bool inPlace = std::endian::native == std::endian::little && isEmbeddedCatalog(resource.data, resource.size) &&
                       zlib::storedPieces(resource.data, resource.size, pieces);
  std::shared_ptr<zlib::UnitImage> image;
  size_t total = 0;
  bool decoded = false;
  TRACE_LINE();
  if (inPlace) {
    decoded = zlib::checkStream(resource.data, resource.size, total);
  } else {
    image = std::make_shared<zlib::UnitImage>();
    decoded = zlib::decodeStream(resource.data, resource.size, *image);
    total = image->size();
    if (total > 0) pieces.push_back(zlib::StoredPiece{image->bytes(), total});
  }
  if (!decoded) {
    TRACE("ERROR: catalog %d does not decompress", languageId);
    return;
  }

  CatalogImageReader reader(pieces, image);
  CatalogBlock* blocks[kBlockCount] = {&certText_, &dlgText_, &oidText_, &pk7Text_, &vxbText_, &ocspText_, &tspText_};
  size_t consumed = 0;
  for (CatalogBlock* block : blocks) {
    if (!exchangeBlock(reader, *block, total - consumed)) {
      TRACE("ERROR: catalog %d: block runs past the end of the data", languageId);
      return;
    }
    consumed = reader.position();
  }
  if (consumed != total) {
    TRACE("ERROR: catalog %d: %d bytes after the last block", languageId, static_cast<int>(total - consumed));
    return;
  }
  // The units stand least significant byte first: as they are on a
  // little-endian machine (a big-endian one reads its own image only).
  if constexpr (std::endian::native == std::endian::big)
    for (CatalogBlock* block : blocks) {
      if (block->text.empty()) continue;
      char16_t* units = image->mutableUnits() + (block->text.data() - image->units());
      for (size_t i = 0; i < block->text.size(); ++i) units[i] = static_cast<char16_t>(units[i] >> 8 | units[i] << 8);
    }
  image_ = image;

  // Each family parses its block on its first text; the OID names likewise.
  CertMsgMap::instance().setPendingBlock(certText_);
  DlgMsgMap::instance().setPendingBlock(dlgText_);
  TRACE("dlg %d ...", static_cast<int>(unitCount(dlgText_)));
  OidNameMap::setPendingBlock(oidText_);
  Pk72StrMap::instance().setPendingBlock(pk7Text_);
  TRACE("pk7  %d ...", static_cast<int>(unitCount(pk7Text_)));
  Vxb2StrMap::instance().setPendingBlock(vxbText_);
  OCSP2StrMap::instance().setPendingBlock(ocspText_);
  TspMsgMap::instance().setPendingBlock(tspText_);
  if (reportOut == nullptr) return;
  // The report asked for: every family loads now, in block order.
  std::ostringstream report;
  for (EnumStringMap* family : {static_cast<EnumStringMap*>(&CertMsgMap::instance()),
                                static_cast<EnumStringMap*>(&DlgMsgMap::instance()),
                                static_cast<EnumStringMap*>(&Pk72StrMap::instance()),
                                static_cast<EnumStringMap*>(&Vxb2StrMap::instance()),
                                static_cast<EnumStringMap*>(&OCSP2StrMap::instance()),
                                static_cast<EnumStringMap*>(&TspMsgMap::instance())})
    family->loadPending(report);
  OidNameMap::loadPending();
  *reportOut = report.str();
}

bool exchange(DataReadStreamIfc& stream, std::u16string& buffer, size_t bytesLeft) {
  TRACE_SCOPE("exchange");
  uint32_t count = 0;
  stream.readUInt32(count);
  if (stream.hasError()) count = 0;
  TRACE("%d", static_cast<int>(count));
  buffer.clear();
  if (stream.hasError()) return false;
  // The count comes from the data: it must fit in what is left of it.
  uint64_t need = 4 + 2 * static_cast<uint64_t>(count);
  if (need > bytesLeft) return false;
  // The units in one read straight into the buffer, least significant byte
  // first: as they stand on a little-endian machine.
  buffer.resize(count);
  if (count != 0) stream.read(buffer.data(), static_cast<int32_t>(2 * static_cast<size_t>(count)));
  if constexpr (std::endian::native == std::endian::big)
    for (char16_t& unit : buffer) unit = static_cast<char16_t>(unit >> 8 | unit << 8);
  return !stream.hasError();
}

bool exchangeBlock(CatalogImageReader& reader, CatalogBlock& block, size_t bytesLeft) {
  TRACE_SCOPE("exchange");
  unsigned char bytes[4] = {};
  bool read = reader.read(bytes, 4);
  uint32_t count = !read ? 0
                         : static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  TRACE("%d", static_cast<int>(count));
  block = CatalogBlock();
  if (!read) return false;
  // The count comes from the data: it must fit in what is left of it.
  uint64_t need = 4 + 2 * static_cast<uint64_t>(count);
  if (need > bytesLeft) return false;
  return reader.take(2 * static_cast<size_t>(count), block);
}
