#include "messages/MsgTextData.h"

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

void parseInto(const std::u16string& text, Str2StrStrMap& map) { map.parse(text.data(), text.size()); }

// One block parsed and handed to its family; its map lives for this block only.
void moveBlock(const std::u16string& text, EnumStringMap& family, std::ostream& report) {
  Str2StrStrMap map;
  parseInto(text, map);
  family.moveText(map, report);
}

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

  MemoryReadStream stream;
  stream.setData(bytes);
  std::u16string* blocks[kBlockCount] = {&certText_, &dlgText_, &oidText_, &pk7Text_,
                                         &vxbText_,  &ocspText_, &tspText_};
  size_t consumed = 0;
  for (std::u16string* block : blocks) {
    if (!exchange(stream, *block, bytes.size() - consumed)) {
      TRACE("ERROR: catalog %d: block runs past the end of the data", languageId);
      return;
    }
    consumed += 4 + 2 * block->size();
  }
  if (consumed != bytes.size()) {
    TRACE("ERROR: catalog %d: %d bytes after the last block", languageId, static_cast<int>(bytes.size() - consumed));
    return;
  }

  std::ostringstream report;
  moveBlock(certText_, CertMsgMap::instance(), report);
  moveBlock(dlgText_, DlgMsgMap::instance(), report);
  TRACE("dlg %d ...", static_cast<int>(dlgText_.size()));
  {
    Str2StrStrMap map;
    parseInto(oidText_, map);
    OidNameMap::load(map);
  }
  moveBlock(pk7Text_, Pk72StrMap::instance(), report);
  TRACE("pk7  %d ...", static_cast<int>(pk7Text_.size()));
  moveBlock(vxbText_, Vxb2StrMap::instance(), report);
  moveBlock(ocspText_, OCSP2StrMap::instance(), report);
  moveBlock(tspText_, TspMsgMap::instance(), report);
  if (reportOut != nullptr) *reportOut = report.str();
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
  // The units in one read, least significant byte first.
  ByteVec raw(2 * static_cast<size_t>(count));
  if (!raw.empty()) stream.read(raw.data(), static_cast<int32_t>(raw.size()));
  buffer.resize(count);
  for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return !stream.hasError();
}
