// The container's document items read through the protocol builders'
// item interface: the builders and the XML documentation on a real item.
#include "certstore/CertStoreFixtures.h"
#include "report/ProtocolTestSupport.h"
#include "report/XmlTestSupport.h"
#include "container/QvtReadIO.h"
#include "report/doc/QvtDataProtocolItem.h"

#include <algorithm>

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment());

// The item is built in memory and nothing is written to disk, so a test that needs a file at the
// export path creates it itself. File names are appended to dir by plain concatenation, which is
// why dir has to end in a slash, as workDirectory returns it.
RefPtr<QvtData> signedItem(const std::string& dir) {
  RefPtr<QvtData> item(new QvtData());
  item->subjectInfo.openFilename = UniString("open.p7m");
  item->subjectInfo.verifyFilename = UniString("contract.txt");
  item->subjectInfo.verifyTime = UniString("20240301101500Z");
  item->subjectInfo.allSignaturesVerified = true;
  item->signedItemFilename = "contract.txt";
  item->setExportDataFilePath(dir + "open.p7m");
  // makeQvtCertItem hands out a reference to the entry, so the certificate, time and signature
  // below are filled in place and need no call to add them afterwards.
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
  // No shell number was set on this item, and -1 is what the adapter then reports.
  EXPECT_EQ(adapter.getShellNumber(), -1);
  EXPECT_TRUE(X509Manager::compareCertificates(adapter.getSignerCertificate(0), fixtureCert("leaf")));
  // Index 1 is one past the single entry. The adapter answers with a certificate whose valid flag
  // is false, so a caller can test the result without checking the count first.
  EXPECT_FALSE(adapter.getSignerCertificate(1).valid);
  EXPECT_EQ(adapter.getSignerSigningTime(0), "20200601120000Z");
  EXPECT_EQ(adapter.getExportDataFilePath().toString(), dir + "open.p7m");
  EXPECT_EQ(adapter.getSubjectText(1).toString(), "contract.txt");
  EXPECT_EQ(adapter.getSubjectText(2).toString(), "contract.txt");
  EXPECT_TRUE(adapter.allSignaturesVerified());
  // The time goes through the adapter into the item itself, character for character: the two extra
  // zeros behind the Z must arrive unchanged in verifyTimeText.
  adapter.setVerificationTime("20240301101500Z00");
  EXPECT_EQ(item->verifyTimeText, "20240301101500Z00");
  QvtDataList list;
  list.appendNewItem()->setShellNumber(2);
  list.appendNewItem()->setShellNumber(0);
  QvtDataProtocolItemList items(list);
  std::vector<ProtocolItem*> shell;
  EXPECT_TRUE(collectShellItems(&items, 1, shell));
  EXPECT_EQ(shell.size(), 2u);
  // The list holds indexes 0 and 1, so 2 is the first index out of range and gives a null pointer
  // that callers have to test for.
  EXPECT_EQ(items.getAt(2), nullptr);
}

TEST(ProtocolQvtData, ChainProtocolAndDocumentationOfARealItem) {
  // The leaf is issued below the intermediate and that below the root, so both have to be in the
  // stores before the chain of signedItem's certificate can be built.
  installFixture("root");
  cacheFixture("inter");
  XmlTreeScope scope;
  std::string dir = workDirectory("adapter_chain");
  // signedItem only names this path as the export data file; the byte written here makes the file
  // exist.
  writeFile(ByteVec{1}, dir + "open.p7m");
  RefPtr<QvtData> item = signedItem(dir);
  QvtDataProtocolItem adapter(item.get());
  ExtendedChainVerificationProtocoll chain(true, true, true, true);
  chain.documentedItem = &adapter;
  ProtocollResult result(true, true);
  UniString directory(dir), xml;
  ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, false));
  // xml is an output of the run: it holds the path of the written document, named after the
  // verified file with .xml appended, in the directory that was passed in.
  EXPECT_EQ(xml.toString(), dir + "contract.txt.xml");
  EXPECT_TRUE(fileExists(dir + certificateFileName(fixtureCert("leaf"), "cer").toString()));
  std::ostringstream out;
  VerificationStatusTree doc;
  // The traversal reads the process-wide status tree, which the protocol run above has filled, so
  // it has to come after createProtocoll and before another run adds its lines.
  doc.traverse(StatusTree::getInstance(), adapter, out, 0);
  EXPECT_TRUE(xmllintAccepts(out.str(), "adapter.xml"));
  // A signed object to export without an installed writer: reported (the
  // data of a detached signature, beside it, so that its copy is needed).
  writeFile(ByteVec{2}, dir + "beside.txt");
  item->setPreSignDataFile(UniString((dir + "beside.txt").c_str()));
  // The writers are static and so hold for the whole process. The check below is an EXPECT, which
  // carries on after a failure, so useSignedObjectExport at the end still runs and later tests
  // find the writers in place.
  QvtDataProtocolItem::setSignedObjectWriters(nullptr, nullptr);
  ExtendedChainVerificationProtocoll exporting(true, true, true, true);
  exporting.documentedItem = &adapter;
  exporting.setExportSigned(true);
  // A result of its own keeps the verdicts of the first run out of the second.
  ProtocollResult second(true, true);
  UniString again(dir);
  EXPECT_FALSE(exporting.createProtocoll(again, xml, &second, -1, true, true, false));
  QvtDataProtocolItem::useSignedObjectExport();
}

