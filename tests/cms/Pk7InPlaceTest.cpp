// Reading a tree that is handed over (parseByIfc of an rvalue, the tree
// parsed from an adopted input): every result equals the reading of a
// copied tree, and an enveloped content ends up in the item without a copy.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cms/PK7Parser.h"
#include "cms/Pk7Fixtures.h"
#include "core/Base64.h"
#include "core/Trace.h"
#include "support/DerWriter.h"

namespace {

// Gives out the same bytes and path on each call and reports success. One object serves both
// readings of a case in turn, so getContentSource copies data_ and leaves it whole for the second
// reading.
class GivenSource : public SrcGetter {
 public:
  explicit GivenSource(ByteVec data) : data_(std::move(data)) {}
  bool getContentSource(ByteVec& data, UniString& name) override {
    data = data_;
    name = UniString("/some/dir/letter.txt");
    return true;
  }

 private:
  ByteVec data_;
};

// What a reading leaves in the parser and the item.
struct Outcome {
  bool ok = false;
  std::string error, cause;
  ByteVec data;
  std::string dataName;
  int32_t dataType = 0;
  bool isPk7 = false, external = false, encrypted = false;
  int32_t kind = 0;
  bool fill = false;
  std::vector<std::string> lines;
  std::vector<ByteVec> signerBytes;
  std::vector<std::string> signerTexts;
  std::vector<bool> verified;
  // Start of the item's own buffer at the moment the outcome was taken. The item is gone once
  // readBoth returns, so this address may be compared but not dereferenced.
  const uchar* dataAddress = nullptr;

  // Compares every field but dataAddress, which differs between two readings that each have their
  // own buffer. A field added to Outcome counts in these tests only once it is also listed here.
  bool operator==(const Outcome& o) const {
    return ok == o.ok && error == o.error && cause == o.cause && data == o.data && dataName == o.dataName &&
           dataType == o.dataType && isPk7 == o.isPk7 && external == o.external && encrypted == o.encrypted &&
           kind == o.kind && fill == o.fill && lines == o.lines && signerBytes == o.signerBytes &&
           signerTexts == o.signerTexts && verified == o.verified;
  }
};

// gtest prints a failed comparison through this operator. Contents appear as sizes only, which
// keeps a 20000 byte content out of the log. Two outcomes that differ just in lines or signer
// bytes therefore print alike.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "ok=" << o.ok << " data=" << o.data.size() << " name=" << o.dataName << " type=" << o.dataType
      << " signers=" << o.verified.size() << " error=" << o.error;
  return out;
}

// Reads der the copying way or, inPlace, with the input and the tree
// handed over.
Outcome readBoth(const ByteVec& der, const std::string& name, bool inPlace, SrcGetter* src,
                 const uchar** inputAddress = nullptr) {
  TRACE_SCOPE("test");
  Outcome o;
  PK7Parser parser;
  TestItem item;
  ASN1Object root;
  if (inPlace) {
    // The handed-over input is a copy of der, because the caller passes the same der to the
    // copying and the moving reading and compares the two.
    ByteVec input = der;
    // Has to be noted before the move. Moving a vector passes its buffer on without relocating it,
    // so this address still identifies the file's bytes after root has adopted them.
    if (inputAddress != nullptr) *inputAddress = input.data();
    EXPECT_TRUE(root.parse(std::move(input)));
    o.ok = parser.parseByIfc(std::move(root), &item, name, nullptr, src, nullptr);
  } else {
    EXPECT_TRUE(root.parse(der));
    o.ok = parser.parseByIfc(&root, &item, name, nullptr, src, nullptr);
  }
  o.error = parser.errorText();
  o.cause = parser.causeText();
  o.data = item.dataBytes;
  // Taken from the item and not from o.data, since the assignment above gave o.data a buffer of
  // its own.
  o.dataAddress = item.dataBytes.data();
  o.dataName = item.dataName;
  o.dataType = item.dataType;
  o.isPk7 = item.isPk7;
  o.external = parser.hasExternalData();
  o.encrypted = item.wasEncrypted;
  o.kind = parser.boundaryKind();
  o.fill = parser.boundaryFill();
  // Status and text are joined into one string, so a difference in code, wording, number or order
  // of the lines shows up in the comparison.
  for (int i = 0; i < parser.lineCount(); ++i)
    o.lines.push_back(std::to_string(parser.lineAt(i).status) + " " + parser.lineAt(i).text.toString());
  for (int i = 0; i < item.getCertItemCount(); ++i) {
    const PK7SignerEntry& e = *item.getCertItem(i);
    // Four byte strings go in for each signer in a fixed order, so those of signer i stand at 4*i
    // to 4*i+3.
    o.signerBytes.push_back(e.signature);
    o.signerBytes.push_back(e.parsedAuthAttr);
    o.signerBytes.push_back(e.aaMessageDigest);
    o.signerBytes.push_back(e.unauthAttributes);
    o.signerTexts.push_back(e.signTime + "|" + e.certificate.getSubjectLabel("2 5 4 3") + "|" +
                            e.signedAttributesFault);
    // Runs after the status lines were collected, so o.lines holds what the reading left and
    // nothing that verification might add.
    o.verified.push_back(parser.verifySignerInfo(i, false));
  }
  return o;
}

