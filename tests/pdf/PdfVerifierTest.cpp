#include "pdf/PdfVerifier.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <regex>

#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTestSupport.h"

namespace {

struct PdfsigSignature {
  std::string subFilter;
  int64_t range[4];
  bool total;
};

// The records pdfsig -nocert printed for a file.
std::vector<PdfsigSignature> pdfsigRecords(const std::string& name) {
  std::vector<PdfsigSignature> out;
  std::regex ranges(R"(Signed Ranges: \[(\d+) - (\d+)\], \[(\d+) - (\d+)\])");
  for (const std::string& line : readLines(pdfFixture(name + ".pdfsig"))) {
    std::smatch m;
    if (line.find("Signature Type: ") != std::string::npos) {
      out.emplace_back();
      out.back().subFilter = line.substr(line.find(": ") + 2);
    } else if (std::regex_search(line, m, ranges) && !out.empty()) {
      int64_t a = std::stoll(m[1]), b = std::stoll(m[2]), c = std::stoll(m[3]), d = std::stoll(m[4]);
      int64_t r[4] = {a, b - a, c, d - c};
      std::copy(r, r + 4, out.back().range);
    } else if (line.find("Total document signed") != std::string::npos && !out.empty()) {
      out.back().total = true;
    }
  }
  return out;
}

std::string sha256(const ByteBuffer& bytes) {
  std::string digest;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource(bytes.data(), static_cast<size_t>(bytes.size()), true,
                         new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  return digest;
}

TEST(PdfVerifier, RecordsAgreeWithPdfsig) {
  TRACE_SCOPE("PdfVerifierTest");
  for (const char* name : {"signed1", "signed2"}) {
    SCOPED_TRACE(name);
    std::string path = pdfFixture(std::string(name) + ".pdf");
    std::vector<PdfSignatureRecord> records;
    bool isSignAble = true;
    PdfSignatureSummary summary;
    ASSERT_TRUE(PdfVerifier::extractPdfSignatures(path, records, isSignAble, &summary)) << traceGetError();
    std::vector<PdfsigSignature> peer = pdfsigRecords(name);
    ASSERT_EQ(records.size(), peer.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const PdfSignatureRecord& r = records[i];
      EXPECT_EQ(r.subFilter, peer[i].subFilter);
      EXPECT_TRUE(std::equal(r.byteRange, r.byteRange + 4, peer[i].range));
      EXPECT_EQ(r.coverage, PdfSignatureRecord::Covered) << PdfSignatureRecord::coverageText(r.coverage);
      EXPECT_EQ(r.revision, static_cast<int32_t>(i) + 2);  // the unsigned original is revision 1
      EXPECT_EQ(r.signedEnd() == summary.fileSize, peer[i].total);
      EXPECT_EQ(r.signTime.rfind("D:", 0), 0u);
      // The signed bytes are the spans dd cuts out, and hash the same under openssl.
      ByteBuffer bytes;
      ASSERT_TRUE(PdfVerifier::extractByteRange(path, r, bytes)) << traceGetError();
      EXPECT_EQ(bytes.size(), r.byteRange[1] + r.byteRange[3]);
      std::string command = "( dd if='" + path + "' bs=4096 iflag=count_bytes count=" + std::to_string(r.byteRange[1]) +
                            " 2>/dev/null; dd if='" + path + "' bs=4096 iflag=skip_bytes,count_bytes skip=" +
                            std::to_string(r.byteRange[2]) + " count=" + std::to_string(r.byteRange[3]) +
                            " 2>/dev/null ) | openssl dgst -sha256 -r";
      std::string peerDigest = runCommand(command).substr(0, 64);
      EXPECT_EQ(sha256(bytes), peerDigest);
    }
    EXPECT_FALSE(summary.unsignedAdditions);
  }
  // /Contents holds what pdfsig dumps, followed by the zero padding.
  std::vector<PdfSignatureRecord> records;
  bool isSignAble = true;
  ASSERT_TRUE(PdfVerifier::extractPdfSignatures(pdfFixture("signed2.pdf"), records, isSignAble));
  for (size_t i = 0; i < records.size(); ++i) {
    ByteVec dumped = readAll(pdfFixture("sigdump/signed2.pdf.sig" + std::to_string(i)));
    ASSERT_FALSE(dumped.empty());
    ASSERT_GE(static_cast<size_t>(records[i].contents.size()), dumped.size());
    EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), records[i].contents.data()));
    for (int32_t k = static_cast<int32_t>(dumped.size()); k < records[i].contents.size(); ++k) ASSERT_EQ(records[i].contents.data()[k], 0);
  }
}

