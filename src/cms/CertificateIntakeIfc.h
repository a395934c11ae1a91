#pragma once
// Where certificates found inside files go (the certificate store, once it
// registers itself). Without one they are not handed on.
#include "core/ByteBuffer.h"

class CertificateIntakeIfc {
 public:
  virtual ~CertificateIntakeIfc() = default;
  // Takes a certificate's DER; false when it cannot be taken.
  virtual bool addCertBytes(const ByteVec& der) = 0;
};

// The process-wide intake, or null.
CertificateIntakeIfc* certificateIntake() noexcept;
void setCertificateIntake(CertificateIntakeIfc* intake) noexcept;
