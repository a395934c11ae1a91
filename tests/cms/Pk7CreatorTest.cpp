// PK7Creator: SignedData and EnvelopedData checked by openssl cms, the
// written layout, the MIME container byte for byte and signed by openssl,
// and the digests of a signature.
#include <algorithm>

#include <gtest/gtest.h>

#include "asn1/ASN1DEREncoder.h"
#include "cms/PK7Creator.h"
#include "cms/PK7Parser.h"
#include "cms/Pk7Fixtures.h"
#include "cms/RSADigest.h"
#include "core/Base64.h"
#include "core/Trace.h"

namespace {

// The SHA-256 object identifier with its arcs separated by blanks, the form that
// ObjectIdentifier::set, generateHash and HashDigest::init are given here.
const std::string kSha256 = "2 16 840 1 101 3 4 2 1";

ByteVec letter() { return readPk7Fixture("letter.txt"); }

// Turns a node into its encoded bytes, so that two trees are compared byte for byte and a tree can
// be written to a file for openssl.
ByteVec der(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

// Returns the text listing of openssl for a DER file and leaves it beside the input as path +
// ".txt". The exit status is dropped: after a failed run the expected names are missing from the
// listing, and the caller's searches fail. The path stands in single quotes in the command, so it
// must not contain one itself.
std::string asn1parse(const std::string& path) {
  std::string listing = path + ".txt";
  (void)std::system(("openssl asn1parse -inform DER -in '" + path + "' > '" + listing + "' 2>/dev/null").c_str());
  ByteVec text = readBytes(listing);
  return std::string(text.begin(), text.end());
}

// Shared copies of certificates, as the reader hands them to a store.
std::vector<SharedCertificate> shared(const std::vector<X509Certificate>& certs) {
  // Each certificate is copied into its own shared object, so the result does not depend on the
  // lifetime of the vector passed in.
  std::vector<SharedCertificate> out;
  for (const X509Certificate& c : certs) out.push_back(std::make_shared<X509Certificate>(c));
  return out;
}

// A store that knows the certificates it was given.
class TestStore : public PK7CertStoreIfc {
 public:
  std::vector<X509Certificate> certs;
  bool getCertsForIssuerAndSerial(const ASN1Object& ias, const std::vector<SharedCertificate>& extra,
                                  std::vector<SharedCertificate>& out) override {
    // Matches from the certificates passed along come first, then those of the store itself.
    // Earlier content of out is replaced, and a certificate present in both lists appears twice.
    out = allByIssuerAndSerial(extra, ias);
    for (const SharedCertificate& c : allByIssuerAndSerial(shared(certs), ias)) out.push_back(c);
    return !out.empty();
  }
  // The store takes in nothing from outside: what it knows stays exactly the list the test filled,
  // so the certificates found do not depend on what was read before.
  void addCertToCache(const X509Certificate&) override {}
  void addAttributeCertificate(const X509AttributeCertificate&) override {}
  bool addCrl(const ASN1Object&) override { return true; }
  bool getIssuer(const X509Certificate& cert, X509Certificate& issuer) override {
    // The issuer is found by name alone: the encoded issuer name must equal the encoded subject
    // name of a listed certificate, and the first match wins. No key or signature is looked at. A
    // self-signed certificate in the list is found as its own issuer, so a caller walking up a
    // chain has to stop there itself.
    ByteVec wanted = der(cert.getTBSChild(cert.issuerIndex));
    for (const X509Certificate& c : certs)
      if (der(c.getTBSChild(c.subjectIndex)) == wanted) {
        issuer = c;
        return true;
      }
    return false;
  }
};

// Installs a store for one test and puts the process-wide one back.
struct StoreGuard {
  // The old pointer is taken in the initialiser, before the body replaces it. The guard does not
  // own the store, so the store must be declared before the guard and thus outlive it.
  explicit StoreGuard(PK7CertStoreIfc* store) : before(pk7CertStore()) { setPk7CertStore(store); }
  // Runs also when an ASSERT leaves the test early, so later tests do not meet a pointer to a
  // destroyed store.
  ~StoreGuard() { setPk7CertStore(before); }
  PK7CertStoreIfc* before;
};

// A signer entry signed now by openssl over the digest our code computes.
void signEntry(TestItem& item, PK7SignerEntry& entry, const std::string& key, const std::string& dir) {
  // The function returns void because the ASSERT macros need that. A failed ASSERT leaves only
  // this helper; the caller goes on with an entry that has no new signature.
  PK7Creator creator;
  ByteVec digest;
  // generateHash also stores the attributes it built in the entry. The signature holds for exactly
  // those, so times and digest algorithm have to be set before this call and left alone
  // afterwards.
  ASSERT_TRUE(creator.generateHash(item, entry, digest, true, kSha256));
  writeBytes(dir + "/digest.bin", digest);
  // pkeyutl signs the input as a finished digest and does not hash it again; digest:sha256 tells
  // it which algorithm to name inside the RSA padding.
  ASSERT_EQ(run("openssl pkeyutl -sign -inkey '" + pk7Fixture(key + ".key") + "' -pkeyopt digest:sha256 -in '" +
                dir + "/digest.bin' -out '" + dir + "/sig.bin'"),
            0);
  entry.signature = readBytes(dir + "/sig.bin");
}

// Names the algorithm in the entry. It has to agree with the kSha256 that signEntry hashes with,
// otherwise a verifier would compute a different digest.
void setSha256(PK7SignerEntry& entry) {
  ObjectIdentifier oid;
  oid.set(kSha256, u"sha256");
  entry.digestAlgorithm.set(oid, {"NULL"});
}

// True only if openssl accepts the signature and also hands back exactly the letter. The old
// output is removed first, so a leftover from an earlier case cannot pass for a result. The extra
// options go last; the detached case uses them to name the content.
bool opensslVerifies(const std::string& file, const std::string& dir, const std::string& extra = "") {
  std::string out = dir + "/verified.out";
  std::remove(out.c_str());
  int rc = run("openssl cms -verify -inform DER -binary -CAfile '" + pk7Fixture("root.pem") + "' -in '" + file +
               "' -out '" + out + "' " + extra);
  return rc == 0 && readBytes(out) == letter();
}

}  // namespace

TEST(Pk7Creator, RewritesParsedSignedDataThatOpensslVerifies) {
  std::string dir = pk7WorkDir();
  for (const char* file : {"sha256.p7m", "sha1.p7m", "two.p7m", "noattr.p7m", "stream.p7m"}) {
    SCOPED_TRACE(file);
    PK7Parser parser;
    TestItem item;
    ASN1Object root;
    ASSERT_TRUE(root.parse(readPk7Fixture(file)));
    ASSERT_TRUE(parser.parseByIfc(&root, &item, "letter.txt.p7m", nullptr, nullptr, nullptr));
    PK7Creator creator;
    ASN1Object target;
    // Nothing is signed anew here. The signature read from the file is written again, so it
    // verifies only if content and signed attributes come out with the same bytes that were
    // signed.
    ASSERT_TRUE(creator.createSignedData(item, target, true, true, false, -1));
    std::string path = dir + "/rewritten.p7m";
    writeBytes(path, der(target));
    EXPECT_TRUE(opensslVerifies(path, dir));
    std::string listing = asn1parse(path);
    // The algorithms actually used are named.
    bool sha1 = std::string(file) == "sha1.p7m";
    EXPECT_NE(listing.find(sha1 ? ":sha1" : ":sha256"), std::string::npos);
    EXPECT_NE(listing.find(sha1 ? "sha1WithRSAEncryption" : "sha256WithRSAEncryption"), std::string::npos);
  }
}

TEST(Pk7Creator, NewSignatureOverBuiltAttributesVerifiesWithOpenssl) {
  std::string dir = pk7WorkDir();
  struct Case {
    const char* name;
    // When set, this wins over signTime, as the cases with the unusable sign time "x" show. Its
    // length chooses the tag, while signTime does not work that way: 20261227101500Z gives a
    // UTCTime as signTime but a GeneralizedTime as parsedCertTime.
    std::string parsedCertTime;
    std::string signTime;
    const char* timeTag;
    bool withContent;
    bool takesContent = false;  // the item's bytes move into the tree
  };
  const Case cases[] = {
      {"UTCTime from the sign time", "", "20261227101500Z", ":UTCTIME", true},
      {"the item's bytes taken over", "", "20261227101500Z", ":UTCTIME", true, true},
      {"detached, nothing to take over", "", "20261227101500Z", ":UTCTIME", false, true},
      {"parsed 13 characters: UTCTime", "261227101500Z", "x", ":UTCTIME", true},
      {"parsed 15 characters: GeneralizedTime", "20261227101500Z", "x", ":GENERALIZEDTIME", true},
      {"detached", "", "20261227101500Z", ":UTCTIME", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestItem item;
    item.isPk7 = true;
    item.dataBytes = letter();
    // The entry is a reference into the item, so everything set through it, the signature
    // included, is seen by createSignedData(item, ...).
    PK7SignerEntry& entry = item.makeCertItem();
    entry.certificate = pk7Cert("signer1");
    entry.signTime = c.signTime;
    entry.parsedCertTime = c.parsedCertTime;
    setSha256(entry);
    signEntry(item, entry, "signer1", dir);
    // Copied after signing, so the copy carries the same signature, and before createSignedData,
    // which may empty the item's bytes.
    TestItem copy = item;
    PK7Creator creator;
    creator.setTakesItemContent(c.takesContent);
    ASN1Object target;
    ASSERT_TRUE(creator.createSignedData(item, target, c.withContent, true, false, -1));
    // The bytes move only when taking over is switched on and the content is written. In the
    // detached case with the switch on, the item keeps its bytes and there is no content node.
    EXPECT_EQ(item.dataBytes.empty(), c.takesContent && c.withContent);
    EXPECT_EQ(creator.itemContentNode() != nullptr, c.takesContent && c.withContent);
    if (c.takesContent) {
      // The same signed data as from a copy of the bytes.
      PK7Creator copying;
      ASN1Object expected;
      ASSERT_TRUE(copying.createSignedData(copy, expected, c.withContent, true, false, -1));
      EXPECT_EQ(der(target), der(expected));
      if (creator.itemContentNode() != nullptr) {
        EXPECT_TRUE(creator.itemContentNode()->content == letter());
      }
    }
    std::string path = dir + "/new.p7m";
    writeBytes(path, der(target));
    // Detached data hold no content, so openssl has to be given the letter separately.
    EXPECT_TRUE(opensslVerifies(path, dir, c.withContent ? "" : "-content '" + pk7Fixture("letter.txt") + "'"));
    std::string listing = asn1parse(path);
    // The search starts at the signing time because the certificates, listed earlier, contain
    // times of their own. The nearer of the two tags is the one of this attribute; a tag that is
    // not found gives npos, the largest value, and so counts as farther away.
    size_t at = listing.find(":signingTime");
    ASSERT_NE(at, std::string::npos);
    size_t utc = listing.find("prim: UTCTIME", at), generalized = listing.find("prim: GENERALIZEDTIME", at);
    EXPECT_EQ(utc < generalized ? ":UTCTIME" : ":GENERALIZEDTIME", std::string(c.timeTag));
    // The layout: signedData, version 1, data, certificates, attributes in
    // the writer's order.
    for (const char* piece : {":pkcs7-signedData", ":pkcs7-data", ":contentType", ":signingTime", ":messageDigest",
                              ":sha256WithRSAEncryption", "cont [ 0 ]"})
      EXPECT_NE(listing.find(piece), std::string::npos) << piece;
    // This is also the DER order of a SET OF, which sorts by encoded bytes. The three attributes
    // start with 30 18, then 30 1C (30 1E with a GeneralizedTime), then 30 2F for a 32-byte
    // digest. In another order, a verifier that encodes the set anew would hash different bytes.
    EXPECT_LT(listing.find(":contentType"), listing.find(":signingTime"));
    EXPECT_LT(listing.find(":signingTime"), listing.find(":messageDigest"));
    // And it reads back with the signature verifying.
    PK7Parser parser;
    TestItem back;
    ASN1Object root;
    ASSERT_TRUE(root.parse(der(target)));
    // Only data with their content inside are read back, since this call hands the parser no
    // separate content.
    if (c.withContent) {
      ASSERT_TRUE(parser.parseByIfc(&root, &back, "letter.txt.p7m", nullptr, nullptr, nullptr));
      EXPECT_TRUE(parser.verifySignerInfo(0));
    }
  }
}

TEST(Pk7Creator, StructureCases) {
  TRACE_SCOPE("Pk7Creator.StructureCases");
  TestStore store;
  // Only the root is known to the store, so a certificate written beyond those of the signers must
  // come from the issuer lookup.
  store.certs = {pk7Cert("root")};
  StoreGuard guard(&store);
  // No signer: empty certificate set and signer infos.
  {
    TestItem item;
    item.isPk7 = true;
    item.dataBytes = {'a'};
    PK7Creator creator;
    ASN1Object target;
    ASSERT_TRUE(creator.createSignedData(item, target, true, true, false, -1));
    // The second child of the outer sequence is the [0] wrapper, and its only child is the
    // SignedData: version, digest algorithms, content, certificates, signer infos. That makes the
    // five children, with certificates at 3 and signer infos at 4.
    const ASN1Object& sd = *target.children[1]->children[0];
    ASSERT_EQ(sd.children.count(), 5);
    EXPECT_EQ(sd.children[3]->identifier.front(), 0xA0);
    EXPECT_EQ(sd.children[3]->children.count(), 0);
    EXPECT_EQ(sd.children[4]->children.count(), 0);
  }
  // HashData: 0, 20 and 21 bytes; a failure leaves nothing built.
  for (size_t size : {0u, 20u, 21u}) {
    SCOPED_TRACE(size);
    TestItem item;
    item.dataBytes.assign(size, 7);
    PK7Creator creator;
    ASN1Object target;
    bool ok = creator.createSignedData(item, target, true, false, true, -1);
    // The refusal must leave the target untouched, without identifier or children, and the reason
    // is found in the trace.
    if (size == 21) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(target.children.count(), 0);
      EXPECT_TRUE(target.identifier.empty());
      EXPECT_NE(std::string(traceGetError()).find("Wrong data-size 21"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(ok);
    // From the SignedData: child 2 is the content info, its child 1 the [0] wrapper, and the child
    // of that holds the bytes.
    const ASN1Object& content = *target.children[1]->children[0]->children[2]->children[1]->children[0];
    // Empty data are written as 20 zero bytes, 20 bytes go in unchanged.
    EXPECT_EQ(content.content.toVector(), size == 0 ? ByteVec(20, 0) : item.dataBytes);
  }
  // Two signers of one issuer: root written once after the first signer;
  // timeKind 3 gets no attributes; a token gets [1] around an OCTET STRING.
  {
    TestItem item;
    item.isPk7 = true;
    item.dataBytes = letter();
    PK7SignerEntry& one = item.makeCertItem();
    one.certificate = pk7Cert("signer1");
    one.signTime = "20261227101500Z";
    // Any bytes will do as signature, since this block checks the layout and verifies nothing.
    one.signature = {1, 2, 3};
    one.timestampToken = {0x30, 0x00};
    // The first entry is still read through its reference further down, so makeCertItem must not
    // move the entries made before.
    PK7SignerEntry& two = item.makeCertItem();
    two.certificate = pk7Cert("signer2");
    two.signTime = "20261227101500Z";
    two.timeKind = 3;
    two.signature = {4, 5};
    PK7Creator creator;
    ASN1Object target;
    ASSERT_TRUE(creator.createSignedData(item, target, true, true, false, -1));
    const ASN1Object& sd = *target.children[1]->children[0];
    const ASN1Object& certs = *sd.children[3];
    // Both signers lead to the same root. Written once per signer it would make four certificates;
    // three shows that the second one is left out.
    ASSERT_EQ(certs.children.count(), 3);
    EXPECT_EQ(der(*certs.children[0]), der(pk7Cert("signer1").certificateTree.node()));
    EXPECT_EQ(der(*certs.children[1]), der(pk7Cert("root").certificateTree.node()));
    EXPECT_EQ(der(*certs.children[2]), der(pk7Cert("signer2").certificateTree.node()));
    const ASN1Object& si1 = *sd.children[4]->children[0];
    const ASN1Object& si2 = *sd.children[4]->children[1];
    // Seven parts: version, issuer and serial, digest algorithm, [0] signed attributes, signature
    // algorithm, signature, [1] unsigned attributes. The second signer has neither attributes nor
    // token, hence 7 - 2 = 5.
    EXPECT_EQ(si1.children.count(), 7);
    EXPECT_EQ(si1.children[3]->identifier.front(), 0xA0);
    const ASN1Object& ua = *si1.children[6];
    EXPECT_EQ(ua.identifier.front(), 0xA1);
    ASSERT_EQ(ua.children.count(), 1);
    // The attribute holds its type and a SET of values; this is the first value. The token lies
    // inside an OCTET STRING, not directly in the set.
    const ASN1Object& value = *ua.children[0]->children[1]->children[0];
    EXPECT_EQ(value.identifier.front(), 0x04);
    EXPECT_EQ(value.content.toVector(), one.timestampToken);
    EXPECT_EQ(si2.children.count(), 5);  // no [0]
  }
}

TEST(Pk7Creator, ContentTypeAttributeSwitches) {
  struct Case {
    bool enabled;
    bool forceNo;
    // Number of signed attributes createSignedData writes, against the number generateHash puts
    // under the digest. The full set is content type, signing time and message digest. Switching
    // the attribute off in the creator lowers both to 2, whereas forceNoContentType lowers only
    // the written number.
    size_t written;
    size_t hashed;
  };
  for (const Case& c : {Case{true, false, 3, 3}, Case{false, false, 2, 2}, Case{true, true, 2, 3}}) {
    TestItem item;
    item.isPk7 = true;
    item.dataBytes = letter();
    item.forceNoContentType = c.forceNo;
    PK7SignerEntry& entry = item.makeCertItem();
    entry.certificate = pk7Cert("signer1");
    entry.signTime = "20261227101500Z";
    PK7Creator writer;
    writer.setAttributeContentTypeEnabled(c.enabled);
    ASN1Object target;
    ASSERT_TRUE(writer.createSignedData(item, target, true, true, false, -1));
    const ASN1Object& aa = *target.children[1]->children[0]->children[4]->children[0]->children[3];
    EXPECT_EQ(static_cast<size_t>(aa.children.count()), c.written);
    // A new item, so the attributes counted below come from generateHash alone and not from the
    // writing above.
    TestItem fresh;
    fresh.isPk7 = true;
    fresh.dataBytes = letter();
    fresh.forceNoContentType = c.forceNo;
    PK7SignerEntry& e2 = fresh.makeCertItem();
    e2.signTime = "20261227101500Z";
    PK7Creator digests;
    digests.setAttributeContentTypeEnabled(c.enabled);
    ByteVec out;
    ASSERT_TRUE(digests.generateHash(fresh, e2, out, true, kSha256));
    ASN1Object built;
    ASSERT_TRUE(built.parse(e2.parsedAuthAttr));
    EXPECT_EQ(e2.parsedAuthAttr[0], 0xA0);
    EXPECT_EQ(static_cast<size_t>(built.children.count()), c.hashed);
    // The digest is over the SET form of the stored attributes.
    ByteVec set = e2.parsedAuthAttr;
    // Stored, the attributes carry the [0] tag they have in the signer info. Only this first byte
    // differs from the SET; length and content stay the same.
    set[0] = 0x31;
    HashDigest h;
    h.init(kSha256, set);
    EXPECT_EQ(out, h.bytes());
  }
}

TEST(Pk7Creator, EnvelopedDataDecryptsWithOpensslAndOurReader) {
  std::string dir = pk7WorkDir();
  PK7Creator creator;
  ASN1Object target;
  ASSERT_TRUE(creator.createEnvelopedData(letter(), {pk7Cert("rcpt1"), pk7Cert("rcpt2")}, target));
  std::string path = dir + "/enveloped.p7m";
  writeBytes(path, der(target));
  for (const char* r : {"rcpt1", "rcpt2"}) {
    SCOPED_TRACE(r);
    std::string out = dir + "/decrypted.out";
    std::remove(out.c_str());
    // Once a provider is named, openssl no longer loads the default one by itself, so both are
    // listed.
    EXPECT_EQ(run("openssl cms -decrypt -inform DER -binary -provider legacy -provider default -in '" + path +
                  "' -recip '" + pk7Fixture(std::string(r) + ".pem") + "' -inkey '" +
                  pk7Fixture(std::string(r) + ".key") + "' -out '" + out + "'"),
              0);
    EXPECT_EQ(readBytes(out), letter());
  }
  // The counter-check: someone who is not a recipient must not get the content, so the successes
  // above depend on the right key.
  EXPECT_NE(run("openssl cms -decrypt -inform DER -binary -provider legacy -provider default -in '" + path +
                "' -recip '" + pk7Fixture("rcpt3.pem") + "' -inkey '" + pk7Fixture("rcpt3.key") + "' -out '" + dir +
                "/x.out'"),
            0);
  ASN1Object none;
  // Without recipients nobody could open the result, so the call fails and builds nothing.
  EXPECT_FALSE(creator.createEnvelopedData(letter(), {}, none));
  EXPECT_EQ(none.children.count(), 0);
}

namespace {
std::string text(const ByteVec& bytes) { return std::string(bytes.begin(), bytes.end()); }
}  // namespace

TEST(Pk7Creator, MimeContainerBytes) {
  // Both boundaries begin with two hyphens of their own, so a delimiter line, which puts "--" in
  // front, starts with four.
  const std::string b1 = "--HaldrexGmbH_Quorvant_v1.00--", b10 = "--89W724H97HDSIZD835028IUHDJFLDE--";
  // The expected message up to the encoded data: an empty text part, then the attachment. The type
  // is the file extension, or the whole name if it has none, and the name stands without its
  // directory: dir/Quorvant.qvt gives qvt and Quorvant.qvt.
  auto header = [](const std::string& b, const std::string& type, const std::string& name) {
    return "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b +
           "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + b +
           "\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n--" +
           b + "\r\nContent-Type: application/" + type + ";\r\n\tname=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" + name +
           "\"\r\n\r\n";
  };
  ByteVec c57(57, 'A'), c58(58, 'A');
  ByteVec e57 = c57, e58 = c58;
  // The encoding works in place, so it runs on copies; the plain bytes are still needed as
  // containers. 57 bytes are 19 groups of three and give 76 characters; the 58th starts a second
  // line.
  Base64::encodeBASE64In(e57, nullptr);
  Base64::encodeBASE64In(e58, nullptr);
  ASSERT_EQ(e57.size(), 78u);       // one line of 76 and CR LF
  ASSERT_EQ(e58.size(), 78u + 6u);  // a second line of 4
  struct Case {
    const char* name;
    std::string itemName;
    // Without an entry the creator gets a null pointer and falls back to the boundary of kind 10.
    bool withEntry;
    int32_t kind;
    // Adds the "--" that ends the closing boundary. For an unknown kind the boundary is empty, so
    // the closing line is just "--" and the fill, "----".
    bool fill;
    bool crlf;
    ByteVec container;
    std::string expected;
  };
  const Case cases[] = {
      {"kind 10, no entry", "Quorvant.qvt", false, 0, false, false, c57,
       header(b10, "qvt", "Quorvant.qvt") + text(e57) + "\r\n--" + b10},
      {"kind 1 with fill", "dir/Quorvant.qvt", true, 1, true, false, c58,
       header(b1, "qvt", "Quorvant.qvt") + text(e58) + "\r\n--" + b1 + "--"},
      {"kind 1, CR LF requested", "Quorvant.qvt", true, 1, false, true, c57,
       header(b1, "qvt", "Quorvant.qvt") + text(e57) + "\r\n\r\n--" + b1},
      {"unknown kind", "noext", true, 7, true, false, c57, header("", "noext", "noext") + text(e57) + "\r\n----"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestItem item;
    item.name = c.itemName;
    item.container = c.container;
    PK7SignerEntry entry;
    entry.BoundaryID = c.kind;
    entry.fillBoundary = c.fill;
    PK7Creator creator;
    // The extra CR LF is requested after a first message has been built and shows in the next one,
    // so only the second message is compared.
    if (c.crlf) {
      ByteVec first;
      ASSERT_TRUE(creator.generateMessage(item, c.withEntry ? &entry : nullptr, first));
      ASSERT_TRUE(creator.enableLocalCrlfInsert());
    }
    ByteVec out;
    ASSERT_TRUE(creator.generateMessage(item, c.withEntry ? &entry : nullptr, out));
    EXPECT_EQ(text(out), c.expected);
    std::string body = text(c.container.size() == 57 ? e57 : e58);
    // The position lies right behind the encoded data with their own CR LF, the place where the
    // extra CR LF goes. With 57 bytes that is 78 past the start of the data.
    EXPECT_EQ(item.crlfInsertPos, static_cast<int64_t>(c.expected.find(body) + body.size()));
  }
  // A foreign boundary builds no message; pk7 data stay as they are.
  TestItem foreign;
  foreign.foreignBoundary = true;
  PK7Creator creator;
  ByteVec out;
  EXPECT_FALSE(creator.generateMessage(foreign, nullptr, out));
  TestItem pk7;
  pk7.isPk7 = true;
  pk7.dataBytes = {'d'};
  EXPECT_TRUE(creator.generateMessage(pk7, nullptr, out));
  // The data go out without any MIME text around them, and the insert position keeps its -1
  // because there is no place for one.
  EXPECT_EQ(out, ByteVec{'d'});
  EXPECT_EQ(pk7.crlfInsertPos, -1);
}

TEST(Pk7Creator, MimeTextSignedByOpensslVerifiesAndAChangedHeaderFails) {
  std::string dir = pk7WorkDir();
  ByteVec container = letter();
  for (int32_t kind : {10, 1}) {
    for (bool changeHeader : {false, true}) {
      SCOPED_TRACE(std::to_string(kind) + (changeHeader ? " changed header" : ""));
      TestItem item;
      item.name = "report.bin";
      item.container = container;
      PK7SignerEntry entry;
      entry.BoundaryID = kind;
      entry.fillBoundary = kind == 1;
      PK7Creator creator;
      ByteVec message;
      ASSERT_TRUE(creator.generateMessage(item, &entry, message));
      if (changeHeader) {
        std::string t = text(message);
        size_t at = t.find("iso-8859-1");
        ASSERT_NE(at, std::string::npos);
        // Offset 9 is the last character of iso-8859-1, which becomes iso-8859-5. The length stays
        // the same and the boundaries are not touched, so the message can still be taken apart.
        message[at + 9] = '5';
      }
      writeBytes(dir + "/message.txt", message);
      // openssl signs the message as it now stands, changed header included. -nodetach puts it
      // into the file, -binary keeps its line ends.
      ASSERT_EQ(run("openssl cms -sign -md sha256 -binary -nodetach -outform DER -in '" + dir +
                    "/message.txt' -signer '" + pk7Fixture("signer1.pem") + "' -inkey '" +
                    pk7Fixture("signer1.key") + "' -out '" + dir + "/message.p7m'"),
                0);
      PK7Parser parser;
      TestItem back;
      // The name is part of the message header, so the reading item gets the same one as the item
      // that was written.
      back.name = "report.bin";
      ASN1Object root;
      ASSERT_TRUE(root.parse(readBytes(dir + "/message.p7m")));
      ASSERT_TRUE(parser.parseByIfc(&root, &back, "message.p7m", nullptr, nullptr, nullptr)) << parser.causeText();
      EXPECT_EQ(parser.boundaryKind(), kind);
      EXPECT_EQ(parser.boundaryFill(), kind == 1);
      // The changed header does not disturb the reading: kind, name and decoded attachment come
      // out the same in both runs.
      EXPECT_EQ(back.dataBytes, container);
      EXPECT_EQ(back.dataName, "report.bin");
      EXPECT_FALSE(back.isPk7);
      // The signature of openssl fits the changed bytes, so a check over the content as it stands
      // would succeed. That it fails shows that the header counts in the form the creator writes.
      EXPECT_EQ(parser.verifySignerInfo(0), !changeHeader);
    }
  }
}
