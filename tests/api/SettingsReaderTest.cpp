// The settings object reader: defaults, every section, the stops at a
// damaged section, card interfaces, repeated keys and the proxy password.
#include <gtest/gtest.h>

#include "ApiFixtures.h"
#include "api/QvtLogicParam.h"
#include "api/QvtPob.h"
#include "cms/PBE.h"
#include "core/Trace.h"

namespace {

// Builds a settings object from space-separated Section.Key=type:value entries and hands back its
// bytes, so a test can load from memory. Every call uses the same path, and the old file is
// removed first so that the bytes of an earlier call cannot be taken for this one's.
ByteVec pob(const std::string& args) {
  std::string path = apiWorkDir() + "/settings.pob";
  std::filesystem::remove(path);
  makePob(path, args);
  return readFixtureFile(path);
}

}  // namespace

TEST(SettingsReader, DefaultsWithoutAFile) {
  QvtLogicParam p;
  // The path form of the load answers -1 for a file that does not exist and leaves the record at
  // the defaults checked below.
  EXPECT_EQ(p.loadFromASN1(apiWorkDir() + "/missing.pob"), -1);
  // The three services share one record type, so one loop over pointers checks their common
  // defaults on the object itself.
  for (const ServerParams* s : {&p.ocspParams, &p.ldapParams, &p.timestampParams}) {
    EXPECT_TRUE(s->disable);
    EXPECT_FALSE(s->connectToDefault);
    EXPECT_EQ(s->deadlineSeconds, 0);  // the service's own
  }
  EXPECT_EQ(p.timestampParams.serverPort, 318);
  EXPECT_FALSE(p.proxyParams.useProxy);
  EXPECT_EQ(p.proxyParams.proxyPort, 80);
  EXPECT_TRUE(p.verifyParams.usePath);
  EXPECT_EQ(p.resolution, 600);
  EXPECT_EQ(p.pdfStamp.language, "de");
  EXPECT_EQ(p.pdfStamp.position, 3);
  EXPECT_TRUE(p.signing.card);
}

