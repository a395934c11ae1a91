// A fresh process: nothing is loaded until a catalog load succeeds.
#include <gtest/gtest.h>

#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "messages/OidNameMap.h"
#include "messages/TspMsgMap.h"

namespace {

// The maps are shared by the whole process, so order counts: an earlier successful load would
// break the first lookups.
TEST(CatalogStartTest, EmptyUntilACatalogLoads) {
  EXPECT_EQ(getCertMsgText(1), u"");
  EXPECT_EQ(getDlgMsgText(1), u"");
  EXPECT_EQ(getTspMsgText(2), u"");
  // An OID without a name comes back as the string asked for, not as empty text.
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"2 5 4 6");

  initMsgMaps(3007);  // no such catalog
  EXPECT_EQ(getCertMsgText(1), u"");
  EXPECT_EQ(CertMsgMap::instance().size(), 0u);
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"2 5 4 6");

  initMsgMaps(kCatalogGerman);
  EXPECT_EQ(getCertMsgText(1), u"Zertifikat");
  EXPECT_EQ(getCertMsgText(306), u"Verschl\u00fcsselung");
  EXPECT_EQ(CertMsgMap::instance().size(), static_cast<size_t>(kCertMsgCount));
  // Both catalogs have "granted" here, so this shows a load but not its language.
  EXPECT_EQ(getTspMsgText(2), u"granted");
  EXPECT_EQ(OidNameMap::instance().getName("2 5 4 6"), u"Land");
}

}  // namespace
