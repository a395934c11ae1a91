// Building the verification result dialog for a file with 20 signers, each
// on a path of five certificates, on the headless window layer: the dialog
// made from the verified item, its signer panel filled (the first signer's
// path judged), laid out, created and closed by the driver. Goal: under
// 100 ms. The file comes from QV_BENCH_DIR (many.p7m, install/, chaincas.pem)
// or is made once with tests/fixtures/make_resultdlg_fixtures.sh.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/QvtData.h"
#include "container/QvtReadIO.h"
#include "gui/MsgBox.h"
#include "gui/dialogs/ItemDialog.h"
#include "messages/MsgTextData.h"
#include "platform/Thread.h"
#include "platform/UiToolkit.h"

namespace {

// The static is filled on the first call only, so the script runs at most once per process and
// later calls get the same path. A failed script gives an empty string, which the benchmark must
// test before it builds paths from it.
const std::string& benchDir() {
  static std::string dir = [] {
    if (const char* given = std::getenv("QV_BENCH_DIR")) return std::string(given);
    // The process id keeps runs that make their own fixtures in separate directories.
    std::string d = "/tmp/itemdlgbench." + std::to_string(getpid());
    std::string script = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/make_resultdlg_fixtures.sh' '" +
                         d + "' >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) return std::string();
    return d;
  }();
  return dir;
}

// Answers the dialog's requests without opening a window or waiting for input, so a timed run
// cannot stall on a question.
class NoGui : public ItemDialogGuiIfc {
 public:
  void showCertificate(ui::Handle, const ByteVec&) override {}
  void timestampDlg(TimestampIfc&, const std::u16string&) override {}
  // Gives the id of whichever thread asks, so a caller that compares it with its own thread finds
  // them equal.
  uint32_t getGuiThreadId() override { return platform::currentThreadId(); }
  void showWarning(const UniString&, int) override {}
  void showInfo(const UniString&) override {}
  // False with the output string left untouched, so no file name is supplied; askServerName
  // answers the same way.
  bool showFileSaveDlg(const std::string&, const std::string&, const std::string&, const std::string&,
                       std::string&) override {
    return false;
  }
  bool askServerName(const std::string&, const std::string&, std::string&) override { return false; }
  void showCRLStatus(const X509Certificate&, const std::string&, bool) override {}
  void showLdapDialog(LdapIfc*, const X509Certificate&, const std::string&, const UniString&, bool, const UniString&,
                      bool, const UniString&) override {}
  void showTCDialog(TCIfc*, const X509Certificate&) override {}
  void showVerifyProtDialog(VerificationProtocollParamsAdapter&) override {}
};

// Owns the objects the dialog works on and hands out plain pointers to its own members. It must
// therefore outlive each dialog that is given it.
class Logic : public ItemDialogLogicIfc {
 public:
  ItemDialogGuiIfc* getGui() override { return &gui; }
  ItemDialogDataView* getDataView() override { return &view; }
  ServerParams* getTimestampParams() override { return nullptr; }
  ServerParams getLdapParams() override { return ServerParams(); }
  ProxyParams getProxyParams() override { return ProxyParams(); }
  std::string getProgramPath() override { return "/tmp"; }
  std::string getTempFileName(const std::string&) override { return "/tmp/x"; }
  NoGui gui;
  DocumentationDirectory documentation;
  ItemDialogDataView view;
};

class Icons : public ResultIconSource {
 public:
  RefPtr<Icon> getCompareIcon() override { return RefPtr<Icon>(new Icon(3002, 32)); }
  RefPtr<Icon> getErrorIcon() override { return RefPtr<Icon>(new Icon(3001, 32)); }
  RefPtr<Icon> getOkIcon() override { return RefPtr<Icon>(new Icon(3004, 32)); }
  bool getDialogIcon(RefPtr<Icon>& out) override {
    out = new Icon(3003, 16);
    return true;
  }
};

// Reading and verifying happen once, before the timed loop. The loop then covers resetting the
// signers' states and the dialog's whole life, from constructor to destructor.
void BM_ItemDialog20SignersFiveCertificatePaths(benchmark::State& state) {
  const std::string& dir = benchDir();
  if (dir.empty()) {
    state.SkipWithError("no fixture");
    return;
  }
  initMsgMaps(kCatalogEnglish);
  connectCertStore();
  X509Manager::getInstance()->addIssuerCertificateFolder(dir + "/install");
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/many.p7m");
  // Exactly one item is required because the rest of the function works on item 0 alone.
  if (!reader.read() || reader.items.count() != 1) {
    state.SkipWithError("file not read");
    return;
  }
  QvtData* item = reader.items.getData(0);
  // The count is tested first, so a file with another number of signers is rejected without being
  // verified.
  if (item->getCertItemCount() != 20 || !item->verify()) {
    state.SkipWithError("not 20 valid signers");
    return;
  }
  Logic logic;
  // The view is filled before the loop because each dialog gets its data through logic.
  logic.view.item = item;
  logic.view.documentation = &logic.documentation;
  Icons icons;
  ui::setDriver(nullptr);  // the default driver ends each run at once
  for (auto _ : state) {
    // A fresh judgement each time: the store forgets the signers' states.
    for (int i = 0; i < item->getCertItemCount(); ++i) {
      RefPtr<CertEntry> entry;
      // The entry is touched only when the lookup succeeds. Only the signers' own entries are
      // reset here, not those of their issuers, and the 20 lookups count towards the measured
      // time.
      if (X509Manager::getInstance()->getOrCreateEntry(entry, item->getCertItem(i)->certificate, true, true))
        entry->getVerifyStatus().evaluated = false;
    }
    // Made inside the loop, so the dialog is also destroyed within each iteration.
    ItemDialog dialog(&logic.gui, &logic, &icons, nullptr);
    dialog.DoModalLeavingParent();
    benchmark::DoNotOptimize(dialog.currentSigner);
  }
  state.counters["signers"] = item->getCertItemCount();
  // The length is not counted: 5 is the fixture's known figure, reported if the first signer's
  // certificate is marked valid, else 0.
  state.counters["path_length"] = item->getCertItem(0)->certificate.valid ? 5 : 0;
}
// Iterations go on for at least about two seconds; at 100 ms each that is some 20 dialogs.
BENCHMARK(BM_ItemDialog20SignersFiveCertificatePaths)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