ByteVec tlv(uchar tag, const ByteVec& content) { return derTlv(tag, content); }
ByteVec cat(std::initializer_list<ByteVec> parts) { return derCat(parts); }
// Length octet 0x80 announces an unknown length, and two zero octets close the element: 24 80, the
// content, 00 00. The content has to consist of complete elements, because a reader finds the end
// by stepping over them.
ByteVec indefinite(uchar tag, const ByteVec& content) {
  ByteVec out{tag, 0x80};
  out.insert(out.end(), content.begin(), content.end());
  out.insert(out.end(), {0x00, 0x00});
  return out;
}
ByteVec bytesOf(const std::string& s) { return ByteVec(s.begin(), s.end()); }
// Octet i is seed + 13*i modulo 256, so pattern(3, 5) gives 5, 18, 31. As 13 is odd, the sequence
// runs through all 256 values before it repeats, which makes lost, swapped or shifted pieces
// visible.
ByteVec pattern(size_t n, uchar seed) {
  ByteVec out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uchar>(seed + i * 13);
  return out;
}
// OID 1 2 840 113549 1 7 1 (data).
const ByteVec kDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

// A SignedData of openssl whose BER content comes in several segments.
const ByteVec& segmentedSignedData() {
  // The lambda runs once, at the first call. Later calls get the same bytes without starting
  // openssl again, and the work directory can go as soon as the result has been read.
  static const ByteVec der = [] {
    std::string dir = pk7WorkDir();
    ByteVec data = pattern(20000, 5);
    writeBytes(dir + "/big.bin", data);
    // -stream makes openssl write indefinite lengths and split the content, -nodetach keeps the
    // content in the file, and -binary prevents line-end translation. Without the last one the
    // 20000 pattern bytes would not come back unchanged.
    std::string command = "openssl cms -sign -binary -nodetach -stream -md sha256 -outform DER -in '" + dir +
                          "/big.bin' -signer '" + pk7Fixture("signer1.pem") + "' -inkey '" +
                          pk7Fixture("signer1.key") + "' -out '" + dir + "/big.p7m'";
    // ASSERT_EQ needs a function returning void, so a failed openssl run is recorded here and the
    // code goes on to read the output file.
    EXPECT_EQ(run(command), 0) << command;
    ByteVec out = readBytes(dir + "/big.p7m");
    run("rm -rf '" + dir + "'");
    return out;
  }();
  return der;
}

}  // namespace

