#include "api/ApiDocumentation.h"

#include <cstdlib>

#include "api/CallParams.h"
#include "api/QvtLogicParam.h"
#include "asn1/Time.h"
#include "core/File.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"
#include "net/GetCrl.h"
#include "net/OcspAddress.h"
#include "net/OnlineChecksBound.h"
#include "report/doc/OnlineAnswerText.h"
#include "report/doc/QvtCreateVerificationProtocollFz.h"
#include "report/doc/QvtDataProtocolItem.h"
#include "report/doc/VerificationProtocoll.h"

namespace {

// The library asks nobody: no file names, no addresses, no messages.
class SilentLogicGui : public LogicGuiIfc {
 public:
  bool askSaveFileName(const UniString&, UniString&) override { return false; }
  void showInfo(const std::u16string&) override {}
  void showWarning(const std::u16string&) override {}
  bool askServerAddress(std::string&, int&, bool&) override { return false; }
};

std::string vxbSay(int32_t key, const char* english) { return catalogTextOr(getVxbMsgText(key), english); }

// The signer's own answer first, then each path certificate's that is not good.
SignerOnlineLine signerOnlineLine(const std::vector<OnlineAnswer>& answers) {
  SignerOnlineLine line;
  if (answers.empty()) {
    line.text = vxbSay(VXB_VERDICT_NOT_CHECKED, "not checked");
    return line;
  }
  line.text = onlineAnswerText(answers.front());
  line.revocation = onlineRevocationText(answers.front());
  line.revokedAfterClaim = revokedAfterClaimedTime(answers.front());
  bool allGood = true;
  bool pathTold = false;
  for (size_t i = 0; i < answers.size(); ++i) {
    const OnlineAnswer& a = answers[i];
    const bool revokedBefore = a.counted && a.flags.hasRevocationTime && !a.flags.revokedAfterSigning;
    if (revokedBefore) line.outcome = 1;
    // Unknown to its responder: not valid, as the file's verdict counts it.
    if (ProtocollResult::isUnknownAnswer(a.flags)) line.outcome = 1;
    if (goodOnlineAnswer(a) || a.anchorWithoutResponder) continue;
    allGood = false;
    if (i == 0) continue;
    line.text += "; " + a.subject + ": " + onlineAnswerText(a);
    // An issuer the answers revoke or do not know: the revocation state is
    // its, named after it, where the signer's own answer is good or decides
    // nothing (one that revokes the signer stays).
    const std::string state = onlineRevocationText(a);
    if (!pathTold && !state.empty() && (goodOnlineAnswer(answers.front()) || line.revocation.empty())) {
      line.revocation = state + ": " + a.subject;
      line.revokedAfterClaim = line.revokedAfterClaim || revokedAfterClaimedTime(a);
      pathTold = true;
    }
    if (revokedBefore) {
      std::string detail = catalogTextOr(getCertMsgText(CE_REASON_REVOKED_ON), "on %ls",
                                         Time::asn1Time2guiTime(a.revocationTime));
      std::string why = ocspReasonName(a.revocationReason);
      if (!why.empty()) detail += ", " + why;
      line.pathFindings.push_back({kReasonRevoked, static_cast<int32_t>(i), a.subject, detail});
    }
  }
  if (line.outcome != 1 && allGood) line.outcome = 0;
  return line;
}

// The answer lists of a documentation run go to the signers of the items it
// documented (the item itself, or every item of its shell), in their order.
void shareOnlineAnswers(const QvtDataProtocolItemList& items, int documented, const std::vector<int>& readerIndex,
                        QvtAPIData& reader, const ProtocollResult& result,
                        std::vector<std::vector<SignerOnlineLine>>& signerOnline) {
  TRACE_SCOPE("shareOnlineAnswers");
  std::vector<ProtocolItem*> run;
  if (items.getAt(documented)->getShellNumber() == -1 || !collectShellItems(&items, documented, run))
    run = {items.getAt(documented)};
  std::vector<size_t> targets;
  size_t signers = 0;
  for (ProtocolItem* item : run) {
    int at = 0;
    while (at < items.size() && items.getAt(at) != item) ++at;
    if (at == items.size() || static_cast<size_t>(at) >= readerIndex.size()) return;
    targets.push_back(static_cast<size_t>(readerIndex[static_cast<size_t>(at)]));
    signers += static_cast<size_t>(reader.item(readerIndex[static_cast<size_t>(at)])->getCertItemCount());
  }
  // Lists out of step with the signers name nobody.
  if (result.onlineAnswers.size() != signers) {
    TRACE("%d answer lists for %d signers", static_cast<int>(result.onlineAnswers.size()), static_cast<int>(signers));
    return;
  }
  size_t next = 0;
  for (size_t target : targets) {
    std::vector<SignerOnlineLine> lines;
    for (int k = 0; k < reader.item(static_cast<int>(target))->getCertItemCount(); ++k)
      lines.push_back(signerOnlineLine(result.onlineAnswers[next++]));
    signerOnline[target] = std::move(lines);
  }
}

// The settings of the installation, defaults when it has none.
void loadSettings(const CallParams& params, QvtLogicParam& settings) {
  TRACE_SCOPE("loadSettings");
  std::string pob = File::appendSeperator(params.installationDir) + params.productName + ".pob";
  if (params.installationDir.empty() || settings.loadFromASN1(pob) != 0) TRACE("settings defaults (%s)", pob.c_str());
}

}  // namespace

