/*
 * Carries the values a signer entry starts with and goes back to, along with the counter of type
 * changes that tells an item's signer index when to rebuild.
 */
#include "container/QvtCertItem.h"

// Shared by the entries of all items: a type set in one item makes the next lookup in another
// rebuild too.
std::atomic<uint64_t> SignerEntryType::changes_{0};

QvtCertItem::QvtCertItem() {
  timeKind = 1;
  BoundaryID = 10;
  fillBoundary = true;
}

void QvtCertItem::reset() {
  signature.clear();
  certificate.reset();
  signTime.clear();
  parsedCertTime.clear();
  parsedAuthAttr.clear();
  aaMessageDigest.clear();
  timestampToken.clear();
  timestampData.clear();
  timestampImprintOid.clear();
  timestampImprint.clear();
  localTime.clear();
  verifiedDigestAlgorithm.clear();
  unsupportedAlgorithm.clear();
  signTimeAttribute.clear();
  unauthAttributes.clear();
  digestAlgorithm.reset();
  digestEncryptionAlgorithm.reset();
  mustClearAA = true;
  timeFromTimestamp = false;
  verified = false;
  dataMismatch = false;
  keyFit = -1;
  path.clear();
  proofLinesBefore = -1;
  proofLinesAfter = -1;
}
