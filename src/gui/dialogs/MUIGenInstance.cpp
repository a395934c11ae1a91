#include "gui/dialogs/MUIGenInstance.h"

#include "core/FileIO.h"
#include "core/Trace.h"
#include "gui/dialogs/LdapLogic.h"
#include "gui/dialogs/TCLogic.h"

InstallCertIfc* MUIGenInstance::newInstanceInstallCertIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceInstallCertIfc");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return nullptr;
  }
  TRACE("this %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
  TRACE("new QvtLogicInstallCert");
  return new QvtLogicInstallCert(logic);
}

LdapIfc* MUIGenInstance::newInstanceLdapIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceLdapIfc");
  if (logic == nullptr) return nullptr;
  return new LdapLogic(logic);
}

OcspUiIfc* MUIGenInstance::newInstanceOcspIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceOcspIfc");
  if (logic == nullptr) {
    TRACE("no gen logic available!");
    return nullptr;
  }
  TRACE("return gen logic gui newInstanceOcspIfc!");
  return logic->newInstanceOcspIfc();
}

TCIfc* MUIGenInstance::newInstanceTCIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceTCIfc");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return nullptr;
  }
  return new TCLogic(logic);
}

bool QvtLogicInstallCert::installCert(const X509Certificate& certificate) {
  TRACE_SCOPE("QvtLogicInstallCert::installCert");
  if (logic == nullptr) return false;
  std::string path = logic->getTempFileName("cer");
  ByteVec der;
  certificate.certificateTree.node().getData(der);
  if (!writeFile(der, path)) TRACE("!write %s", path.c_str());
  ui::shellOpen(path);
  return true;
}
