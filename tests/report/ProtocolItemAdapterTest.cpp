// The container's document items read through the protocol builders'
// item interface: the builders and the XML documentation on a real item.
#include "certstore/CertStoreFixtures.h"
#include "report/ProtocolTestSupport.h"
#include "report/XmlTestSupport.h"
#include "report/doc/QvtDataProtocolItem.h"

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment());

RefPtr<QvtData> signedItem(const std::string& dir) {
  RefPtr<QvtData> item(new QvtData());
  item->subjectInfo.openFilename = UniString("open.p7m");
  item->subjectInfo.verifyFilename = UniString("contract.txt");
  item->subjectInfo.verifyTime = UniString("20240301101500Z");
  item->subjectInfo.allSignaturesVerified = true;
  item->signedItemFilename = "contract.txt";
  item->setExportDataFilePath(dir + "open.p7m");
  QvtCertItem& entry = item->makeQvtCertItem();
  entry.certificate = fixtureCert("leaf");
  entry.signTime = "20200601120000Z";
  entry.signature = ByteVec{1, 2, 3};
  return item;
}

TEST(ProtocolQvtData, AdapterReadsTheItem) {
  std::string dir = workDirectory("adapter");
  RefPtr<QvtData> item = signedItem(dir);
  QvtDataProtocolItem adapter(item.get());
  EXPECT_EQ(adapter.getCertItemCount(), 1);
  EXPECT_TRUE(adapter.isSigned());
  EXPECT_EQ(adapter.getShellNumber(), -1);
  EXPECT_TRUE(X509Manager::compareCertificates(adapter.getSignerCertificate(0), fixtureCert("leaf")));
  EXPECT_FALSE(adapter.getSignerCertificate(1).valid);
  EXPECT_EQ(adapter.getSignerSigningTime(0), "20200601120000Z");
  EXPECT_EQ(adapter.getExportDataFilePath().toString(), dir + "open.p7m");
  EXPECT_EQ(adapter.getSubjectText(1).toString(), "contract.txt");
  EXPECT_EQ(adapter.getSubjectText(2).toString(), "contract.txt");
  EXPECT_TRUE(adapter.allSignaturesVerified());
  adapter.setVerificationTime("20240301101500Z00");
  EXPECT_EQ(item->verifyTimeText, "20240301101500Z00");
  QvtDataList list;
  list.appendNewItem()->setShellNumber(2);
  list.appendNewItem()->setShellNumber(0);
  QvtDataProtocolItemList items(list);
  std::vector<ProtocolItem*> shell;
  EXPECT_TRUE(collectShellItems(&items, 1, shell));
  EXPECT_EQ(shell.size(), 2u);
  EXPECT_EQ(items.getAt(2), nullptr);
}

TEST(ProtocolQvtData, ChainProtocolAndDocumentationOfARealItem) {
  installFixture("root");
  cacheFixture("inter");
  XmlTreeScope scope;
  std::string dir = workDirectory("adapter_chain");
  writeFile(ByteVec{1}, dir + "open.p7m");
  RefPtr<QvtData> item = signedItem(dir);
  QvtDataProtocolItem adapter(item.get());
  ExtendedChainVerificationProtocoll chain(true, true, true, true);
  chain.documentedItem = &adapter;
  ProtocollResult result(true, true);
  UniString directory(dir), xml;
  ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, false));
  EXPECT_EQ(xml.toString(), dir + "contract.txt.xml");
  EXPECT_TRUE(fileExists(dir + certificateFileName(fixtureCert("leaf"), "cer").toString()));
  std::ostringstream out;
  VerificationStatusTree doc;
  doc.traverse(StatusTree::getInstance(), adapter, out, 0);
  EXPECT_TRUE(xmllintAccepts(out.str(), "adapter.xml"));
  // A signed object to export without an installed writer: reported.
  ExtendedChainVerificationProtocoll exporting(true, true, true, true);
  exporting.documentedItem = &adapter;
  exporting.setExportSigned(true);
  ProtocollResult second(true, true);
  UniString again(dir);
  EXPECT_FALSE(exporting.createProtocoll(again, xml, &second, -1, true, true, false));
}

}  // namespace
