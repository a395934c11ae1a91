#pragma once
// The certificate store's answer to whether a certificate leads to a trust
// anchor, for the CA directory-service client.
#include "net/TCVelmoraIfc.h"

class StoreTrustAnchors : public TrustAnchorIfc {
 public:
  // True only when the certificate's path in the store is complete, ends
  // in an installed certificate (issuer folder or installed list) and the
  // store judges the path valid now. The certificate is taken into the
  // store's cache when the store does not hold it yet.
  bool leadsToTrustAnchor(const X509Certificate& certificate) override;
};
