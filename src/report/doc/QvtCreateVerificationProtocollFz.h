#pragma once
// One call writes the verification protocol of a document item or of its
// print shell, and its XML verification documentation.
#include "core/UniString.h"
#include "net/OcspAddress.h"
#include "net/PerformOcsp.h"
#include "net/ServiceSettings.h"
#include "report/ProtocollResult.h"
#include "report/doc/ProtocolItem.h"

struct ProtocolDirectoryOption {
  bool set = false;
  UniString directory;
};

// Handed in by the caller; nothing of it is owned.
struct ProtocolCreationParams {
  const ProtocolItemList* container = nullptr;
  ProtocolItem* item = nullptr;
  int shellIndex = 0;
  const ProtocolDirectoryOption* directoryOption = nullptr;
  LogicGuiIfc* gui = nullptr;
  OcspAddress* ocspAddress = nullptr;
  ServerParams* serverSettings = nullptr;
  ProxyParams* proxySettings = nullptr;
  // The progress display of the OCSP checks; none runs them directly.
  ProgressStateIfc* progress = nullptr;
};

class QvtCreateVerificationProtocollFz {
 public:
  // True when the protocol and its documentation were written; xmlPath is
  // the documentation's path.
  bool create(ProtocolCreationParams* params, ProtocollResult* result, UniString& xmlPath, bool itemSubdirectory);
};
