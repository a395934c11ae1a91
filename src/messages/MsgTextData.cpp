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

  ByteVec bytes(resource.data, resource.data + resource.size);
  TRACE_LINE();
  if (!zlib::decodeStream(bytes)) {
    TRACE("ERROR: catalog %d does not decompress", languageId);
    return;
  }

  const size_t total = bytes.size();
  MemoryReadStream stream;
  stream.setData(bytes);
  std::u16string* blocks[kBlockCount] = {&certText_, &dlgText_, &oidText_, &pk7Text_,
                                         &vxbText_,  &ocspText_, &tspText_};
  size_t consumed = 0;
  for (std::u16string* block : blocks) {
    if (!exchange(stream, *block, total - consumed)) {
      TRACE("ERROR: catalog %d: block runs past the end of the data", languageId);
      return;
    }
    consumed += 4 + 2 * block->size();
  }
  if (consumed != total) {
    TRACE("ERROR: catalog %d: %d bytes after the last block", languageId, static_cast<int>(total - consumed));
    return;
  }

  // Each family parses its block on its first text; the OID names likewise.
  const size_t dlgUnits = dlgText_.size();
  const size_t pk7Units = pk7Text_.size();
  CertMsgMap::instance().setPendingBlock(std::move(certText_));
  DlgMsgMap::instance().setPendingBlock(std::move(dlgText_));
  TRACE("dlg %d ...", static_cast<int>(dlgUnits));
  OidNameMap::setPendingBlock(std::move(oidText_));
  Pk72StrMap::instance().setPendingBlock(std::move(pk7Text_));
  TRACE("pk7  %d ...", static_cast<int>(pk7Units));
  Vxb2StrMap::instance().setPendingBlock(std::move(vxbText_));
  OCSP2StrMap::instance().setPendingBlock(std::move(ocspText_));
  TspMsgMap::instance().setPendingBlock(std::move(tspText_));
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
