#include "api/StartUp.h"

#include <mutex>
#include <vector>

#include "api/ApiDocumentation.h"
#include "api/QvtPob.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/QvtPdfInput.h"
#include "core/DirectoryQT05.h"
#include "core/File.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "core/TraceManager.h"
#include "gui/DlgIconSet.h"
#include "messages/MsgTextData.h"
#include "platform/FileSystem.h"

namespace {

std::mutex gStateMutex;
ModuleState gState;
std::once_flag gStartUpOnce;

std::string programDir() {
  std::string dir;
  if (!getExecDir("", dir)) dir.clear();
  return dir;
}

}  // namespace

bool initTrace() {
  TRACE_SCOPE("initTrace");
  std::string product = getProductName();
  UniString value;
  bool found = readRegistryString(UniString(product), UniString(product), value, kRegistryLocalMachine);
  std::lock_guard<std::mutex> guard(gStateMutex);
  gState.productName = product;
  if (!found) return false;
  gState.installationDir = value.toString();
  gState.tempDir = File::appendSeperator(platform::temporaryDirectory());
  TraceManager manager;
  manager.setIniFile(gState.installationDir);
  if (!manager.getTraceFile(gState.installationDir)) return false;
  if (traceSetDirName(gState.installationDir.c_str()) == -1) return false;
  manager.getTraceOptions();
  return true;
}

void initCerts() {
  TRACE_SCOPE("initCerts");
  std::string folder = File::appendSeperator(programDir()) + "certificates";
  folder = File::appendSeperator(folder) + "issuer_certificates";
  for (const char* ending : {"cer", "crt"}) {
    std::vector<std::string> files;
    DirectoryQT05 directory;
    directory.list(folder, ending, files, -1);
    TRACE("%d %s files in %s", static_cast<int>(files.size()), ending, folder.c_str());
    X509Manager::getInstance()->addCertFiles(files, folder);
  }
}

void initLanguage() {
  TRACE_SCOPE("initLanguage");
  std::string language;
  if (!QvtPob::getLanguage(File::appendSeperator(programDir()), getProductName(), language)) language = "EN";
  initMsgMaps(language == "DE" ? kCatalogGerman : kCatalogEnglish);
}

bool initInstance() {
  TRACE_SCOPE("CQuorvantDllApp::InitInstance");
  std::string module = ModuleInfo::instance()->getModuleName();
  UniString value;
  if (readRegistryString(UniString(module), UniString(module), value, kRegistryCurrentUser)) return true;
  writeRegistryString(ModuleInfo::instance()->getModuleNameW(), UniString(programDir()), kRegistryCurrentUser);
  return false;
}

void runStartUp(bool silent) {
  std::call_once(gStartUpOnce, [silent] {
    ModuleInfo::instance()->setModuleName("QuorvantAPI");
    // The store and the crypto primitives behind the certificate model's
    // narrow interfaces, which every verification needs.
    connectCertStore();
    // Signed PDF documents are read by the reader's pdf row.
    QvtPdfInput::install();
    installSignedObjectWriters();
    initTrace();
    if (!silent) {
      initCerts();
      initLanguage();
      bindLibraryIcons();
    }
    initInstance();
    std::lock_guard<std::mutex> guard(gStateMutex);
    gState.fullStartUp = !silent;
  });
}

ModuleState moduleState() {
  std::lock_guard<std::mutex> guard(gStateMutex);
  return gState;
}