std::vector<std::string> names(const std::vector<UniString>& files) {
  std::vector<std::string> out;
  for (const UniString& f : files) out.push_back(f.toString());
  return out;
}

// Returns what std::system gives, which is 0 when the command succeeded. The command goes through
// the shell, so callers put their paths in single quotes; its output is discarded.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// An item read from a file openssl signed: the container's export and copy
// are the protocol's writers; the export verifies with openssl and carries
// the content, the copy is the content.
TEST(ProtocolQvtData, SignedObjectsOfARealItemAreWritten) {
  installFixture("root");
  cacheFixture("inter");
  std::string source = workDirectory("adapter_export_source");
  // The literal is split after \xfc because a hex escape takes every hex digit that follows, and
  // the b and e of the next word would be read as part of it. The byte outside ASCII and the CR LF
  // show up any conversion of text on the way.
  const std::string text = "Vertrag \xfc" "ber 100 Euro\r\n";
  writeFile(ByteVec(text.begin(), text.end()), source + "contract.txt");
  std::string fixtures = storeFixtureDir() + "/";
  // -nodetach puts the content inside the signed object, so the reader needs no second file, and
  // -binary keeps openssl from converting line ends. The intermediate is embedded with -certfile.
  ASSERT_EQ(run("openssl cms -sign -binary -nodetach -md sha256 -outform DER -in '" + source + "contract.txt' -signer '" +
                fixtures + "leaf.pem' -inkey '" + fixtures + "leaf.key' -certfile '" + fixtures + "inter.pem' -out '" +
                source + "contract.txt.p7m'"),
            0);
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(source + "contract.txt.p7m");
  ASSERT_TRUE(reader.read());
  // This is a plain pointer taken from the reader's list, so the reader has to live as long as the
  // item and the adapter are used.
  QvtData* item = reader.items.getData(0);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->verify());
  QvtDataProtocolItem adapter(item);

  std::string dir = workDirectory("adapter_export");
  UniString written;
  ASSERT_TRUE(adapter.xportSignObject(UniString(dir), written));
  std::string exported = written.toString();
  EXPECT_EQ(exported.rfind(dir, 0), 0u) << exported;
  // openssl verifies the export independently of the code under test, with only the root as trust
  // anchor, and writes the content it extracts beside the export for the byte comparison below.
  EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in '" + exported + "' -CAfile '" + fixtures +
                "root.pem' -certfile '" + fixtures + "inter.pem' -purpose any -out '" + exported + ".content'"),
            0);
  EXPECT_EQ(readFixtureFile(exported + ".content"), ByteVec(text.begin(), text.end()));
  ASSERT_TRUE(adapter.copySignObject(UniString(dir), written));
  EXPECT_EQ(readFixtureFile(written.toString()), ByteVec(text.begin(), text.end()));

  // The protocol with signed objects: one file written into the protocol
  // directory and listed holds the content; it is not copied again beside it.
  XmlTreeScope scope;
  std::string protocolDir = workDirectory("adapter_export_protocol");
  ExtendedChainVerificationProtocoll chain(true, true, true, true);
  chain.documentedItem = &adapter;
  chain.setExportSigned(true);
  ProtocollResult result(true, true);
  UniString directory(protocolDir), xml;
  ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, false));
  int holding = 0;
  for (const UniString& file : chain.getWrittenFiles()) {
    if (file.toString().rfind(protocolDir, 0) != 0 || !fileExists(file.toString())) continue;
    ByteVec bytes = readFixtureFile(file.toString());
    const ByteVec content(text.begin(), text.end());
    // Searching for the content inside the file counts a signed object that embeds it as well as a
    // plain copy. An export with a copy beside it would therefore give 2, and a run that wrote
    // neither would give 0.
    if (std::search(bytes.begin(), bytes.end(), content.begin(), content.end()) != bytes.end()) ++holding;
  }
  EXPECT_EQ(holding, 1) << ::testing::PrintToString(names(chain.getWrittenFiles()));

  // An item of a print shell copies nothing and names no file; the
  // protocol still succeeds.
  item->setShellNumber(0);
  // The string is preset so that finding it empty afterwards proves that the call cleared it, and
  // did not merely leave it alone.
  written = UniString("kept");
  EXPECT_TRUE(adapter.copySignObject(UniString(dir), written));
  EXPECT_TRUE(written.empty());
  std::string shellDir = workDirectory("adapter_export_shell");
  ExtendedChainVerificationProtocoll shellChain(true, true, true, true);
  shellChain.documentedItem = &adapter;
  shellChain.setExportSigned(true);
  ProtocollResult shellResult(true, true);
  UniString shellDirectory(shellDir);
  EXPECT_TRUE(shellChain.createProtocoll(shellDirectory, xml, &shellResult, -1, true, true, false));
}

}  // namespace
