#pragma once
// The object behind the handle of the C interface: the parameters of a job,
// the call object of the current job, the last in-library verification, and
// the hooks into the process-wide status output and status tree.
#include <memory>

#include "api/CallParams.h"
#include "api/QvtCall.h"
#include "status/StatusTree.h"

class ProcessVerify;

// Swallows every text the status printers hand it.
class ApiStatusOutput : public StatusOutput {
 public:
  bool isOpen() override { return true; }
  bool wantsRestart() override { return false; }
  bool write(UniString) override { return true; }
  bool discardsText() const override { return true; }
};

class ProcessVerifyTreePrinter : public TreePrinter {
 public:
  explicit ProcessVerifyTreePrinter(StatusOutput* output) : TreePrinter(output, "ProcessVerifyTreePrinter") {}
};

// A struct, as the C interface declares it.
struct QuorvantAPIContext : public CallParams, public StatusTranslator {
 public:
  explicit QuorvantAPIContext(bool silent);
  ~QuorvantAPIContext() override;

  QvtCall* createCallVerify() { return install(std::make_unique<CallVerify>()); }
  QvtCall* createCallSign() { return install(std::make_unique<CallSign>()); }
  QvtCall* createCallEncrypt() { return install(std::make_unique<CallEncrypt>()); }
  QvtCall* createCallSignEncrypt() { return install(std::make_unique<CallSignEncrypt>()); }
  QvtCall* currentCall() const noexcept { return currentCall_.get(); }
  bool endCall();

  ProcessVerify* processVerify() const noexcept { return processVerify_.get(); }
  void setProcessVerify(std::unique_ptr<ProcessVerify> verify);

  UniString translate(const std::string& key, int32_t code, const UniString& text) override;

 private:
  QvtCall* install(std::unique_ptr<QvtCall> call);

  std::unique_ptr<ProcessVerifyTreePrinter> printer_;
  std::unique_ptr<QvtCall> currentCall_;
  std::unique_ptr<ProcessVerify> processVerify_;
};

// The text of a status key and code for the XML verification documentation;
// the key followed by the code for keys without a family.
UniString apiStatusText(const std::string& key, int32_t code, const UniString& text);