TEST(SettingsReader, EverySectionIntoItsRecord) {
  QvtLogicParam p;
  // The list also carries a ParamTCService entry and a top-level key Unknown, and the load must
  // still return 0. ASSERT ends the test on a failed load, since the checks below would then only
  // compare defaults.
  ASSERT_EQ(p.loadFromASN1(pob(
                "PdfOptions.Resolution=int:300 pdfStampProperties.IsLine=bool:1 pdfStampProperties.PageNr=int:2 "
                "pdfStampProperties.Language=str:en pdfStampProperties.Rotation=int:90 pdfStampProperties.Position=int:1 "
                "pdfStampProperties.UpDown=int:10 pdfStampProperties.LeftRight=int:20 pdfStampProperties.Info=str:i "
                "pdfStampProperties.SNType=int:4 pdfStampProperties.IsGrey=bool:1 pdfStampProperties.StampSize=int:7 "
                "Printing.Bitmap=bool:1 Signing.Card=bool:0 Signing.SoftSingle=bool:0 "
                "Signing.SoftAutoSignCertPath=str:/p.p12 Signing.SignFormat=int:2 Signing.AdobePdfSign=bool:0 "
                "Signing.Reason=str:R Signing.Location=str:L verifiing.usePath=bool:0 "
                "verifiing.defaultLogpath=str:/log verifiing.disableSignStatusStartup=bool:1 Scanning.DialogModus=bool:1 "
                "ParamLdap.AskUser=bool:1 ParamLdap.ConnectToDefault=bool:1 ParamLdap.Servername=str:ldap.example "
                "ParamLdap.Serverport=int:389 ParamLdap.Disable=bool:0 ParamLdap.Deadline=int:12 "
                "ParamOcsp.UseHttpTunneling=bool:1 ParamOcsp.Servername=str:ocsp.example ParamOcsp.Serverport=int:8080 "
                "ParamOcsp.Deadline=int:7 "
                "ParamTimestamp.Servername=str:tsa.example ParamTimestamp.TsDownloadTries=int:5 "
                "ParamTCService.Anything=str:x AsyncRecipients.RecipientListEntry=str:one "
                "AsyncRecipients.RecipientListEntry=str:two AsyncRecipients.RecipientListEntry=str:three "
                "ParamProxy.ProxyServer=str:proxy ParamProxy.ProxyPort=int:3128 ParamProxy.UseProxy=bool:1 "
                "ParamProxy.ProxyHttp11=bool:0 ParamProxy.ProxySocks5=bool:1 ParamProxy.ProxyAuth=bool:1 "
                "ParamProxy.ProxyUser=str:u ParamProxy.ProxyPwd=str:pw Language=str:DE Unknown=int:1")),
            0);
  EXPECT_EQ(p.resolution, 300);
  EXPECT_TRUE(p.pdfStamp.isLine);
  EXPECT_EQ(p.pdfStamp.pageNr, 2);
  EXPECT_EQ(p.pdfStamp.language, "en");
  EXPECT_EQ(p.pdfStamp.rotation, 90);
  EXPECT_EQ(p.pdfStamp.stampSize, 7);
  EXPECT_TRUE(p.bitmap);
  EXPECT_FALSE(p.signing.card);
  EXPECT_EQ(p.signing.softAutoSignCertPath, "/p.p12");
  EXPECT_EQ(p.signing.signFormat, 2);
  EXPECT_EQ(p.signing.reason.toString(), "R");
  EXPECT_FALSE(p.verifyParams.usePath);
  EXPECT_EQ(p.verifyParams.defaultLogpath.toString(), "/log");
  EXPECT_TRUE(p.dialogModus);
  EXPECT_TRUE(p.ldapParams.askUser);
  EXPECT_EQ(p.ldapParams.serverName, "ldap.example");
  EXPECT_EQ(p.ldapParams.serverPort, 389);
  EXPECT_FALSE(p.ldapParams.disable);
  EXPECT_EQ(p.ldapParams.deadlineSeconds, 12);
  EXPECT_EQ(p.ocspParams.deadlineSeconds, 7);
  EXPECT_TRUE(p.ocspParams.useHttpTunneling);
  EXPECT_EQ(p.ocspParams.serverPort, 8080);
  EXPECT_EQ(p.timestampParams.serverName, "tsa.example");
  // This value is not read from p but from the process-wide timestamp values, so it outlives the
  // object and is visible to whatever runs later in the same process.
  EXPECT_EQ(timestampProcessValues().tsDownloadTries, 5);
  // A repeated key adds an entry instead of replacing the one before, and the vector comparison
  // also fixes the order.
  EXPECT_EQ(p.recipientList, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(p.proxyParams.proxyServer, "proxy");
  EXPECT_EQ(p.proxyParams.proxyPort, 3128);
  EXPECT_TRUE(p.proxyParams.proxySocks5);
  EXPECT_EQ(p.proxyParams.proxyUser.toString(), "u");
  SecureString pwd = p.proxyParams.proxyPwd;
  // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
  EXPECT_STREQ(pwd.c_str(), "pw");
  EXPECT_EQ(p.language->get2LetterIso639ID(), "DE");
  // A later load without the key leaves the process-wide value.
  QvtLogicParam later;
  later.loadFromASN1(pob("ParamTimestamp.Servername=str:x"));
  EXPECT_EQ(timestampProcessValues().tsDownloadTries, 5);
}

TEST(SettingsReader, DamagedPartsStopTheLoad) {
  // The thread's error text lives while a scope is open.
  TRACE_SCOPE("SettingsReader.DamagedPartsStopTheLoad");
  struct Case {
    const char* name;
    std::string args;
    std::string error;
  };
  // Each case names an OCSP server ahead of the damaged part. The first two also switch the proxy
  // on after it, so a proxy that stays off shows that the load went no further.
  const Case cases[] = {
      {"ldap not DER after ocsp", "ParamOcsp.Servername=str:o ParamLdap=raw:0102 ParamProxy.UseProxy=bool:1",
       "ldap-dir corrupted"},
      {"ldap not a set", "ParamOcsp.Servername=str:o ParamLdap=int:3 ParamProxy.UseProxy=bool:1", "no set"},
      {"lower-case language", "ParamOcsp.Servername=str:o Language=str:de", "Bad Language-Code:de"},
      {"port as text", "ParamOcsp.Servername=str:o ParamLdap.Serverport=str:389", "no int"},
      {"stranger in card interfaces", "ParamOcsp.Servername=str:o CardInterfaces.Other=int:1",
       "unexpected occurrence of attribute Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvtLogicParam p;
    // Text left by an earlier case must not be able to satisfy the search below.
    traceClearError();
    EXPECT_EQ(p.loadFromASN1(pob(c.args)), -1);
    // The expected text is searched for as a part, so the message may say more around it.
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << traceGetError();
    // What was read before the stop stays in the record: a return of -1 does not mean that the
    // object is unchanged.
    EXPECT_EQ(p.ocspParams.serverName, "o");
    EXPECT_FALSE(p.proxyParams.useProxy);
  }
  QvtLogicParam sequence;
  traceClearError();
  // An empty SEQUENCE is well-formed DER, but the outermost element has to be a SET (tag 0x31),
  // hence the same error text as for a section of the wrong type.
  EXPECT_EQ(sequence.loadFromASN1(ByteVec{0x30, 0x00}), -1);
  EXPECT_NE(std::string(traceGetError()).find("no set"), std::string::npos);
  // Here the tag is right, but the length announces five content bytes and none follow.
  EXPECT_EQ(sequence.loadFromASN1(ByteVec{0x31, 0x05}), -1);
}

TEST(SettingsReader, CardInterfacesAndProxyPasswordForms) {
  // Three interfaces; a port of 70000 keeps its low 16 bits.
  std::string path = apiWorkDir() + "/cards.pob";
  std::string ifc = apiWorkDir() + "/ifc.der";
  QvtLogicParam p;
  ASSERT_EQ(p.loadFromASN1(pob("CardInterfaces.CardInterface.Aktiv=bool:1 CardInterfaces.CardInterface.Port=int:70000")),
            0);
  // Both keys go through the same CardInterface, so they fill one entry instead of making two.
  ASSERT_EQ(p.cardInterfaces.size(), 1u);
  EXPECT_TRUE(p.cardInterfaces[0].aktiv);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(p.cardInterfaces[0].port, 4464);

  ByteVec cipher;
  std::string plain = "geheim";
  // Encrypted with the pass phrase from proxyPassPhrase(), so the password comes back below only
  // if the reader decrypts with a matching one.
  ASSERT_TRUE(PBE::encrypt(cipher, proxyPassPhrase(), ByteVec(plain.begin(), plain.end())));
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char two[3];
  for (uchar b : cipher) {
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  QvtLogicParam encrypted;
  // The hex form carries the encrypted password, while the str form in the section test above is
  // taken as plain text.
  ASSERT_EQ(encrypted.loadFromASN1(pob("ParamProxy.ProxyPwd=hex:" + hex)), 0);
  SecureString got = encrypted.proxyParams.proxyPwd;
  EXPECT_STREQ(got.c_str(), "geheim");
  QvtLogicParam integer;
  // A password of the wrong type does not stop the load, unlike a port given as text: the result
  // is 0 and the password stays empty.
  ASSERT_EQ(integer.loadFromASN1(pob("ParamProxy.ProxyPwd=int:5")), 0);
  EXPECT_TRUE(integer.proxyParams.proxyPwd.empty());
}

TEST(PobValues, SignFormatAndLanguage) {
  // The getters take directory and base name apart and find the file written as directory + name +
  // ".pob"; the trailing slash is needed for the plain concatenation below.
  std::string dir = apiWorkDir() + "/pobdir/";
  std::filesystem::create_directories(dir);
  makePob(dir + "Quorvant.pob", "Signing.SignFormat=int:11 Language=str:DE");
  // A start value other than the expected 11 shows that the getter really wrote the result.
  int32_t format = -1;
  std::string language;
  EXPECT_TRUE(QvtPob::getSignFormat(dir, "Quorvant", format));
  EXPECT_EQ(format, 11);
  EXPECT_TRUE(QvtPob::getLanguage(dir, "Quorvant", language));
  EXPECT_EQ(language, "DE");
  EXPECT_FALSE(QvtPob::getSignFormat(dir, "Missing", format));
  makePob(dir + "Text.pob", "Signing.SignFormat=str:1");
  // The key is present but holds text, which counts as not found, with no conversion to a number.
  EXPECT_FALSE(QvtPob::getSignFormat(dir, "Text", format));
}

// The pages without a code after which a page image is searched no further.
TEST(PobValues, MaxPagesWithoutCode) {
  // A directory of its own keeps this Quorvant.pob apart from the one in the test above.
  std::string dir = apiWorkDir() + "/pobpages/";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* pob;
    bool found;
    // Zero is answered like an absent key or one of the wrong type, so a caller gets true only
    // with a usable count.
    int32_t pages;
  } cases[] = {{"MaxPagesWithoutCode=int:40", true, 40},
               {"MaxPagesWithoutCode=int:0", false, 0},
               {"MaxPagesWithoutCode=str:40", false, 0},
               {"Language=str:DE", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pob);
    // The same file is rewritten for every case, so the getter has to read it anew: a remembered
    // 40 from the first case would make the second one answer true.
    makePob(dir + "Quorvant.pob", c.pob);
    int32_t pages = 0;
    EXPECT_EQ(QvtPob::getMaxPagesWithoutCode(dir, "Quorvant", pages), c.found);
    // The output is compared only after a true answer; its content after false is left open.
    if (c.found) {
      EXPECT_EQ(pages, c.pages);
    }
  }
}