int onlineChecksBoundMs() {
  const char* text = std::getenv(kOnlineTimeoutVariable);
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    if (*end == '\0' && seconds > 0 && seconds <= 86400) return static_cast<int>(seconds * 1000);
  }
  return OnlineChecksBound::kDefaultMs;
}

std::vector<std::vector<std::string>> downloadPathCrls(const CallParams& params, QvtAPIData& reader) {
  TRACE_SCOPE("downloadPathCrls");
  QvtLogicParam settings;
  loadSettings(params, settings);
  ProxyData proxy = proxyDataOf(settings.proxyParams);
  std::vector<std::vector<std::string>> out(static_cast<size_t>(reader.itemCount()));
  GetCrl::DownloadCache done;
  for (int i = 0; i < reader.itemCount(); ++i) {
    ApiDataItem* data = reader.item(i);
    for (int k = 0; data != nullptr && k < data->getCertItemCount(); ++k) {
      std::string text;
      const X509Certificate* cert = data->getCertificate(k);
      if (cert != nullptr)
        for (const CrlDownload& d : GetCrl::fetchPathCrls(*cert, proxy, done)) {
          if (d.failure.empty()) continue;
          text += (text.empty() ? "" : "; ") + (d.signer ? std::string() : d.subject + ": ") + "CRL " + d.address +
                  ": " + d.failure;
        }
      out[static_cast<size_t>(i)].push_back(text);
    }
  }
  return out;
}

void installSignedObjectWriters() { QvtDataProtocolItem::useSignedObjectExport(); }

bool writeVerificationDocumentation(const CallParams& params, QvtAPIData& reader, const std::string& folder,
                                    int32_t& verdict, std::string& reason,
                                    std::vector<std::vector<SignerOnlineLine>>* signerOnline) {
  TRACE_SCOPE("writeVerificationDocumentation");
  verdict = 0;
  reason.clear();
  if (signerOnline != nullptr) signerOnline->assign(static_cast<size_t>(reader.itemCount()), {});
  if (folder.empty() || reader.itemCount() == 0) return false;
  QvtLogicParam settings;
  loadSettings(params, settings);
  OcspAddress address(settings.ocspParams, settings.proxyParams);
  SilentLogicGui gui;
  QvtDataList list;
  std::vector<int> readerIndex;
  for (int i = 0; i < reader.itemCount(); ++i)
    if (QvtData* data = reader.item(i)->containerItem()) {
      // An item is documented once verified, which names its files and
      // time; an unsigned one was not verified yet (a PDF's shell
      // verifies its items itself).
      if (data->getCertItemCount() == 0 && !data->isPDF()) data->verify();
      list.append(data);
      readerIndex.push_back(i);
    }
  QvtDataProtocolItemList items(list);
  ProtocolDirectoryOption option;
  option.set = true;
  option.directory = UniString(folder);
  bool all = items.size() > 0;
  for (int i = 0; i < items.size(); ++i) {
    // The items of one shell are documented once, with its first item (the
    // time of each run names its directory: a second run wrote it twice).
    ProtocolItem* previous = i > 0 ? items.getAt(i - 1) : nullptr;
    if (previous != nullptr && previous->getShellNumber() != -1 && previous->getShellNumber() != 0 &&
        items.getAt(i) != nullptr && items.getAt(i)->getShellNumber() != -1) {
      TRACE("item %d documented with its shell", i + 1);
      continue;
    }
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
      if (signerOnline != nullptr) shareOnlineAnswers(items, i, readerIndex, reader, result, *signerOnline);
      // A shell run's result holds the verdict of its last item: a signer of
      // an earlier item whose answers tell a revocation makes it not valid too.
      for (const std::vector<OnlineAnswer>& answers : result.onlineAnswers)
        if (signerOnlineLine(answers).outcome == 1) result.verdict = 1;
      // Not valid before verified locally only before verified.
      if (result.verdict == 1 || (result.verdict == 2 && verdict == 0)) verdict = result.verdict;
      auto say = [](int32_t key, const char* english) { return catalogTextOr(getVxbMsgText(key), english); };
      // The path's answers count as the signers' do.
      bool pathRevoked = false, pathUnknown = false;
      for (const std::vector<OnlineAnswer>& answers : result.onlineAnswers)
        for (size_t k = 1; k < answers.size(); ++k) {
          const OnlineAnswer& a = answers[k];
          pathRevoked = pathRevoked || (a.counted && a.flags.hasRevocationTime && !a.flags.revokedAfterSigning);
          pathUnknown = pathUnknown || ProtocollResult::isUnknownAnswer(a.flags);
        }
      std::string found =
          result.hasRevocedCertificates() || pathRevoked
              ? say(VXB_VERDICT_ONLINE_REVOKED, "online check: a certificate is revoked")
          : result.hasUnknownCertificates() || pathUnknown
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
