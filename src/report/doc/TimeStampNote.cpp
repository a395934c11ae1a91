/*
 * Picks the catalog text that tells why a time stamp's time does not count as the signing time,
 * pairing each lookup with a built-in English text. An empty string means there is nothing to
 * explain.
 */
#include "report/doc/TimeStampNote.h"

#include "core/UniString.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"

std::u16string signatureTimeStampNote(const ProtocolItem& item, int signer) {
  if (!item.signerTimeClaimed(signer)) return std::u16string();
  // The imprint mismatch is tested first because it is the more specific reason; a signer whose
  // time is merely claimed for another cause gets the general text below.
  if (item.signerTimeStampOverOtherData(signer))
    return utf8ToUtf16(catalogTextOr(getVxbMsgText(VXB_TSP_OVER_OTHER_DATA),
                                     "This time stamp is not over this signature (its imprint is not the digest of "
                                     "the signature value): its time is not the signing time."));
  return utf8ToUtf16(catalogTextOr(getVxbMsgText(VXB_TSP_NOT_TAKEN),
                                   "The time of this time stamp is not taken as proof of the signing time: the "
                                   "signature is judged at the time the signer claims."));
}

std::u16string dataTimeStampNote(QvtData& item, const QvtCertItem& signer) {
  if (!item.timeStampOverOtherData(signer)) return std::u16string();
  return utf8ToUtf16(catalogTextOr(getVxbMsgText(VXB_TSP_OVER_OTHER_ITEM_DATA),
                                   "This time stamp is not over this item's data (its imprint is not the digest of "
                                   "the data): its time is not the signing time."));
}