TEST(PdfVerifier, AppendedDataIsAnUnsignedAddition) {
  TRACE_SCOPE("PdfVerifierTest");
  for (const char* name : {"signed_appended.pdf", "syn_update.pdf"}) {
    SCOPED_TRACE(name);
    std::vector<PdfSignatureRecord> records;
    bool isSignAble = true;
    PdfSignatureSummary summary;
    ASSERT_TRUE(PdfVerifier::extractPdfSignatures(pdfFixture(name), records, isSignAble, &summary)) << traceGetError();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].coverage, PdfSignatureRecord::Covered);
    EXPECT_TRUE(summary.unsignedAdditions);
    EXPECT_LT(summary.lastSignedEnd, summary.fileSize);
    EXPECT_EQ(summary.lastSignedEnd, records[0].signedEnd());
  }
}

TEST(PdfVerifier, ShadowAndCoverageAttacksAreReported) {
  TRACE_SCOPE("PdfVerifierTest");
  struct Case {
    const char* file;
    int32_t coverage;
  };
  const Case cases[] = {
      {"syn_ok.pdf", PdfSignatureRecord::Covered},
      {"syn_not0.pdf", PdfSignatureRecord::ByteRangeNotAtStart},
      {"syn_gap_large.pdf", PdfSignatureRecord::GapNotContents},
      {"syn_two_contents.pdf", PdfSignatureRecord::DuplicateContents},
      {"syn_short_end.pdf", PdfSignatureRecord::NotAtRevisionEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<PdfSignatureRecord> records;
    bool isSignAble = false;
    PdfSignatureSummary summary;
    ASSERT_TRUE(PdfVerifier::extractPdfSignatures(pdfFixture(c.file), records, isSignAble, &summary)) << traceGetError();
    EXPECT_TRUE(isSignAble);
    ASSERT_EQ(records.size(), 1u);  // the annotation and the form field are one signature
    EXPECT_EQ(records[0].coverage, c.coverage) << PdfSignatureRecord::coverageText(records[0].coverage);
    EXPECT_EQ(summary.unsignedAdditions, c.coverage != PdfSignatureRecord::Covered);
    EXPECT_EQ(records[0].subFilter, "adbe.pkcs7.detached");
    EXPECT_EQ(records[0].signTime, "D:20260101120000+01'00'");
  }
  // The signed bytes of a range that does not start at 0 are still read from 0.
  std::vector<PdfSignatureRecord> records;
  bool isSignAble = false;
  ASSERT_TRUE(PdfVerifier::extractPdfSignatures(pdfFixture("syn_not0.pdf"), records, isSignAble));
  ByteBuffer bytes;
  ASSERT_TRUE(PdfVerifier::extractByteRange(pdfFixture("syn_not0.pdf"), records[0], bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 5), "%PDF-");
}

TEST(PdfVerifier, FieldsUnderKidsAndUnsignedFields) {
  TRACE_SCOPE("PdfVerifierTest");
  for (const char* name : {"syn_kids.pdf", "syn_unsigned_field.pdf"}) {
    SCOPED_TRACE(name);
    std::vector<PdfSignatureRecord> records;
    bool isSignAble = false;
    ASSERT_TRUE(PdfVerifier::extractPdfSignatures(pdfFixture(name), records, isSignAble)) << traceGetError();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].coverage, PdfSignatureRecord::Covered);
  }
  std::vector<PdfSignatureRecord> none;
  bool isSignAble = false;
  ASSERT_TRUE(PdfVerifier::extractPdfSignatures(pdfFixture("plain.pdf"), none, isSignAble));
  EXPECT_TRUE(none.empty());
}

