// PK7Parser against openssl cms files: signers, times, certificates,
// signatures, tampering, detached content, enveloped data and the content
// forms of the product's MIME container.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "asn1/ASN1DEREncoder.h"
#include "cms/PK7Creator.h"
#include "cms/PK7Parser.h"
#include "cms/RSADigest.h"
#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "messages/Pk72StrMap.h"
#include "messages/Vxb2StrMap.h"
#include "cms/Pk7Fixtures.h"
#include "core/Base64.h"
#include "core/TraceTestSupport.h"
#include "support/DerWriter.h"

namespace {

ByteVec letter() { return readPk7Fixture("letter.txt"); }

// Returns false both for bytes that are no DER and for a structure the parser refuses, so tests of
// a refusal also look at causeText. The tree is destroyed on return while callers go on to use
// parser and item, so what these keep must not point into it.
bool parseFile(PK7Parser& parser, TestItem& item, const ByteVec& der, const std::string& name,
               AsymDecryptionHdl* asym = nullptr, SrcGetter* src = nullptr) {
  ASN1Object root;
  if (!root.parse(der)) return false;
  return parser.parseByIfc(&root, &item, name, asym, src, nullptr);
}

// Accepts a line at any position. It takes the printer base, so it serves the lines of a PK7Parser
// and of a PK7Creator alike.
bool hasLine(const StatusPrinter& printer, int32_t code) {
  for (int i = 0; i < printer.lineCount(); ++i)
    if (printer.lineAt(i).status == code) return true;
  return false;
}

// Gives the offset of the first match or npos. Callers assert against npos before they write
// through the offset, as der[npos + 5] would lie outside the vector or hit an unrelated octet.
size_t find(const ByteVec& hay, const ByteVec& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

// Decrypts the content key with the private key of the recipient whose
// certificate it holds.
class KeyHolder : public AsymDecryptionHdl {
 public:
  // Loads certificate and private key by the same fixture name, which keeps them a pair. EXPECT is
  // used because ASSERT cannot return from a constructor.
  explicit KeyHolder(const std::string& name) : cert_(pk7Cert(name)) {
    EXPECT_TRUE(key_.parse(readPk7Fixture(name + ".key.der")));
  }
  // ids and keys run in parallel: keys[i] is the content key encrypted for the recipient ids[i].
  // The first pass looks for our own entry, and the second tries our key on each encrypted key
  // when no entry matched.
  bool decrypt(const std::vector<X509Certificate>&, const std::vector<ByteVec>& ids, const std::vector<ByteVec>& keys,
               ByteVec& contentKey, PK7ParserContext&) override {
    ++calls;
    seenRecipients = ids.size();
    for (size_t i = 0; i < ids.size() && i < keys.size(); ++i) {
      ByteVec ias;
      // The IssuerAndSerialNumber of our certificate, as a SEQUENCE.
      ByteVec content;
      // Issuer and serial number go into one buffer, in this order. The comparison below is byte
      // by byte, so the other order would match no entry.
      cert_.getTBSChild(cert_.issuerIndex).getData(content);
      cert_.getTBSChild(cert_.serialNumberIndex).getData(content);
      ASN1DEREncoder::getInstance()->encodeSequence(content, ias);
      // A matching entry decides the result. If decryption fails here, the other keys are not
      // tried, because they were encrypted for someone else.
      if (ias == ids[i]) return rsaDecrypt(key_, keys[i], contentKey);
    }
    // No list entry names us: try our key on each (openssl does the same).
    for (const ByteVec& k : keys)
      if (rsaDecrypt(key_, k, contentKey)) return true;
    return false;
  }
  // Lets a test tell a failure before decryption (0 calls) from one after it (1 call).
  int calls = 0;
  size_t seenRecipients = 0;

 private:
  X509Certificate cert_;
  ASN1Object key_;
};

// Answers with the given bytes and path. It reports success even when both are empty, so
// GivenSource({}, "") stands for a source that was asked and had nothing to give.
class GivenSource : public SrcGetter {
 public:
  GivenSource(ByteVec data, std::string name) : data_(std::move(data)), name_(std::move(name)) {}
  bool getContentSource(ByteVec& data, UniString& name) override {
    data = data_;
    name = UniString(name_.c_str());
    return true;
  }

 private:
  ByteVec data_;
  std::string name_;
};

}  // namespace

// The signers are common names and are compared sorted, so their order in a case has no meaning.
// withTimes is false for a file without signed attributes, where no signing time can be found.
struct SignedCase {
  const char* file;
  std::vector<std::string> signers;
  bool withTimes;
};

TEST(Pk7Parser, ReadsOpensslSignedDataAndVerifiesEverySigner) {
  const SignedCase cases[] = {
      {"sha1.p7m", {"Signer One"}, true},
      {"sha256.p7m", {"Signer One"}, true},
      {"two.p7m", {"Signer One", "Signer Two"}, true},
      {"stream.p7m", {"Signer One"}, true},
      {"noattr.p7m", {"Signer One"}, false},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.file);
    PK7Parser parser;
    TestItem item;
    ASSERT_TRUE(parseFile(parser, item, readPk7Fixture(c.file), std::string("letter.txt.") + "p7m"))
        << parser.errorText();
    // The name given to parseFile ends in ".p7m". The content must come back unchanged and the
    // item's name without that ending.
    EXPECT_EQ(item.dataBytes, letter());
    EXPECT_EQ(item.dataName, "letter.txt");
    EXPECT_TRUE(item.isPk7);
    EXPECT_EQ(item.dataType, kDataTypeOther);
    ASSERT_EQ(item.getCertItemCount(), static_cast<int>(c.signers.size()));
    EXPECT_EQ(parser.certificates().size(), c.signers.size());
    // Cuts the four characters ".p7m" and appends ".times", so "sha1.p7m" leads to "sha1.times".
    // Its lines follow the order of the signers in the file, which is why times[i] is compared
    // with signer i without sorting.
    std::vector<std::string> times = readLines(pk7Fixture(std::string(c.file).substr(0, std::strlen(c.file) - 4) + ".times"));
    // openssl writes the SignerInfos as a DER SET OF, sorted by their bytes, so
    // the signers come in an order that depends on their random serial numbers.
    std::vector<std::string> names;
    for (int i = 0; i < item.getCertItemCount(); ++i) names.push_back(item.getCertItem(i)->certificate.getSubjectLabel("2 5 4 3"));
    std::vector<std::string> expectedNames = c.signers;
    std::sort(names.begin(), names.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames);
    for (int i = 0; i < item.getCertItemCount(); ++i) {
      PK7SignerEntry& e = *item.getCertItem(i);
      if (c.withTimes) {
        // Must be an ASSERT: with fewer lines than signers the access to times[i] below would run
        // past the end.
        ASSERT_LT(static_cast<size_t>(i), times.size());
        EXPECT_EQ(e.signTime, times[i]);
        EXPECT_EQ(e.timeKind, 1);
        EXPECT_FALSE(e.parsedAuthAttr.empty());
        // The attributes are kept with the [0] tag they carry in the file. CMS computes the
        // signature over the same bytes with the SET tag 0x31 in that place, so these bytes cannot
        // be hashed as they stand.
        EXPECT_EQ(e.parsedAuthAttr[0], 0xA0);
        EXPECT_FALSE(e.mustClearAA);
      } else {
        // Without signed attributes the signature covers the content directly, so neither a time
        // nor attribute bytes are left in the entry.
        EXPECT_TRUE(e.signTime.empty());
        EXPECT_TRUE(e.parsedAuthAttr.empty());
        EXPECT_TRUE(e.mustClearAA);
      }
      EXPECT_EQ(e.BoundaryID, 0);
      EXPECT_TRUE(parser.verifySignerInfo(i)) << "signer " << i;
    }
  }
}

