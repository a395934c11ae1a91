#pragma once
// What the verification made of a signature's own time-stamp token, as the
// documentation's time-stamp section and the time-stamp dialog tell it.
#include <string>

#include "container/QvtData.h"
#include "report/doc/ProtocolItem.h"

// Empty when the token's time is the signer's signing time; otherwise why
// it is not: the signature is judged at the time the signer claims, and a
// token whose imprint is not the digest of the signature value is not over
// this signature at all.
std::u16string signatureTimeStampNote(const ProtocolItem& item, int signer);

// Empty unless the signer's data time stamp (a container's) is over other
// bytes than the item's data: then why its time is not the signing time.
std::u16string dataTimeStampNote(QvtData& item, const QvtCertItem& signer);