class SignatureDictionaryTest : public ::testing::Test {
 protected:
  // A one-page document whose page annotation 4 has /V 5 0 R; sig is object 5.
  bool extract(const std::string& field, const std::string& sig, std::vector<PdfSignatureRecord>& records,
               const std::string& extra = "") {
    std::map<int, std::string> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                          {3, "<< /Type /Page /Annots [4 0 R" + extra + "] >>"},
                                          {4, field},
                                          {5, sig},
                                          {6, "<< /FT /Sig /V 7 0 R >>"},
                                          {7, "<< /Contents <00> /ByteRange [0 10 20 5000] /M (D:2) >>"},
                                          {8, "<< /FT /Sig /V 9 0 R >>"},
                                          {9, "<< /Contents <00> /ByteRange [0 10 20 3000] /M (D:1) >>"},
                                          {11, "(after a free entry)"}};
    std::string path = dir_ + "/s" + std::to_string(n_++) + ".pdf";
    writeAll(path, buildPdf(objects, "/Root 1 0 R").text);
    bool isSignAble = false;
    records.clear();
    return PdfVerifier::extractPdfSignatures(path, records, isSignAble);
  }
  std::string error() const { return traceGetError(); }
  std::string dir_ = scratchDir("verifier");
  int n_ = 0;
};

