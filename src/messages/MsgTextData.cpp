#include "messages/MsgTextData.h"

#include <bit>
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

}  // namespace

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

  // Decompressed straight from the resource into the catalog's one image.
  auto image = std::make_shared<zlib::UnitImage>();
  TRACE_LINE();
  if (!zlib::decodeStream(resource.data, resource.size, *image)) {
    TRACE("ERROR: catalog %d does not decompress", languageId);
    return;
  }

  const size_t total = image->size();
  MemoryReadStream stream;
  stream.setView(image->bytes(), total);
  std::u16string_view* blocks[kBlockCount] = {&certText_, &dlgText_, &oidText_, &pk7Text_,
                                              &vxbText_,  &ocspText_, &tspText_};
  size_t consumed = 0;
  for (std::u16string_view* block : blocks) {
    if (!exchangeView(stream, image->units(), *block, total - consumed)) {
      TRACE("ERROR: catalog %d: block runs past the end of the data", languageId);
      return;
    }
    consumed += 4 + 2 * block->size();
  }
  if (consumed != total) {
    TRACE("ERROR: catalog %d: %d bytes after the last block", languageId, static_cast<int>(total - consumed));
    return;
  }
  // The units stand least significant byte first: as they are on a
  // little-endian machine.
  if constexpr (std::endian::native == std::endian::big)
    for (std::u16string_view* block : blocks) {
      char16_t* units = image->mutableUnits() + (block->data() != nullptr ? block->data() - image->units() : 0);
      for (size_t i = 0; i < block->size(); ++i) units[i] = static_cast<char16_t>(units[i] >> 8 | units[i] << 8);
    }
  image_ = image;

  // Each family parses its block on its first text; the OID names likewise.
  CertMsgMap::instance().setPendingBlock(CatalogBlock{image_, certText_});
  DlgMsgMap::instance().setPendingBlock(CatalogBlock{image_, dlgText_});
  TRACE("dlg %d ...", static_cast<int>(dlgText_.size()));
  OidNameMap::setPendingBlock(CatalogBlock{image_, oidText_});
  Pk72StrMap::instance().setPendingBlock(CatalogBlock{image_, pk7Text_});
  TRACE("pk7  %d ...", static_cast<int>(pk7Text_.size()));
  Vxb2StrMap::instance().setPendingBlock(CatalogBlock{image_, vxbText_});
  OCSP2StrMap::instance().setPendingBlock(CatalogBlock{image_, ocspText_});
  TspMsgMap::instance().setPendingBlock(CatalogBlock{image_, tspText_});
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

bool exchangeView(MemoryReadStream& stream, const char16_t* units, std::u16string_view& block, size_t bytesLeft) {
  TRACE_SCOPE("exchange");
  uint32_t count = 0;
  stream.readUInt32(count);
  if (stream.hasError()) count = 0;
  TRACE("%d", static_cast<int>(count));
  block = std::u16string_view();
  if (stream.hasError()) return false;
  // The count comes from the data: it must fit in what is left of it.
  uint64_t need = 4 + 2 * static_cast<uint64_t>(count);
  if (need > bytesLeft) return false;
  uint32_t at = stream.position();
  if (at % 2 != 0) return false;  // not after whole blocks
  stream.skip(2 * static_cast<size_t>(count));
  if (stream.hasError()) return false;
  if (count != 0) block = std::u16string_view(units + at / 2, count);
  return true;
}