TEST(Pk7Parser, TamperedFilesFailWithTheirLine) {
  struct Case {
    const char* file;
    const char* what;
    int32_t code;
  };
  // The line depends on which link breaks. With attributes, a changed content no longer fits the
  // messageDigest, while a changed attribute or signature breaks the signature over the
  // attributes. noattr.p7m has just the one link from signature to content, so both changes end in
  // the same line.
  const Case cases[] = {
      {"sha256.p7m", "content", kPk7LineErrMsgNotAA},
      {"sha256.p7m", "attribute", kPk7LineErrAANotSign},
      {"sha256.p7m", "signature", kPk7LineErrAANotSign},
      {"noattr.p7m", "content", kPk7LineErrMsgNotSign},
      {"noattr.p7m", "signature", kPk7LineErrMsgNotSign},
      {"sha1.p7m", "attribute", kPk7LineErrAANotSign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.what);
    ByteVec der = readPk7Fixture(c.file);
    std::string what = c.what;
    if (what == "content") {
      size_t at = find(der, letter());
      ASSERT_NE(at, std::string::npos);
      der[at + 5] ^= 0x01;
    } else if (what == "attribute") {
      // The signingTime value after its OID (certificates hold times too).
      const ByteVec signingTimeOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
      size_t at = find(der, signingTimeOid);
      ASSERT_NE(at, std::string::npos);
      at += signingTimeOid.size() + 4;  // SET, UTCTime headers
      // UTCTime reads YYMMDDHHMMSSZ, so offset 11 is the last digit of the seconds: 30 becomes 31,
      // and 37 becomes 30. The value always changes and remains a valid time, which leaves the
      // signature as the only thing that fails.
      der[at + 11] = der[at + 11] == '0' ? '1' : '0';  // a digit of the seconds
    } else {
      // The file ends with the signature value of its one signer, so the last octet can change
      // without touching any tag or length.
      der[der.size() - 1] ^= 0x01;
    }
    PK7Parser parser;
    TestItem item;
    // Reading does not check signatures. Each tampered file has to be read without complaint, and
    // the change comes to light in the verification below.
    ASSERT_TRUE(parseFile(parser, item, der, "letter.txt.p7m")) << parser.errorText();
    ASSERT_EQ(item.getCertItemCount(), 1);
    PK7Creator creator;
    // Verification goes through a PK7Creator here, so its lines are looked for in creator and not
    // in parser.
    EXPECT_FALSE(creator.verifySigner(item, *item.getCertItem(0), true));
    EXPECT_TRUE(hasLine(creator, c.code));
  }
}

TEST(Pk7Parser, DetachedSignatureNeedsItsData) {
  ByteVec der = readPk7Fixture("detached.p7s");
  {
    PK7Parser parser;
    TestItem item;
    // With no source at all the file is refused while being read. This differs from the blocks
    // below, where a source answers, reading succeeds and only verification can fail.
    EXPECT_FALSE(parseFile(parser, item, der, "letter.txt.p7s"));
    EXPECT_NE(parser.causeText().find("No Src-Getter."), std::string::npos) << parser.errorText();
  }
  {
    // A source that gives nothing: read, but the signature does not verify.
    PK7Parser parser;
    TestItem item;
    GivenSource none({}, "");
    ASSERT_TRUE(parseFile(parser, item, der, "letter.txt.p7s", nullptr, &none)) << parser.errorText();
    EXPECT_TRUE(parser.hasExternalData());
    // The flag for external data is set although no octet arrived. It tells how the file is built,
    // not whether data was found.
    EXPECT_TRUE(item.dataBytes.empty());
    EXPECT_FALSE(parser.verifySignerInfo(0));
  }
  {
    PK7Parser parser;
    TestItem item;
    // Nothing in the reading compares the supplied bytes with the signature, so a single wrong
    // octet is accepted here and rejected by verifySignerInfo.
    GivenSource wrong(ByteVec{'x'}, "/tmp/other.txt");
    ASSERT_TRUE(parseFile(parser, item, der, "letter.txt.p7s", nullptr, &wrong));
    EXPECT_FALSE(parser.verifySignerInfo(0));
  }
  {
    PK7Parser parser;
    TestItem item;
    GivenSource right(letter(), "/some/dir/letter.txt");
    ASSERT_TRUE(parseFile(parser, item, der, "letter.txt.p7s", nullptr, &right));
    // The item's name is the last part of the path that the source gave, while preSignDataFile
    // keeps the whole path.
    EXPECT_EQ(item.dataName, "letter.txt");
    EXPECT_EQ(item.preSignDataFile, "/some/dir/letter.txt");
    EXPECT_TRUE(parser.verifySignerInfo(0));
  }
}