TEST_F(SignatureDictionaryTest, FieldsAndValues) {
  TRACE_SCOPE("SignatureDictionaryTest");
  const std::string field = "<< /FT /Sig /V 5 0 R >>";
  std::vector<PdfSignatureRecord> r;
  ASSERT_TRUE(extract(field, "<< /Contents <3082> /ByteRange [0 1 2 3] /M (D:20260101) /Cert <ABCD> >>", r)) << error();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].contents.size(), 2);
  ASSERT_EQ(r[0].certs.size(), 1u);
  EXPECT_EQ(r[0].certs[0].data()[0], 0xAB);
  EXPECT_EQ(r[0].signTime, "D:20260101");

  ASSERT_TRUE(extract(field, "<< /Contents (3082) /ByteRange [0 1 2 3] /M (x) /Cert [(a\\101) <01>] >>", r)) << error();
  ASSERT_EQ(r[0].certs.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[0].certs[0].data()), 2), "aA");
  EXPECT_EQ(r[0].contents.data()[0], 0x30);

  // Sorted by the end of the second span, whatever order the annotations give.
  ASSERT_TRUE(extract(field, "<< /Contents <00> /ByteRange [0 10 20 9000] /M (D:3) >>", r, " 6 0 R 8 0 R")) << error();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].signedEnd(), 3020);
  EXPECT_EQ(r[1].signedEnd(), 5020);
  EXPECT_EQ(r[2].signedEnd(), 9020);

  // Skipped: no /FT, another /FT, no /V, no /Contents, no /ByteRange, a free object.
  for (const std::string& f : {std::string("<< /V 5 0 R >>"), std::string("<< /FT /Tx /V 5 0 R >>"), std::string("<< /FT /Sig >>")}) {
    ASSERT_TRUE(extract(f, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) >>", r)) << error();
    EXPECT_TRUE(r.empty()) << f;
  }
  for (const std::string& s : {std::string("<< /ByteRange [0 1 2 3] /M (x) >>"), std::string("<< /Contents <00> /M (x) >>")}) {
    ASSERT_TRUE(extract(field, s, r)) << error();
    EXPECT_TRUE(r.empty()) << s;
  }
  ASSERT_TRUE(extract(field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) >>", r, " 10 0 R"));
  EXPECT_EQ(r.size(), 1u);

  struct Case {
    std::string field;
    std::string sig;
    const char* error;
  };
  const Case failures[] = {
      {"<< /FT 5 /V 5 0 R >>", "<< >>", "Expected literal as value for FT-key"},
      {"<< /FT /Sig /V 5 >>", "<< >>", "Expected objref for V-value"},
      {"[1]", "<< >>", "Expected dictionary"},
      {field, "<< /Contents 5 /ByteRange [0 1 2 3] >>", "Expected String-type for Contents-value"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] >>", "Missing signature time"},
      {field, "<< /Contents (0) /ByteRange [0 1 2 3] /M (x) >>", "Odd input-size"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Cert 5 >>", "Invalid type(2) for cert"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference 5 >>", "Array expected"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [5] >>", "Dictionary expected"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [<< >>] >>", "TransformMethod-key missing"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [<< /TransformMethod /DocMDP >>] >>", "DigestMethod-key missing"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [<< /TransformMethod /DocMDP /DigestMethod /MD5 >>] >>", "DigestValue-key missing"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [<< /TransformMethod /DocMDP /DigestMethod /MD5 /DigestValue (x) >>] >>", "Expected HexString"},
      {field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [<< /TransformMethod /DocMDP /DigestMethod /MD5 /DigestValue <AB> >>] >>", "Data-key missing"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.field + c.sig);
    EXPECT_FALSE(extract(c.field, c.sig, r));
    EXPECT_EQ(error().rfind(c.error, 0), 0u) << error();
  }
  ASSERT_TRUE(extract(field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) /Reference [<< /TransformMethod /UR /DigestMethod /MD5 /DigestValue <AB> >> << /TransformMethod /DocMDP /DigestMethod /SHA1 /DigestValue <CD> /Data 1 0 R >>] >>", r)) << error();
  ASSERT_EQ(r[0].references.size(), 2u);
  EXPECT_EQ(r[0].references[0].dataObjNr, 0);
  EXPECT_EQ(r[0].references[1].dataObjNr, 1);
  EXPECT_EQ(r[0].references[1].digestMethod, "SHA1");
  // A malformed /ByteRange: a record that covers nothing, beside the
  // document's other signature (object 7 under field 6).
  for (const std::string& range : {std::string("5"), std::string("[0 1 2]"), std::string("[0 10]"),
                                   std::string("[0 1.5 2 3]"), std::string("[0 1 2 /X]"), std::string("[0 1 2 3 4]")}) {
    SCOPED_TRACE(range);
    ASSERT_TRUE(extract(field, "<< /Contents <00> /ByteRange " + range + " /M (x) >>", r, " 6 0 R")) << error();
    ASSERT_EQ(r.size(), 2u);
    const PdfSignatureRecord& bad = r[0].sigObjNr == 5 ? r[0] : r[1];
    const PdfSignatureRecord& other = r[0].sigObjNr == 5 ? r[1] : r[0];
    EXPECT_EQ(bad.coverage, PdfSignatureRecord::MalformedByteRange);
    EXPECT_EQ(other.sigObjNr, 7);
    EXPECT_EQ(other.byteRange[3], 5000);
    EXPECT_NE(other.coverage, PdfSignatureRecord::MalformedByteRange);
  }
  // A broken annotation object fails the whole extraction.
  EXPECT_FALSE(extract(field, "<< /Contents <00> /ByteRange [0 1 2 3] /M (x) >>", r, " 5"));
  EXPECT_EQ(error().rfind("Non objref Number in Annots-array[1]", 0), 0u) << error();
}

TEST(PdfVerifier, ExtractByteRange) {
  TRACE_SCOPE("PdfVerifierTest");
  std::string dir = scratchDir("byterange");
  std::string text;
  for (int i = 0; i < 350; ++i) text += static_cast<char>('A' + i % 26);
  writeAll(dir + "/f350", text);
  writeAll(dir + "/f320", text.substr(0, 320));
  PdfSignatureRecord r;
  int64_t br[4] = {0, 100, 300, 50};
  std::copy(br, br + 4, r.byteRange);
  ByteBuffer out;
  ASSERT_TRUE(PdfVerifier::extractByteRange(dir + "/f350", r, out));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size())), text.substr(0, 100) + text.substr(300, 50));
  EXPECT_FALSE(PdfVerifier::extractByteRange(dir + "/f320", r, out));
  EXPECT_FALSE(PdfVerifier::extractByteRange(dir + "/missing", r, out));
}

}  // namespace
