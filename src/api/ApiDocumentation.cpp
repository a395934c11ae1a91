#include "api/ApiDocumentation.h"

#include "api/CallParams.h"
#include "api/QvtLogicParam.h"
#include "core/File.h"
#include "core/Trace.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"
#include "net/OcspAddress.h"
#include "report/doc/QvtCreateVerificationProtocollFz.h"
#include "report/doc/QvtDataProtocolItem.h"

namespace {

// The library asks nobody: no file names, no addresses, no messages.
class SilentLogicGui : public LogicGuiIfc {
 public:
  bool askSaveFileName(const UniString&, UniString&) override { return false; }
  void showInfo(const std::u16string&) override {}
  void showWarning(const std::u16string&) override {}
  bool askServerAddress(std::string&, int&, bool&) override { return false; }
};

}  // namespace

void installSignedObjectWriters() { QvtDataProtocolItem::useSignedObjectExport(); }

bool writeVerificationDocumentation(const CallParams& params, QvtAPIData& reader, const std::string& folder,
                                    int32_t& verdict, std::string& reason) {
  TRACE_SCOPE("writeVerificationDocumentation");
  verdict = 0;
  reason.clear();
  if (folder.empty() || reader.itemCount() == 0) return false;
  QvtLogicParam settings;
  std::string pob = File::appendSeperator(params.installationDir) + params.productName + ".pob";
  if (params.installationDir.empty() || settings.loadFromASN1(pob) != 0) TRACE("settings defaults (%s)", pob.c_str());
  OcspAddress address(settings.ocspParams, settings.proxyParams);
  SilentLogicGui gui;
  QvtDataList list;
  for (int i = 0; i < reader.itemCount(); ++i)
    if (QvtData* data = reader.item(i)->containerItem()) list.append(data);
  QvtDataProtocolItemList items(list);
  ProtocolDirectoryOption option;
  option.set = true;
  option.directory = UniString(folder);
  bool all = items.size() > 0;
  for (int i = 0; i < items.size(); ++i) {
    ProtocolCreationParams creation;
    creation.container = &items;
    creation.item = items.getAt(i);
    creation.shellIndex = i;
    creation.directoryOption = &option;
    creation.gui = &gui;
    creation.ocspAddress = &address;
    creation.serverSettings = &settings.ocspParams;
    creation.proxySettings = &settings.proxyParams;
    ProtocollResult result(true, true);
    UniString xmlPath;
    QvtCreateVerificationProtocollFz creator;
    // More than one item: each in a directory of its own.
    if (!creator.create(&creation, &result, xmlPath, items.size() > 1)) {
      TRACE("no documentation for item %d", i + 1);
      all = false;
    } else {
      TRACE("wrote %s (verdict %d)", xmlPath.toString().c_str(), result.verdict);
      // Not valid before verified locally only before verified.
      if (result.verdict == 1 || (result.verdict == 2 && verdict == 0)) verdict = result.verdict;
      auto say = [](int32_t key, const char* english) { return catalogTextOr(getVxbMsgText(key), english); };
      std::string found =
          result.hasRevocedCertificates() ? say(VXB_VERDICT_ONLINE_REVOKED, "online check: a certificate is revoked")
          : result.hasUnknownCertificates()
              ? say(VXB_VERDICT_ONLINE_UNKNOWN, "online check: a certificate is unknown to its responder")
          : result.hasUnverifiedCertificates()
              ? say(VXB_VERDICT_ONLINE_RESPONDER, "online check: the responder is not verified")
          : result.verdict != 0 ? say(VXB_VERDICT_ONLINE_NO_GOOD, "online check: no good answer")
                                : std::string();
      if (!found.empty() && reason.find(found) == std::string::npos) reason += (reason.empty() ? "" : "; ") + found;
    }
  }
  return all;
}
