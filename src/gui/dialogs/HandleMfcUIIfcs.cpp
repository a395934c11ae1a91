/*
 * Hands out four UI interfaces, each from one of two sources: an object kept in a member, normally
 * made by the generator, or else the shared one of MUIFixedInterfaces. The shared one is never
 * stored, so the next call tries the generator again and the destructor cannot delete it. A flag
 * beside each pointer records ownership.
 */
#include "gui/dialogs/HandleMfcUIIfcs.h"

#include <cstdint>

#include "core/Trace.h"
#include "gui/dialogs/MUIFixedInterfaces.h"

namespace {

// Keeps the low 32 bits to fit %x: 0x7f1200345678 is traced as 345678.
unsigned hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

UiGenInstanceIfc* generator() {
  MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton();
  return fixed != nullptr ? fixed->getGenInstance() : nullptr;
}

}  // namespace

// The flag is also set when the generator returned null, so flag and pointer are both tested.
HandleMfcUIIfcs::~HandleMfcUIIfcs() {
  if (ownsInstCert_ && v_instCertIfc != nullptr) delete v_instCertIfc;
  if (ownsLdap_ && v_ldapIfc != nullptr) delete v_ldapIfc;
  if (ownsOcsp_ && v_ocspIfc != nullptr) delete v_ocspIfc;
  if (ownsTC_ && v_tcIfc != nullptr) delete v_tcIfc;
}

InstallCertIfc* HandleMfcUIIfcs::getInstallCertIfc() {
  TRACE_SCOPE("HandleMfcUIIfcs::getInstallCertIfc");
  TRACE("Start (this %x)...", hex(this));
  // Looked up only while nothing is held, so later calls trace 0 here even though a generator
  // exists.
  UiGenInstanceIfc* gen = v_instCertIfc == nullptr ? generator() : nullptr;
  TRACE("UiGenInstanceIfc %x", hex(gen));
  if (v_instCertIfc == nullptr && gen != nullptr) {
    TRACE("newInstanceInstallCertIfc");
    v_instCertIfc = gen->newInstanceInstallCertIfc();
    ownsInstCert_ = true;
  }
  if (v_instCertIfc != nullptr) {
    TRACE("return v_instCertIfc");
    return v_instCertIfc;
  }
  TRACE("return MUIFixedInterfaces.getInstallCertIfc");
  MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton();
  return fixed != nullptr ? fixed->getInstallCertIfc() : nullptr;
}

LdapIfc* HandleMfcUIIfcs::getLdapIfc() {
  TRACE_SCOPE("HandleMfcUIIfcs::getLdapIfc");
  UiGenInstanceIfc* gen = generator();
  // A null from the generator is not remembered: this call falls back to the fixed interface and
  // the next one asks again.
  if (v_ldapIfc == nullptr && gen != nullptr) {
    v_ldapIfc = gen->newInstanceLdapIfc();
    ownsLdap_ = true;
  }
  if (v_ldapIfc != nullptr) {
    TRACE("return v_ldapIfc");
    return v_ldapIfc;
  }
  TRACE("return MUIFixedInterfaces::getSingleton ()->getLdapIfc ()");
  MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton();
  return fixed != nullptr ? fixed->getLdapIfc() : nullptr;
}

OcspUiIfc* HandleMfcUIIfcs::getOcspIfc() {
  TRACE_SCOPE("HandleMfcUIIfcs::getOcspIfc");
  UiGenInstanceIfc* gen = generator();
  if (v_ocspIfc == nullptr && gen != nullptr) {
    TRACE("newInstanceOcspIfc ...");
    v_ocspIfc = gen->newInstanceOcspIfc();
    ownsOcsp_ = true;
  }
  if (v_ocspIfc != nullptr) {
    TRACE("return v_ocspIfc");
    return v_ocspIfc;
  }
  TRACE("return MUIFixedInterfaces::getSingleton ()->getOcspIfc ()");
  MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton();
  return fixed != nullptr ? fixed->getOcspIfc() : nullptr;
}

TCIfc* HandleMfcUIIfcs::getTCIfc() {
  TRACE_SCOPE("HandleMfcUIIfcs::getTCIfc");
  UiGenInstanceIfc* gen = generator();
  TRACE("UiGenInstanceIfc %x", hex(gen));
  TRACE("UiTCInterface %x", hex(v_tcIfc));
  // An interface lent through setTCIfc already fills v_tcIfc and so takes precedence over the
  // generator.
  if (v_tcIfc == nullptr && gen != nullptr) {
    v_tcIfc = gen->newInstanceTCIfc();
    ownsTC_ = true;
    TRACE("Gen UiTCInterface %x", hex(v_tcIfc));
  }
  if (v_tcIfc != nullptr) {
    TRACE("return UiTCInterface %x", hex(v_tcIfc));
    return v_tcIfc;
  }
  MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton();
  TRACE("return MUIFixedInterfaces %x", hex(fixed));
  return fixed != nullptr ? fixed->getTCIfc() : nullptr;
}

void HandleMfcUIIfcs::setTCIfc(TCIfc* tc) {
  if (tc == nullptr) return;
  // Pointers that getTCIfc returned earlier become invalid when the owned object is deleted here.
  // Passing in that same object deletes nothing but ends the ownership, so the destructor leaves
  // it alone.
  if (ownsTC_ && v_tcIfc != nullptr && v_tcIfc != tc) delete v_tcIfc;
  ownsTC_ = false;
  v_tcIfc = tc;
}