TEST(Pk7InPlace, OpensslFilesReadTheSameAndTheContentMovesWithoutACopy) {
  ByteVec letter = readPk7Fixture("letter.txt");
  // The address checks below count on a content of at least this length. The three octets "abc" in
  // the next test are expected not to stay in the input buffer.
  ASSERT_GE(letter.size(), ASN1Object::kShareOctets);
  ByteVec tampered = readPk7Fixture("sha256.p7m");
  auto at = std::search(tampered.begin(), tampered.end(), letter.begin(), letter.end());
  ASSERT_NE(at, tampered.end());
  // One flipped bit inside the content leaves every tag and length as it was, so the file still
  // reads and just the digest comparison fails.
  at[100] ^= 0x01;
  struct Case {
    const char* name;
    ByteVec der;
    const char* fileName;
    bool withSource;
    bool contentInFile;  // an enveloped content that moves into the item
  };
  const Case cases[] = {
      {"sha1", readPk7Fixture("sha1.p7m"), "letter.txt.p7m", false, true},
      {"sha256", readPk7Fixture("sha256.p7m"), "letter.txt.p7m", false, true},
      {"two signers", readPk7Fixture("two.p7m"), "letter.txt.p7m", false, true},
      {"streamed", readPk7Fixture("stream.p7m"), "letter.txt.p7m", false, true},
      {"no attributes", readPk7Fixture("noattr.p7m"), "letter.txt.p7m", false, true},
      {"streamed in segments", segmentedSignedData(), "big.bin.p7m", false, true},
      {"tampered content", tampered, "letter.txt.p7m", false, true},
      {"detached with its data", readPk7Fixture("detached.p7s"), "letter.txt.p7s", true, false},
      {"detached without a source", readPk7Fixture("detached.p7s"), "letter.txt.p7s", false, false},
      {"empty content", readPk7Resigned("emptycontent.p7m"), "letter.txt.p7m", false, false},
      {"enveloped, no decryptor", readPk7Fixture("enc1_rc2.p7m"), "letter.txt.p7m", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GivenSource source(letter);
    SrcGetter* src = c.withSource ? &source : nullptr;
    Outcome copied = readBoth(c.der, c.fileName, false, src);
    const uchar* input = nullptr;
    Outcome moved = readBoth(c.der, c.fileName, true, src, &input);
    // Says nothing about where the data lies, as the address is not part of the equality. That is
    // checked separately below.
    EXPECT_EQ(moved, copied);
    if (c.contentInFile) {
      EXPECT_TRUE(copied.ok) << copied.error;
      EXPECT_FALSE(copied.data.empty());
      // The content lies behind several headers in the file, yet the item's data begins at the
      // very start of the input buffer. So the octets were moved to the front of that buffer, and
      // segments were joined there too.
      EXPECT_EQ(moved.dataAddress, input);  // the file's own bytes
    }
  }
  // The tampered file reads and fails its check; the others verify.
  EXPECT_EQ(readBoth(tampered, "letter.txt.p7m", true, nullptr).verified, std::vector<bool>{false});
  EXPECT_EQ(readBoth(segmentedSignedData(), "big.bin.p7m", true, nullptr).verified, std::vector<bool>{true});
  // Compares with the source pattern itself, since two readings that agree could still have joined
  // the segments wrongly in the same way.
  EXPECT_EQ(readBoth(segmentedSignedData(), "big.bin.p7m", true, nullptr).data, pattern(20000, 5));
}

TEST(Pk7InPlace, ContentFormsReadTheSame) {
  ByteVec big = pattern(5000, 1);
  ByteVec small = bytesOf("abc");
  // Takes finished elements and puts them into the [0] wrapper as they are. That lets a case place
  // one value, a constructed value, several values or none at all there.
  auto dataInfo = [](const ByteVec& wrapped) { return tlv(0x30, cat({kDataOid, tlv(0xA0, wrapped)})); };
  // Long and short segments in turn. Joined they make 3000 + 3 + 700 = 3703 octets.
  ByteVec segments = cat({tlv(0x04, pattern(3000, 2)), tlv(0x04, small), tlv(0x04, pattern(700, 3))});
  // The product's MIME container around a TIFF attachment.
  std::string b1 = "--HaldrexGmbH_Quorvant_v1.00--";
  ByteVec tiff = pattern(2000, 4);
  ByteVec encodedTiff;
  Base64::encodeBASE64In(tiff, &encodedTiff);
  std::string mime = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b1 +
                     "\"\r\n\r\n--" + b1 + "\r\nContent-Type: application/x;\r\n\tname=\"scan.tif\"\r\n"
                     "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"scan.tif\"\r\n\r\n" +
                     std::string(encodedTiff.begin(), encodedTiff.end()) + "\r\n--" + b1 + "--";
  struct Case {
    const char* name;
    ByteVec der;
    // Whether the item's data is expected to start at the input buffer. The MIME case cannot,
    // because its content is decoded from base64 into other bytes, and the empty wrapper has no
    // octets to hand on.
    bool inPlace;
  };
  const Case cases[] = {
      {"definite", dataInfo(tlv(0x04, big)), true},
      {"short", dataInfo(tlv(0x04, small)), false},
      {"constructed, definite", dataInfo(tlv(0x24, segments)), true},
      {"constructed, indefinite", indefinite(0x30, cat({kDataOid, indefinite(0xA0, indefinite(0x24, segments))})),
       true},
      // Two primitive values in the wrapper: both are the content.
      {"two values", dataInfo(cat({tlv(0x04, big), tlv(0x04, pattern(400, 9))})), true},
      // A value, then segments: the segments are looked for in the first
      // element, which has none, and the second is not read.
      {"value, then segments", dataInfo(cat({tlv(0x04, big), tlv(0x24, segments)})), true},
      {"segments, then a value", dataInfo(cat({tlv(0x24, segments), tlv(0x04, big)})), true},
      {"empty wrapper", dataInfo({}), false},
      {"MIME container", dataInfo(tlv(0x04, bytesOf(mime))), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome copied = readBoth(c.der, "letter.txt.p7m", false, nullptr);
    const uchar* input = nullptr;
    Outcome moved = readBoth(c.der, "letter.txt.p7m", true, nullptr, &input);
    EXPECT_EQ(moved, copied);
    // Compares two truth values, so a case marked false fails as well if its data does turn up at
    // the start of the input buffer.
    EXPECT_EQ(moved.dataAddress == input, c.inPlace);
  }
}

TEST(Pk7InPlace, InnerContainerPageMovesOutOfItsTree) {
  // The container in the MIME attachment "Quorvant.qvt": its first data
  // element at 1/0/1/0/1 becomes the data, long or short.
  std::string b1 = "--HaldrexGmbH_Quorvant_v1.00--";
  // Both lengths matter, because short and long octet strings may take different ways out of the
  // tree.
  for (size_t length : {size_t{4}, size_t{6000}}) {
    SCOPED_TRACE(length);
    ByteVec page = pattern(length, 8);
    // Indexes count from zero. Child 1 of the outer SEQUENCE, its child 0, child 1 of that, child
    // 0 again and then child 1 is the OCTET STRING with the page. The INTEGERs occupy index 0 on
    // three levels.
    ByteVec inner = tlv(0x30, cat({tlv(0x02, {1}),
                                    tlv(0x30, tlv(0x30, cat({tlv(0x02, {0}),
                                                             tlv(0x30, tlv(0x30, cat({tlv(0x02, {0}),
                                                                                      tlv(0x04, page)})))})))}));
    ByteVec encoded;
    Base64::encodeBASE64In(inner, &encoded);
    std::string mime = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b1 + "\"\r\n\r\n--" + b1 +
                       "\r\nContent-Disposition: attachment;\r\n\tfilename=\"Quorvant.qvt\"\r\n\r\n" +
                       std::string(encoded.begin(), encoded.end()) + "\r\n--" + b1;
    ByteVec der = tlv(0x30, cat({kDataOid, tlv(0xA0, tlv(0x04, bytesOf(mime)))}));
    Outcome copied = readBoth(der, "a.p7m", false, nullptr);
    EXPECT_EQ(readBoth(der, "a.p7m", true, nullptr), copied);
    EXPECT_TRUE(copied.ok) << copied.error;
    // Checked on the copied outcome alone. The equality above carries the result over to the moved
    // one.
    EXPECT_EQ(copied.data, page);
    EXPECT_EQ(copied.dataType, kDataTypeImageDic);
  }
}
