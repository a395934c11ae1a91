#include "api/QuorvantAPIContext.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "api/ProcessVerify.h"
#include "cms/PK7Creator.h"
#include "cms/PK7Parser.h"
#include "cms/TSPParser.h"
#include "container/QvtData.h"
#include "core/Trace.h"
#include "report/CertVerifyPrinter.h"
#include "report/ProtocollIntro.h"
#include "report/VerificationStatusTree.h"

namespace {

// The living contexts in the order of construction. The newest one's hooks
// are in force; when it goes, the next newest one's are put back, so that
// freeing one context never leaves another without its hooks.
std::mutex gContextsMutex;
std::vector<QuorvantAPIContext*> gContexts;

// One discarding output serves every context: printers adopt the output in
// force when they are made and may outlive the context that installed it.
StatusOutput* sharedOutput() {
  static ApiStatusOutput* output = new ApiStatusOutput();
  return output;
}

void installHooks(StatusOutput* output, StatusTranslator* translator) {
  if (StatusOutputSettings* settings = StatusOutputSettings::getInstance()) settings->set(output, true);
  StatusTree::getInstance()->setTranslator(translator);
}

}  // namespace

UniString apiStatusText(const std::string& key, int32_t code, const UniString& text) {
  if (key == "PK7Parser") return pk7ParserLabelText(code);
  if (key == "CertStatus" || key == "OCSPCerts") return CertStatus::getLabel(code, text);
  if (key == "PK7Creator") return pk7CreatorLabelText(code);
  if (key == "TSPParser") return tspLabelText(code);
  if (key == "ProtocollIntro") return getIntroLabel(code);
  if (key == "ProtocollResultIntro") return getResultIntroLabel(code);
  if (key == "ShellProtocollIntro") return getShellIntroLabel(code);
  if (key == "QvtData") return qvtDataLabelText(code);
  return UniString(key + std::to_string(code));
}

QuorvantAPIContext::QuorvantAPIContext(bool silent) : CallParams(silent) {
  printer_ = std::make_unique<ProcessVerifyTreePrinter>(sharedOutput());
  std::lock_guard<std::mutex> guard(gContextsMutex);
  gContexts.push_back(this);
  installHooks(sharedOutput(), this);
}

QuorvantAPIContext::~QuorvantAPIContext() {
  currentCall_.reset();
  processVerify_.reset();
  {
    std::lock_guard<std::mutex> guard(gContextsMutex);
    auto at = std::find(gContexts.begin(), gContexts.end(), this);
    if (at != gContexts.end()) gContexts.erase(at);
    if (gContexts.empty())
      installHooks(nullptr, nullptr);
    else
      installHooks(sharedOutput(), gContexts.back());
  }
  printer_.reset();
}

QvtCall* QuorvantAPIContext::install(std::unique_ptr<QvtCall> call) {
  currentCall_ = std::move(call);
  currentCall_->setParams(this);
  return currentCall_.get();
}

bool QuorvantAPIContext::endCall() {
  currentCall_.reset();
  return true;
}

void QuorvantAPIContext::setProcessVerify(std::unique_ptr<ProcessVerify> verify) { processVerify_ = std::move(verify); }

UniString QuorvantAPIContext::translate(const std::string& key, int32_t code, const UniString& text) {
  // The element name of the line's label in the XML documentation.
  return UniString(formatEntityname(toLatin1Bytes(apiStatusText(key, code, text).wstr())));
}
