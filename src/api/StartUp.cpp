#include "api/StartUp.h"

#include <cctype>
#include <cstdlib>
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
#include "platform/ModulePath.h"
#include "platform/Registry.h"

namespace {

std::mutex gStateMutex;
ModuleState gState;
std::once_flag gStartUpOnce;

std::string programDir() {
  std::string dir;
  if (!getExecDir("", dir)) dir.clear();
  return dir;
}

// Without a registry value: the installation this library belongs to, the
// folder beside it (as installed: <libdir>/quorvant/) or its own folder,
// whichever holds the main application.
std::string installationBesideLibrary(const std::string& product) {
  std::string library;
  if (!platform::ownModulePath(&library, nullptr)) return std::string();
  std::string dir = File::getDirectory(library);
  if (dir.empty()) return std::string();
  for (const std::string& candidate : {File::appendSeperator(dir) + "quorvant/", File::appendSeperator(dir)}) {
    if (platform::isNonDirectory(candidate + product)) return candidate;
  }
  return std::string();
}

}  // namespace

std::string settingsDirectory(const std::string& entry) {
  std::string installation = moduleState().installationDir;
  if (!installation.empty() && platform::entryType(File::appendSeperator(installation) + entry, true) !=
                                   platform::EntryType::Missing)
    return File::appendSeperator(installation);
  return File::appendSeperator(programDir());
}

bool initTrace() {
  TRACE_SCOPE("initTrace");
  std::string product = getProductName();
  UniString value;
  bool found = readRegistryString(UniString(product), UniString(product), value, kRegistryLocalMachine);
  std::string installation = found ? value.toString() : installationBesideLibrary(product);
  // The installation this library stands in wins over a registry value that
  // no longer leads to the main application (the installation was moved, the
  // old place removed), and over the registry of that installation itself
  // when it names another place (a copy of an installation).
  if (found) {
    std::string beside = installationBesideLibrary(product);
    bool stale = !platform::isNonDirectory(File::appendSeperator(installation) + product);
    bool ownRegistry = !beside.empty() && platform::sameFile(File::getDirectory(platform::registryFile(
                                                                 platform::RegistryRoot::LocalMachine)),
                                                             beside + "registry");
    if ((stale || (ownRegistry && !platform::sameFile(installation, beside))) && !beside.empty()) {
      TRACE("the registry names %s%s; using %s", installation.c_str(), stale ? ", which holds no main application" : "",
            beside.c_str());
      installation = beside;
      found = false;
    }
  }
  TRACE("installation %s%s", installation.c_str(), found ? " (registry)" : "");
  std::lock_guard<std::mutex> guard(gStateMutex);
  gState.productName = product;
  if (installation.empty()) return false;
  gState.installationDir = installation;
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
  X509Manager* store = X509Manager::getInstance();
  store->addIssuerCertificateFolder(settingsDirectory("certificates/issuer_certificates"));
  // Issuers a host trusts for its run only, beside the installed ones.
  const char* extra = std::getenv(kTrustFilesVariable);
  std::string list = extra != nullptr ? extra : "";
  for (size_t from = 0; from < list.size();) {
    size_t colon = list.find(':', from);
    std::string path = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (!path.empty()) {
      TRACE("trusted for this run: %s", path.c_str());
      store->addCertFiles({path}, File::getDirectory(path));
    }
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
}

void initLanguage() {
  TRACE_SCOPE("initLanguage");
  std::string language;
  std::string pob = getProductName() + ".pob";
  // A host may choose the language of its run (the command-line host's --lang).
  const char* chosen = std::getenv(kLanguageVariable);
  if (chosen != nullptr && *chosen != '\0') {
    language = chosen;
    for (char& c : language) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (!QvtPob::getLanguage(settingsDirectory(pob), getProductName(), language)) {
    language = "EN";
  }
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
    // The trust is the same whichever kind of context comes first.
    initCerts();
    if (!silent) {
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
