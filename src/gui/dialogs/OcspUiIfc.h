#pragma once
// The OCSP service of the certificate dialogs; entries may be null.
#include "certstore/CertEntry.h"
#include "core/RefCounted.h"

class OcspUiIfc {
 public:
  virtual ~OcspUiIfc() = default;
  virtual bool couldProofOcsp(RefPtr<CertEntry> entry) = 0;
  virtual bool enableProofOcsp(RefPtr<CertEntry> entry) = 0;
  virtual void proofOcsp(RefPtr<CertEntry> entry) = 0;
  virtual bool couldSaveOcspResponse() = 0;
  virtual void saveOcspResponse() = 0;
  virtual bool hasOcspCert() = 0;
  virtual void showOcspCert() = 0;
};
