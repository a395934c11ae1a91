#pragma once
// Display names of object identifiers. The message catalogs fill the
// process-wide table behind this interface at start-up; until then (and for
// identifiers they do not name) an OID shows as its own text.
#include <string>

class OidNameIfc {
 public:
  virtual ~OidNameIfc() = default;
  // The display name of an OID text ("2 5 4 6"), or the text itself.
  virtual std::u16string getName(const std::string& oid) const = 0;
};

// The table in use; never null (a table without entries until one is set).
const OidNameIfc& oidNames() noexcept;
// Installs the process-wide table (null restores the empty one). The caller
// keeps ownership; set once at start-up, before other threads read it.
void setOidNames(const OidNameIfc* names) noexcept;