TEST(Pk7Parser, EnvelopedDataDecryptsThroughTheHandler) {
  struct Case {
    const char* file;
    const char* recipient;
    size_t recipients;
    bool ok;
    const char* error;
  };
  // The last two rows fail for different reasons. rcpt2 holds no key for enc1_rc2.p7m, so the
  // handler returns false. For enc1_aes.p7m the key is the right one, but the content algorithm is
  // refused. The escapes in the texts are UTF-8 umlauts.
  const Case cases[] = {
      {"enc1_rc2.p7m", "rcpt1", 1, true, ""},
      {"enc3_rc2.p7m", "rcpt2", 3, true, ""},
      {"enc3_des3.p7m", "rcpt3", 3, true, ""},
      {"enc1_rc2.p7m", "rcpt2", 1, false, "Asymetrische Entschl\xc3\xbcsselung schlug fehl"},
      {"enc1_aes.p7m", "rcpt1", 1, false,
       "EncryptionAlgorithm 2 16 840 1 101 3 4 1 2 f\xc3\xbcr EncryptedContentInfo nicht unterst\xc3\xbctzt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.recipient);
    KeyHolder holder(c.recipient);
    PK7Parser parser;
    TestItem item;
    bool ok = parseFile(parser, item, readPk7Fixture(c.file), "letter.txt.p7m", &holder);
    EXPECT_EQ(ok, c.ok) << parser.causeText();
    // Expected for the failing rows too: the item is marked as encrypted even if its content could
    // not be decrypted.
    EXPECT_TRUE(item.wasEncrypted);
    if (c.ok) {
      EXPECT_EQ(item.dataBytes, letter());
      EXPECT_EQ(holder.seenRecipients, c.recipients);
      // EnvelopedData names recipients but no signers, so the list of signer entries stays empty.
      EXPECT_EQ(item.getCertItemCount(), 0);
    } else {
      EXPECT_NE(parser.causeText().find(c.error), std::string::npos) << parser.errorText();
    }
  }
  PK7Parser parser;
  TestItem item;
  // No handler is passed, which must lead to a refusal with its own cause and not to a call
  // through a null pointer.
  EXPECT_FALSE(parseFile(parser, item, readPk7Fixture("enc1_rc2.p7m"), "x.p7m"));
  EXPECT_NE(parser.causeText().find("No Decryptor"), std::string::npos);
}

namespace {
// DER helpers for hand-made structures.
ByteVec tlv(uchar tag, const ByteVec& content) { return derTlv(tag, content); }
ByteVec cat(std::initializer_list<ByteVec> parts) { return derCat(parts); }
// Takes the arcs separated by spaces, as the parser's messages print them, and returns the
// complete element with tag 0x06.
ByteVec oid(const std::string& text) {
  ByteVec content;
  encodeObjectIdentifierContent(text, content);
  return tlv(0x06, content);
}
ByteVec bytesOf(const std::string& s) { return ByteVec(s.begin(), s.end()); }
// Expects the bare content bytes and adds the OCTET STRING itself. Passing an element that is
// already encoded would make its header part of the content.
ByteVec dataInfo(const ByteVec& content) {
  return tlv(0x30, cat({oid("1 2 840 113549 1 7 1"), tlv(0xA0, tlv(0x04, content))}));
}
}  // namespace

TEST(Pk7Parser, ContentInfoForms) {
  struct Case {
    const char* name;
    ByteVec der;
    bool ok;
    std::string error;
    ByteVec data;
  };
  ByteVec segmented = tlv(0x30, cat({oid("1 2 840 113549 1 7 1"),
                                      tlv(0xA0, tlv(0x24, cat({tlv(0x04, bytesOf("ab")), tlv(0x04, bytesOf("cde"))})))}));
  // Complete apart from the version: empty digest algorithms, an inner data content and an empty
  // signer set. The INTEGER 2 is therefore what the parser has to object to.
  ByteVec signedV2 = tlv(0x30, cat({oid("1 2 840 113549 1 7 2"),
                                     tlv(0xA0, tlv(0x30, cat({tlv(0x02, {2}), tlv(0x31, {}), dataInfo(bytesOf("x")),
                                                               tlv(0x31, {})})))}));
  // The SEQUENCE holds the type and no second child. The parser has to notice this before it
  // reaches for the content and report a syntax error.
  ByteVec signedNoWrapper = tlv(0x30, oid("1 2 840 113549 1 7 2"));
  const Case cases[] = {
      {"data", dataInfo(bytesOf("hello")), true, "", bytesOf("hello")},
      {"segments", segmented, true, "", bytesOf("abcde")},
      {"unknown type", tlv(0x30, cat({oid("1 2 3 4"), tlv(0xA0, tlv(0x04, bytesOf("x")))})), false,
       "ContentType 1 2 3 4 kann nicht bearbeitet werden.", {}},
      {"signed version 2", signedV2, false, "Version 2 wird nicht unterst\xc3\xbctzt.", {}},
      {"signed without [0]", signedNoWrapper, false, "ASN1 Syntaxfehler", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PK7Parser parser;
    TestItem item;
    EXPECT_EQ(parseFile(parser, item, c.der, "letter.txt.p7m"), c.ok) << parser.errorText();
    if (c.ok) {
      EXPECT_EQ(item.dataBytes, c.data);
      EXPECT_EQ(item.getCertItemCount(), 0);
    } else {
      EXPECT_NE(parser.causeText().find(c.error), std::string::npos) << parser.errorText();
    }
    // This fault has to appear twice, in the cause text checked above and as a status line of its
    // own.
    if (c.error == "ASN1 Syntaxfehler") {
      EXPECT_TRUE(hasLine(parser, kPk7ParserAsn1));
    }
  }
}

TEST(Pk7Parser, DocumentItemsOfTheContent) {
  // Builds a message with an empty text part followed by one base64 attachment. fill decides
  // whether the last delimiter carries the closing two hyphens, which the parser reports as
  // boundaryFill.
  auto mime = [](const std::string& boundary, const std::string& name, const ByteVec& body, bool fill) {
    std::string text = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary +
                       "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + boundary +
                       "\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: "
                       "7bit\r\n\r\n--" +
                       boundary + "\r\nContent-Type: application/x;\r\n\tname=\"" + name +
                       "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" +
                       name + "\"\r\n\r\n";
    ByteVec b = body;
    ByteVec encoded;
    Base64::encodeBASE64In(b, &encoded);
    text += std::string(encoded.begin(), encoded.end()) + "\r\n--" + boundary + (fill ? "--" : "");
    return bytesOf(text);
  };
  // The inner container: its first data element at 1/0/1/0/1.
  ByteVec inner = tlv(0x30, cat({tlv(0x02, {1}),
                                  tlv(0x30, tlv(0x30, cat({tlv(0x02, {0}),
                                                           tlv(0x30, tlv(0x30, cat({tlv(0x02, {0}),
                                                                                    tlv(0x04, bytesOf("PAGE"))})))})))}));
  struct Case {
    const char* name;
    ByteVec content;
    std::string fileName;
    bool ok;
    // An empty value means that the bytes are not compared. The row with the foreign boundary uses
    // this, as its content is the whole MIME text and not the attachment.
    ByteVec data;
    int32_t type;
    std::string dataName;
    int32_t kind;
    bool fill;
    bool isPk7;
  };
  // The boundary string selects the kind: b1 is reported as 1 and b10 as 10. Any text without one
  // of the known strings, such as "--other--", gives 0 and is treated as plain content.
  const std::string b1 = "--HaldrexGmbH_Quorvant_v1.00--", b10 = "--89W724H97HDSIZD835028IUHDJFLDE--";
  // Starts like a known container but has no file name anywhere in the 1200 octets that follow.
  // The boundary commits the parser to the container form, so the reading fails and does not fall
  // back to plain content.
  std::string noName = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b1 + "\"\r\n\r\n" + std::string(1200, 'x');
  // isPk7 is false where the content came out of a known container and true where it was taken as
  // it is. Of a path in the attachment name only the last part may remain, so "../../etc/x.bin"
  // becomes "x.bin". Contents of type kDataTypeImageDic are expected without a name.
  const Case cases[] = {
      {"tif attachment, kind 1, fill", mime(b1, "scan.tif", bytesOf("TIFFDATA"), true), "a.p7m", true,
       bytesOf("TIFFDATA"), kDataTypeImageTif, "scan.tif", 1, true, false},
      {"kind 10, no fill", mime(b10, "doc.bin", bytesOf("0123456789"), false), "a.p7m", true, bytesOf("0123456789"),
       kDataTypeOther, "doc.bin", 10, false, false},
      {"path in the file name", mime(b10, "../../etc/x.bin", bytesOf("z"), false), "a.p7m", true, bytesOf("z"),
       kDataTypeOther, "x.bin", 10, false, false},
      {"inner container", mime(b1, "Quorvant.qvt", inner, false), "a.p7m", true, bytesOf("PAGE"), kDataTypeImageDic,
       "", 1, false, false},
      {"foreign boundary", mime("--other--", "doc.bin", bytesOf("q"), false), "report.doc.p7m", true, {},
       kDataTypeOther, "report.doc", 0, false, true},
      {"no file name", bytesOf(noName), "a.p7m", false, {}, 0, "", 1, false, false},
      {"plain dic", bytesOf("DICDATA"), "page.dic.p7m", true, bytesOf("DICDATA"), kDataTypeImageDic, "", 0, false,
       true},
      {"plain pdf", bytesOf("%PDF"), "doc.pdf", true, bytesOf("%PDF"), kDataTypeOther, "doc.pdf", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PK7Parser parser;
    TestItem item;
    bool ok = parseFile(parser, item, dataInfo(c.content), c.fileName);
    EXPECT_EQ(ok, c.ok) << parser.errorText();
    // A refused file leaves no content to compare, so the data, type, name and kind given in that
    // row play no part.
    if (!c.ok) continue;
    if (!c.data.empty()) {
      EXPECT_EQ(item.dataBytes, c.data);
    }
    EXPECT_EQ(item.dataType, c.type);
    EXPECT_EQ(item.dataName, c.dataName);
    EXPECT_EQ(parser.boundaryKind(), c.kind);
    EXPECT_EQ(parser.boundaryFill(), c.fill);
    EXPECT_EQ(item.isPk7, c.isPk7);
    if (c.type == kDataTypeImageDic) {
      EXPECT_EQ(item.splits, 1);
    }
  }
}

TEST(Pk7Parser, LabelTexts) {
  pk7FixtureDir();
  // Guards the comparisons below. Without a loaded catalog both sides could be empty and would
  // count as equal.
  ASSERT_FALSE(getPk7MsgText(PK7_OK_READFILE_CERTS).empty());
  // A number without a catalog entry is shown as the class name followed by the number: 7 gives
  // "PK7Parser7" and, further down, 3 gives "PK7Creator3". Known numbers such as 1024 give the
  // text from the catalog.
  EXPECT_EQ(pk7ParserLabelText(7).toString(), "PK7Parser7");
  EXPECT_EQ(pk7ParserLabelText(1024).wstr(), getPk7MsgText(PK7_OK_READFILE_CERTS));
  EXPECT_EQ(pk7ParserLabelText(16).wstr(), getPk7MsgText(PK7_ERR_READFILE));
  EXPECT_EQ(pk7CreatorLabelText(3).toString(), "PK7Creator3");
  EXPECT_EQ(pk7CreatorLabelText(34).wstr(), getPk7MsgText(PK7_OK_VERIFILE_SIGNVAL));
}

TEST(Pk7Parser, DecryptedContentStaysOutOfTheTrace) {
  // Has to come before the reading, so that the trace of parsing, decryption and hashing is all
  // captured.
  TraceCapture capture("all");
  KeyHolder holder("rcpt1");
  PK7Parser parser;
  TestItem item;
  ASSERT_TRUE(parseFile(parser, item, readPk7Fixture("enc1_rc2.p7m"), "letter.txt.p7m", &holder));
  PK7Creator creator;
  ByteVec digest;
  PK7SignerEntry entry;
  // Hashing handles the decrypted content a second time, in another class, so its trace is covered
  // by the same search.
  ASSERT_TRUE(creator.generateHash(item, entry, digest, false, OI_SHA1));
  std::string text = capture.text();
  // An empty capture would satisfy every search below, so it must first be shown that something
  // was traced.
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("Dies ist ein Brief"), std::string::npos);
  // A dump would show the content as hex digits and not as text. The beginning of the letter is
  // therefore also looked for in that form, with and without spaces and in two lengths.
  for (const char* hex : {"44 69 65 73 20 69 73 74", "4469657320697374", "44 69 65 73", "44696573"})
    EXPECT_EQ(text.find(hex), std::string::npos) << hex;
}

namespace {
// Shared copies of certificates, as the reader hands them to a store.
std::vector<SharedCertificate> shared(const std::vector<X509Certificate>& certs) {
  std::vector<SharedCertificate> out;
  for (const X509Certificate& c : certs) out.push_back(std::make_shared<X509Certificate>(c));
  return out;
}

// Counts what the reader hands to the store.
class CountingStore : public PK7CertStoreIfc {
 public:
  // Counts of the calls made, nothing more. The certificates themselves are dropped, so the
  // look-up below finds only what the caller passes in extra.
  int certs = 0, attributeCerts = 0;
  bool getCertsForIssuerAndSerial(const ASN1Object& ias, const std::vector<SharedCertificate>& extra,
                                  std::vector<SharedCertificate>& out) override {
    out = allByIssuerAndSerial(extra, ias);
    return !out.empty();
  }
  void addCertToCache(const X509Certificate&) override { ++certs; }
  void addAttributeCertificate(const X509AttributeCertificate&) override { ++attributeCerts; }
  bool addCrl(const ASN1Object&) override { return true; }
  bool getIssuer(const X509Certificate&, X509Certificate&) override { return false; }
};
}  // namespace

TEST(Pk7Parser, CertificateSetWithAnAttributeCertificate) {
  X509Certificate root = pk7Cert("root"), signer = pk7Cert("signer1");
  ByteVec rootName, issuerName, serial;
  root.getTBSChild(root.subjectIndex).getData(rootName);
  signer.getTBSChild(signer.issuerIndex).getData(issuerName);
  signer.getTBSChild(signer.serialNumberIndex).getData(serial);
  ByteVec sha256Rsa = tlv(0x30, cat({oid("1 2 840 113549 1 1 11"), ByteVec{0x05, 0x00}}));
  // Both times are GeneralizedTime (tag 0x18) with a four-digit year, the form that attribute
  // certificates use for their validity.
  ByteVec validity = tlv(0x30, cat({tlv(0x18, bytesOf("20240101000000Z")), tlv(0x18, bytesOf("20341231235959Z"))}));
  ByteVec attribute = tlv(0x30, cat({oid("1 3 36 8 3 15"), tlv(0x31, tlv(0x13, bytesOf("xy")))}));
  // Order matters, as these fields have no names in DER: version, holder, issuer, signature
  // algorithm, serial number, validity, attributes. The holder is named by the issuer and serial
  // number of signer1, and the names sit in [4], the directoryName form.
  ByteVec body = tlv(0x30, cat({tlv(0x02, {1}), tlv(0xA0, tlv(0x30, cat({tlv(0x30, tlv(0xA4, issuerName)), serial}))),
                                tlv(0x30, tlv(0xA4, rootName)), sha256Rsa, tlv(0x02, {0x12, 0x67}), validity,
                                tlv(0x30, attribute)}));
  // Tag [1] in place of SEQUENCE is what sets an attribute certificate apart from an ordinary one
  // in the certificate set. The two signature octets are made up, which is enough because the test
  // only asks that the certificate reaches the store.
  ByteVec ac = tlv(0xA1, cat({body, sha256Rsa, tlv(0x03, {0x00, 0xAA, 0xBB})}));
  ASN1Object acNode;
  ASSERT_TRUE(acNode.parse(ac));
  ASN1Object root7;
  ASSERT_TRUE(root7.parse(readPk7Fixture("sha256.p7m")));
  // From the root, child 1 is the [0] wrapper, its child 0 the SignedData, and child 3 of that the
  // certificates, after version, digest algorithms and content. The assertion on 0xA0 confirms
  // that the element is there.
  ASN1Object& certs = *(*(*root7[1u])[0u])[3u];
  ASSERT_EQ(certs.identifier.front(), 0xA0);
  // The node is added to the tree and not to the bytes, so no enclosing length has to be adjusted
  // by hand.
  ASSERT_TRUE(certs.addObject(acNode));
  CountingStore store;
  PK7CertStoreIfc* before = pk7CertStore();
  setPk7CertStore(&store);
  PK7Parser parser;
  TestItem item;
  bool ok = parser.parseByIfc(&root7, &item, "letter.txt.p7m", nullptr, nullptr, nullptr);
  // The store pointer is shared by the whole process and store is a local object. It has to be put
  // back before the assertion below, because a failing ASSERT leaves the function at once and
  // later tests would use a destroyed store.
  setPk7CertStore(before);
  ASSERT_TRUE(ok) << parser.causeText();
  // The attribute certificate went to the store but is not listed among the certificates.
  EXPECT_EQ(parser.certificates().size(), 1u);
  EXPECT_EQ(store.certs, 1);
  EXPECT_EQ(store.attributeCerts, 1);
  EXPECT_TRUE(hasLine(parser, kPk7ParserCertCount));
  // The certificate set is not covered by the signature, so the added element must not disturb the
  // verification.
  EXPECT_TRUE(parser.verifySignerInfo(0));
}

TEST(Pk7Parser, SignedAndEnvelopedData) {
  // Our EnvelopedData turned into SignedAndEnvelopedData: version 1, the
  // same recipients and content, then digest algorithms, certificates and
  // one signer info.
  PK7Creator creator;
  ASN1Object enveloped;
  ASSERT_TRUE(creator.createEnvelopedData(letter(), {pk7Cert("rcpt1")}, enveloped));
  // Child 1 of the ContentInfo is the [0] wrapper and its child 0 the EnvelopedData. In there,
  // child 0 is the version, child 1 the recipients and child 2 the encrypted content, which are
  // reused below as encoded elements.
  const ASN1Object& ed = *enveloped.children[1]->children[0];
  ByteVec recipients, encryptedContent;
  ed.children[1]->getData(recipients);
  ed.children[2]->getData(encryptedContent);
  X509Certificate signer = pk7Cert("signer1");
  ByteVec issuer, serial, signerDer;
  signer.getTBSChild(signer.issuerIndex).getData(issuer);
  signer.getTBSChild(signer.serialNumberIndex).getData(serial);
  signer.certificateTree.node().getData(signerDer);
  ByteVec sha1 = tlv(0x30, cat({oid("1 3 14 3 2 26"), ByteVec{0x05, 0x00}}));
  ByteVec rsa = tlv(0x30, cat({oid("1 2 840 113549 1 1 1"), ByteVec{0x05, 0x00}}));
  // The signature is sixteen filler octets. That will do, because this test checks how the signer
  // is read and looked up and does not verify it.
  ByteVec signerInfo = tlv(0x30, cat({tlv(0x02, {1}), tlv(0x30, cat({issuer, serial})), sha1, rsa,
                                      tlv(0x04, ByteVec(16, 0x42))}));
  for (bool withCertificates : {true, false}) {
    SCOPED_TRACE(withCertificates);
    // An empty vector adds nothing to the body, so without certificates the [0] element is absent
    // altogether and not present with length zero.
    ByteVec body = cat({tlv(0x02, {1}), recipients, tlv(0x31, sha1), encryptedContent,
                        withCertificates ? tlv(0xA0, signerDer) : ByteVec{}, tlv(0x31, signerInfo)});
    ByteVec der = tlv(0x30, cat({oid("1 2 840 113549 1 7 4"), tlv(0xA0, tlv(0x30, body))}));
    KeyHolder holder("rcpt1");
    // A store that knows only the file's certificates (the process-wide
    // store keeps every certificate it has seen).
    CountingStore store;
    PK7CertStoreIfc* before = pk7CertStore();
    setPk7CertStore(&store);
    PK7Parser parser;
    TestItem item;
    bool ok = parseFile(parser, item, der, "letter.txt.p7m", &holder);
    setPk7CertStore(before);
    EXPECT_EQ(ok, withCertificates) << parser.causeText();
    // Holds in both rounds: the signer entry is in the item even when its certificate was not
    // found and the reading failed.
    ASSERT_EQ(item.getCertItemCount(), 1);
    if (withCertificates) {
      EXPECT_EQ(item.dataBytes, letter());
      EXPECT_EQ(item.getCertItem(0)->certificate.getSubjectLabel("2 5 4 3"), "Signer One");
      EXPECT_TRUE(item.wasEncrypted);
      EXPECT_EQ(holder.calls, 1);
    } else {
      // The signer fails before anything is decrypted.
      EXPECT_NE(parser.causeText().find("Kein Zertifikat f\xc3\xbcr Signierer vorhanden."), std::string::npos);
      EXPECT_TRUE(hasLine(parser, kPk7ParserCertNotFound));
      EXPECT_EQ(holder.calls, 0);
    }
  }
}

// Signed attributes that cannot be taken name their fault, in English and,
// by its catalog text, in German.
TEST(Pk7Parser, SignedAttributesAreWhatTheSignatureCovers) {
  // verifies is the result of the signature check, fault the English name of what is wrong with
  // the attributes. Both fault texts are empty where the attributes are well formed, even if
  // verification fails.
  struct Case {
    const char* file;
    bool verifies;
    const char* fault;
    const char* german;
  };
  // wrongdigest.p7m shows the difference between the two results: its attributes are complete, so
  // no fault is named, yet the digest in them does not match the content. A fault is named when an
  // attribute is missing, repeated, malformed or contradicts the content.
  const Case cases[] = {
      {"good_time.p7m", true, "", ""},
      // signingTime is optional: the signature still covers the attributes.
      {"good_notime.p7m", true, "", ""},
      // contentType is required beside messageDigest (openssl: "attribute error").
      {"good_nocontenttype.p7m", false, "contentType missing", "contentType fehlt"},
      {"wrongdigest.p7m", false, "", ""},
      {"nodigest.p7m", false, "messageDigest missing", "messageDigest fehlt"},
      {"twodigests.p7m", false, "messageDigest repeated", "messageDigest mehrfach vorhanden"},
      {"wrongtype.p7m", false, "contentType differs from the content", "contentType passt nicht zum Inhalt"},
      // Attributes beside a signature over the bare content.
      {"bare.p7m", false, "", ""},
      // Attributes without their parts fail, never throw.
      {"digestnovalue.p7m", false, "messageDigest malformed", "messageDigest fehlerhaft"},
      {"typeonly.p7m", false, "signingTime malformed", "signingTime fehlerhaft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PK7Parser parser;
    TestItem item;
    ASSERT_TRUE(parseFile(parser, item, readPk7Resigned(c.file), "letter.txt.p7m")) << parser.errorText();
    ASSERT_EQ(item.getCertItemCount(), 1);
    EXPECT_EQ(item.dataBytes, letter());
    const PK7SignerEntry& signer = *item.getCertItem(0);
    EXPECT_FALSE(signer.parsedAuthAttr.empty());
    EXPECT_EQ(parser.verifySignerInfo(0), c.verifies);
    EXPECT_EQ(signer.signedAttributesFault, c.fault);
    // The fault is stored as a catalog entry together with an attribute name, and so can be put
    // into words in another language afterwards: "messageDigest" gives "messageDigest fehlt". The
    // switch affects the whole process, so the checks up to the switch back are EXPECTs, which
    // cannot leave early.
    initMsgMaps(kCatalogGerman);
    EXPECT_EQ(*c.german == 0 ? std::string() : catalogTextOr(getVxbMsgText(signer.signedAttributesFaultText), "",
                                                              signer.signedAttributesFaultAttribute),
              c.german);
    initMsgMaps(kCatalogEnglish);
  }
}

TEST(Pk7Parser, EmptyContentIsNotDetached) {
  ByteVec der = readPk7Resigned("emptycontent.p7m");
  for (bool withSource : {false, true}) {
    SCOPED_TRACE(withSource);
    PK7Parser parser;
    TestItem item;
    GivenSource other(letter(), "/some/dir/letter.txt");
    ASSERT_TRUE(parseFile(parser, item, der, "letter.txt.p7m", nullptr, withSource ? &other : nullptr))
        << parser.errorText();
    // A content element of length zero is still a content. The source holds the letter, which
    // would make the signature fail if it were taken, so it must be left aside in the second
    // round.
    EXPECT_FALSE(parser.hasExternalData());
    EXPECT_TRUE(item.dataBytes.empty());
    // Signed over its own empty content, not over what a source would give.
    EXPECT_TRUE(parser.verifySignerInfo(0));
  }
  PK7Parser parser;
  TestItem item;
  GivenSource right(letter(), "/some/dir/letter.txt");
  ASSERT_TRUE(parseFile(parser, item, readPk7Fixture("detached.p7s"), "letter.txt.p7s", nullptr, &right));
  // The counterpart: a file without a content element does set the flag, so the expectation above
  // is not met by a flag that stays false.
  EXPECT_TRUE(parser.hasExternalData());
}

namespace {
// A store that holds given certificates beside those of the file.
class HoldingStore : public CountingStore {
 public:
  std::vector<X509Certificate> held;
  bool getCertsForIssuerAndSerial(const ASN1Object& ias, const std::vector<SharedCertificate>& extra,
                                  std::vector<SharedCertificate>& out) override {
    out = allByIssuerAndSerial(extra, ias);
    // The file's own certificates come first and the held ones behind them. The vector from
    // shared() is a temporary, but the pointers share ownership, so the certificates live on in
    // out.
    for (const SharedCertificate& c : allByIssuerAndSerial(shared(held), ias)) out.push_back(c);
    return !out.empty();
  }
};
}  // namespace

TEST(Pk7Parser, SignerCertificateIsTheCandidateWhoseKeyVerifies) {
  X509Certificate genuine = pk7Cert("signer1");
  X509Certificate forged;
  // Has the same issuer and serial number as signer1, so the look-up finds both and these two
  // fields cannot decide between them.
  ASSERT_TRUE(forged.init(readPk7Resigned("forged.der"), false));
  ByteVec genuineDer, forgedDer;
  // The complete encoding serves as identity, because a comparison by name or serial number could
  // not tell the two certificates apart.
  genuine.certificateTree.node().getData(genuineDer);
  forged.certificateTree.node().getData(forgedDer);
  struct Case {
    const char* file;
    std::vector<X509Certificate> held;
    const ByteVec* signer;
  };
  const Case cases[] = {
      // A forged copy in the store never shadows the file's own certificate.
      {"good_time.p7m", {forged}, &genuineDer},
      // Nor does the genuine one replace the file's own forged certificate.
      {"forged.p7m", {genuine}, &forgedDer},
      // Of the file's own two, the one whose key verifies.
      {"forged_first.p7m", {}, &genuineDer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HoldingStore store;
    store.held = c.held;
    PK7CertStoreIfc* before = pk7CertStore();
    setPk7CertStore(&store);
    PK7Parser parser;
    TestItem item;
    bool ok = parseFile(parser, item, readPk7Resigned(c.file), "letter.txt.p7m");
    setPk7CertStore(before);
    ASSERT_TRUE(ok) << parser.causeText();
    // Two candidates prove that a choice had to be made. With one alone, the checks below would
    // pass without any selection by key.
    EXPECT_EQ(item.getCertItem(0)->certificateCandidates.size(), 2u);
    EXPECT_TRUE(parser.verifySignerInfo(0));
    ByteVec used;
    item.getCertItem(0)->certificate.certificateTree.node().getData(used);
    EXPECT_EQ(used, *c.signer);
  }
}

TEST(Pk7Parser, DecryptedContentThatIsNoDerStaysOutOfErrorsAndTrace) {
  // Our EnvelopedData of a secret that is no DER (a length of five octets),
  // its content type changed to signedData (not protected): the decrypted
  // bytes are then read as DER and fail.
  const std::string secret = std::string("\x30\x85", 2) + "Geheimer Inhalt 0815";
  PK7Creator creator;
  ASN1Object enveloped;
  ASSERT_TRUE(creator.createEnvelopedData(bytesOf(secret), {pk7Cert("rcpt1")}, enveloped));
  ByteVec der;
  ASSERT_TRUE(enveloped.getData(der));
  const ByteVec dataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  // The outer type is envelopedData, which ends in 03 and does not match, so the first hit is the
  // type inside the encrypted content. Changing its last octet from 01 to 02 keeps all lengths as
  // they are.
  size_t at = find(der, dataOid);
  ASSERT_NE(at, std::string::npos);
  der[at + dataOid.size() - 1] = 0x02;
  TraceCapture capture("all");
  KeyHolder holder("rcpt1");
  PK7Parser parser;
  TestItem item;
  EXPECT_FALSE(parseFile(parser, item, der, "letter.txt.p7m", &holder));
  // Shows that the content was really decrypted, and that the failure came from reading the
  // result.
  EXPECT_EQ(holder.calls, 1);
  std::string text = capture.text() + parser.errorText() + parser.causeText();
  // The message about the failed parse has to be there with its withheld form. Without this check,
  // the searches below would also pass if no message had been written.
  EXPECT_NE(text.find("octets, not shown"), std::string::npos);
  EXPECT_EQ(text.find("Geheimer"), std::string::npos);
  for (const char* hex : {"47 65 68 65 69 6D", "476568656", "30 85 47", "308547"})
    EXPECT_EQ(text.find(hex), std::string::npos) << hex;
}

namespace {
// A store that notes how many of the file's certificates each signer's
// look-up was handed.
class HandedCountStore final : public PK7CertStoreIfc {
 public:
  // One entry for each look-up, in the order of the calls, whether by issuer and serial number or
  // by key identifier.
  std::vector<size_t> handed;
  bool getCertsForIssuerAndSerial(const ASN1Object& ias, const std::vector<SharedCertificate>& extra,
                                  std::vector<SharedCertificate>& out) override {
    handed.push_back(extra.size());
    out = allByIssuerAndSerial(extra, ias);
    return !out.empty();
  }
  bool getCertsForKeyIdentifier(const ByteVec& keyIdentifier, const std::vector<SharedCertificate>& extra,
                                std::vector<SharedCertificate>& out) override {
    handed.push_back(extra.size());
    out = allByKeyIdentifier(extra, keyIdentifier);
    return !out.empty();
  }
  void addCertToCache(const X509Certificate&) override {}
  void addAttributeCertificate(const X509AttributeCertificate&) override {}
  bool addCrl(const ASN1Object&) override { return true; }
  bool getIssuer(const X509Certificate&, X509Certificate&) override { return false; }
};
}  // namespace

// Each signer is looked up among the file's certificates of its serial (or
// key identifier) only, not among all of them, and still finds its own.
TEST(Pk7Parser, SignerLookUpIsHandedOnlyTheCertificatesThatCanMatch) {
  // With -keyid openssl names the signers by key identifier instead of issuer and serial number,
  // so the two files take the two different look-up functions of the store.
  std::string byKeyId = pk7WorkDir() + "/two_keyid_root.p7m";
  std::string byIssuer = pk7WorkDir() + "/two_root.p7m";
  for (const auto& [file, option] : {std::pair{byIssuer, ""}, {byKeyId, "-keyid"}})
    ASSERT_EQ(run("cd '" + pk7FixtureDir() + "' && openssl cms -sign -nodetach -binary -outform DER -md sha256 " +
                  option + " -in letter.txt -signer signer1.pem -inkey signer1.key -signer signer2.pem -inkey " +
                  "signer2.key -certfile root.pem -out '" + file + "'"),
              0);
  for (const std::string& file : {byIssuer, byKeyId}) {
    SCOPED_TRACE(file);
    HandedCountStore store;
    PK7CertStoreIfc* before = pk7CertStore();
    setPk7CertStore(&store);
    PK7Parser parser;
    TestItem item;
    bool ok = parseFile(parser, item, readBytes(file), "letter.txt.p7m");
    setPk7CertStore(before);
    ASSERT_TRUE(ok) << parser.causeText();
    // Two signer certificates and the root, which -certfile added and which belongs to no signer.
    EXPECT_EQ(parser.certificates().size(), 3u);
    // Two look-ups, each given one certificate out of three. Passing on the whole list would show
    // up as {3, 3}.
    EXPECT_EQ(store.handed, (std::vector<size_t>{1, 1}));
    ASSERT_EQ(item.getCertItemCount(), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(parser.verifySignerInfo(i));
      names.push_back(item.getCertItem(i)->certificate.getSubjectLabel("2 5 4 3"));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Signer One", "Signer Two"}));
  }
}

// The index names, in list order, the positions whose serial may be the
// one asked for (leading zero octets aside; a serial that is no INTEGER
// asks every position) and those of a key identifier.
TEST(CertificateListIndex, PositionsBySerialAndKeyIdentifier) {
  X509Certificate one = pk7Cert("signer1"), two = pk7Cert("signer2"), root = pk7Cert("root");
  // signer1 stands at 0 and 3, so one serial number has two positions. Position 2 is a certificate
  // without content, which must neither stop the build nor move the positions behind it.
  std::vector<X509Certificate> list = {one, two, X509Certificate(), one, root};
  CertificateListIndex index;
  index.build(list);
  EXPECT_EQ(index.size(), 5u);
  auto serialOf = [](const X509Certificate& c) { return c.getTBSChild(c.serialNumberIndex); };
  std::vector<size_t> found;
  index.bySerial(serialOf(one), found);
  EXPECT_EQ(found, (std::vector<size_t>{0, 3}));
  // found still holds {0, 3} here. The result must be {4} alone, so a look-up replaces the earlier
  // content and does not append to it.
  index.bySerial(serialOf(root), found);
  EXPECT_EQ(found, (std::vector<size_t>{4}));
  // The same value with a leading zero octet.
  ASN1Object padded;
  ByteVec content = serialOf(two).content.toVector();
  content.insert(content.begin(), 0x00);
  // A single length octet is enough, since a serial number is far shorter than 128 octets.
  ByteVec der{0x02, static_cast<uchar>(content.size())};
  der.insert(der.end(), content.begin(), content.end());
  ASSERT_TRUE(padded.parse(der));
  index.bySerial(padded, found);
  EXPECT_EQ(found, (std::vector<size_t>{1}));
  ASN1Object unknown;
  ASSERT_TRUE(unknown.parse(ByteVec{0x02, 0x01, 0x7F}));
  index.bySerial(unknown, found);
  EXPECT_TRUE(found.empty());
  ASN1Object notInteger;
  ASSERT_TRUE(notInteger.parse(ByteVec{0x04, 0x01, 0x01}));
  index.bySerial(notInteger, found);
  // Includes the empty certificate at position 2. When the serial number cannot be compared, the
  // index leaves nothing out and the decision to the caller.
  EXPECT_EQ(found, (std::vector<size_t>{0, 1, 2, 3, 4}));
  index.byKeyIdentifier(subjectKeyIdentifierOf(two), found);
  // An empty identifier would make the look-up meaningless, so it is made certain that signer2
  // really has one.
  EXPECT_FALSE(subjectKeyIdentifierOf(two).empty());
  EXPECT_EQ(found, (std::vector<size_t>{1}));
  index.byKeyIdentifier(ByteVec{1, 2, 3}, found);
  EXPECT_TRUE(found.empty());
}
