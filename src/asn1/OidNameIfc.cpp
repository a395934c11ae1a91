/*
 * Hands out the installed name table, or one that echoes the OID text.
 */
#include "asn1/OidNameIfc.h"

#include <atomic>

#include "core/UniString.h"

namespace {

class NoOidNames final : public OidNameIfc {
 public:
  std::u16string getName(const std::string& oid) const override { return UString(oid); }
};

const NoOidNames kNoNames;
std::atomic<const OidNameIfc*> gOidNames{nullptr};

}  // namespace

const OidNameIfc& oidNames() noexcept {
  // Acquire pairs with the release in setOidNames, so the table's contents are visible too.
  const OidNameIfc* names = gOidNames.load(std::memory_order_acquire);
  return names != nullptr ? *names : kNoNames;
}

void setOidNames(const OidNameIfc* names) noexcept { gOidNames.store(names, std::memory_order_release); }
