// Signed PDF documents through the C interface: signed by the stand-in main
// application and by pdfsig, verified inside the library and compared with
// what pdfsig reports; changed bytes and unsigned additions never valid.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "HostFixtures.h"
#include "certstore/X509Manager.h"
#include "cms/PK7Creator.h"
#include "container/QvtPagedData.h"
#include "container/QvtReadIO.h"
#include "container/SignedPdfWriter.h"
#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"

namespace {

const std::string& pdfItemDir() {
  static const std::string dir = makeFixtureDir("pdfitem", "make_pdfitem_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}

// What pdfsig says of a file, one line per signature field item.
std::string pdfsig(const std::string& file) {
  std::string out = file + ".pdfsig";
  run("pdfsig -nocert '" + file + "' > '" + out + "' 2>&1");
  return readText(out);
}

std::string pdfsigValue(const std::string& report, const std::string& label) {
  size_t at = report.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  return report.substr(at, report.find('\n', at) - at);
}

// "261228041500Z" as pdfsig shows a signing time ("Dec 28 2026 04:15:00").
std::string asPdfsigTime(const std::string& utcTime) {
  std::tm parts{};
  auto two = [&](size_t at) { return std::stoi(utcTime.substr(at, 2)); };
  parts.tm_year = 100 + two(0);
  parts.tm_mon = two(2) - 1;
  parts.tm_mday = two(4);
  parts.tm_hour = two(6);
  parts.tm_min = two(8);
  parts.tm_sec = two(10);
  char text[64];
  std::strftime(text, sizeof text, "%b %d %Y %H:%M:%S", &parts);
  return text;
}

struct Verdict {
  int rc;
  int status;
  std::string message;
};

Verdict verify(const std::string& app, const std::string& file) {
  ApiContext ctx(app);
  int rc = QuorvantAPIVerify(ctx, file.c_str(), 0);
  return {rc, QuorvantAPIFileStatus(ctx, 0), ctx.errorMsg()};
}

class ApiPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORVANT_PIN", "1234", 1);
    app = mainInstallation("pdfapp", apiFixture("signer.p12"));
    X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                             std::filesystem::path(apiFixture("root.cer")).parent_path());
    X509Manager::getInstance()->addIssuerCertificateFolder(pdfItemDir() + "/install");
  }
  // The file signed ("pdfs") as NAME in the work folder; empty when the signing failed.
  std::string signedByTheMainApplication(const std::string& in, const std::string& name) {
    std::string out = apiWorkDir() + "/" + name;
    std::filesystem::remove(out);
    ApiContext ctx(app);
    int rc = QuorvantAPISign(ctx, in.c_str(), out.c_str(), "pdfs", 0);
    EXPECT_EQ(rc, 0) << ctx.errorMsg();
    return rc == 0 ? out : std::string();
  }
  std::string app;
};

TEST_F(ApiPdf, SignedByTheMainApplicationVerifiesAsPdfsigSees) {
  std::string in = workFile("letter.pdf", readText(apiFixture("letter.pdf")));
  std::string out = signedByTheMainApplication(in, "letter_signed.pdf");
  ASSERT_FALSE(out.empty());
  std::string report = pdfsig(out);
  EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_EQ(run("qpdf --check '" + out + "' >/dev/null 2>&1"), 0);
  // The original bytes stay in front of the new revision.
  std::string original = readText(in);
  EXPECT_EQ(readText(out).substr(0, original.size()), original);

  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPIVerify(ctx, out.c_str(), 0), 0) << ctx.errorMsg();
  EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 0);
  ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, out.c_str()), 1);
  EXPECT_EQ(signerText(ctx, out, 0, false), pdfsigValue(report, "Signer Certificate Common Name: "));
  std::string time = signerText(ctx, out, 0, true);
  EXPECT_EQ(time.size(), 13u) << time;
  EXPECT_EQ(asPdfsigTime(time), pdfsigValue(report, "Signing Time: "));
  EXPECT_EQ(signerCert(ctx, out, 0), readFixtureFile(apiFixture("signer.cer")));

  // One changed byte in the signed range.
  std::string bytes = readText(out);
  size_t at = bytes.find("/M (D:2", original.size());
  ASSERT_NE(at, std::string::npos);
  bytes[at + 6] = '3';
  std::string changed = apiWorkDir() + "/letter_changed.pdf";
  writeText(changed, bytes);
  Verdict v = verify(app, changed);
  EXPECT_EQ(v.rc, -1);
  // The generic text, then why: the signer and its document check.
  EXPECT_EQ(v.message.rfind("Verify file error. \nsigner 1: Erika Mustermann\n", 0), 0u) << v.message;
  EXPECT_NE(v.message.find("document: the document digest does not match"), std::string::npos) << v.message;
  EXPECT_EQ(v.status, 5);
}

// The /Contents string lies in the gap no signature covers: after the
// signature's encoding only "0" digits may follow. A changed padding digit,
// a blank in its place or a last digit other than "0" leaves the signature
// valid, but pdfsig no longer calls the document wholly signed: neither does
// this verification.
TEST_F(ApiPdf, ContentsPaddingOtherThanZerosIsNotSigned) {
  std::string in = workFile("letter.pdf", readText(apiFixture("letter.pdf")));
  std::string out = signedByTheMainApplication(in, "letter_padded.pdf");
  ASSERT_FALSE(out.empty());
  const std::string registry = registryFor("pdfpadding_registry", app);
  const std::string original = readText(out);
  const size_t close = original.find('>', original.rfind("/Contents <"));
  ASSERT_NE(close, std::string::npos);
  ASSERT_EQ(original.substr(close - 100, 100), std::string(100, '0'));  // the reserved room
  struct Case {
    const char* name;
    size_t at;  // the digit changed, counted back from ">"
    char made;
    bool whole;
  } cases[] = {
      {"unchanged", 1, '0', true},
      {"a digit of the padding", 100, 'a', false},
      {"a blank in the padding", 100, ' ', false},
      {"the last digit", 1, '1', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = original;
    bytes[close - c.at] = c.made;
    std::string file = apiWorkDir() + "/letter_padded_" + std::to_string(c.at) + ".pdf";
    writeText(file, bytes);
    std::string report = pdfsig(file);
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find(c.whole ? "- Total document signed" : "- Not total document signed"), std::string::npos)
        << report;
    Verdict v = verify(app, file);
    EXPECT_EQ(v.rc, c.whole ? 0 : -1) << v.message;
    EXPECT_EQ(v.message.find("document: ok") != std::string::npos, c.whole) << v.message;
    if (!c.whole) {
      EXPECT_NE(v.message.find("document: the signature does not cover its revision (Contents holds other bytes "
                               "than zeros after the signature)"),
                std::string::npos)
          << v.message;
    }
    // The host in German says the same in German.
    HostRun de = runHost(registry, "verify --lang de " + q(file));
    EXPECT_NE(de.output.find(c.whole ? "Dokument: in Ordnung"
                                     : "Dokument: die Signatur umfasst ihre Revision nicht (Contents enth\xC3\xA4lt nach "
                                       "der Signatur andere Bytes als Nullen)"),
              std::string::npos)
        << de.output;
  }
}

// A one-page PDF whose image stream holds n bytes, with or without the
// line end after its last %%EOF.
std::string imagePdf(size_t n, bool lastLineEnd) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& text) {
    offsets.push_back(pdf.size());
    pdf += text;
  };
  object("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  object("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  object("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 4 0 R >> >> "
         ">>\nendobj\n");
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  object("4 0 obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(n) +
         " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(n) + " >>\nstream\n" +
         data + "\nendstream\nendobj\n");
  size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  char line[32];
  for (size_t offset : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  if (!lastLineEnd) pdf.pop_back();
  return pdf;
}

// The main application hashes the byte ranges from the file it prepares and
// fills the reserved space as the file is copied: an input without its last
// line end, and one where the signature's digits cross the end of the
// first MiB (a read block), come out signed over the whole document, the input
// bytes in front, and nothing but the output left beside it.
// Settings without a default format: the format the caller names is made,
// by the C interface and by the host, never the main application's own
// default under the .pdf name.
TEST_F(ApiPdf, NamedFormatIsMadeWithoutADefaultInTheSettings) {
  std::string bare = mainInstallation("pdfapp_nodefault", apiFixture("signer.p12"));
  makePob(bare + "Quorvant.pob", "Signing.SoftAutoSignCertPath=str:" + apiFixture("signer.p12"));
  std::string in = workFile("letter_nodefault.pdf", readText(apiFixture("letter.pdf")));
  std::string viaApi = apiWorkDir() + "/nodefault_api.pdf";
  std::string viaHost = apiWorkDir() + "/nodefault_host.pdf";
  std::filesystem::remove(viaApi);
  std::filesystem::remove(viaHost);
  {
    ApiContext ctx(bare);
    ASSERT_EQ(QuorvantAPISign(ctx, in.c_str(), viaApi.c_str(), "pdfs", 0), 0) << ctx.errorMsg();
  }
  HostRun r = runHost(registryFor("pdfapp_nodefault_registry", bare),
                      "sign --format pdfs " + q(in) + " " + q(viaHost));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& out : {viaApi, viaHost}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(readText(out).substr(0, 5), "%PDF-");
    std::string report = pdfsig(out);
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  }
}

TEST_F(ApiPdf, SignedInputsOfEveryShapeCoverTheWholeDocument) {
  constexpr int64_t kBlock = 1 << 20;
  struct Case {
    const char* name;
    size_t imageBytes;
    bool lastLineEnd;
    bool acrossBlock;
  };
  // The signature's first digits about 1,000 bytes before the end of the
  // first MiB (the overhead of the file and of the new revision's start).
  const size_t overhead = imagePdf(1000000, true).size() - 1000000;
  const Case cases[] = {
      {"nolineend", 20000, false, false},
      {"acrossblock", static_cast<size_t>(kBlock) - 1140 - overhead, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = apiWorkDir() + "/shapes_" + c.name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string original = imagePdf(c.imageBytes, c.lastLineEnd);
    std::string in = workFile(std::string("shape_") + c.name + ".pdf", original);
    std::string out = dir + "/signed.pdf";
    {
      ApiContext ctx(app);
      ASSERT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), "pdfs", 0), 0) << ctx.errorMsg();
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"signed.pdf"});
    std::string report = pdfsig(out);
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    std::string bytes = readText(out);
    EXPECT_EQ(bytes.substr(0, original.size()), original);
    if (!c.lastLineEnd) {
      EXPECT_EQ(bytes[original.size()], '\n');
    }
    long long range[4] = {-1, -1, -1, -1};
    size_t at = bytes.find("/ByteRange [", original.size());
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(bytes.c_str() + at, "/ByteRange [%lld %lld %lld %lld", &range[0], &range[1], &range[2],
                          &range[3]),
              4);
    EXPECT_EQ(range[2] + range[3], static_cast<long long>(bytes.size()));
    if (c.acrossBlock) {
      // The digits (not only the zeros after them) run across it.
      size_t digit = bytes.find_first_not_of('0', static_cast<size_t>(kBlock));
      EXPECT_TRUE(range[1] < kBlock && digit < static_cast<size_t>(range[2] - 1)) << range[1] << " " << digit;
    }
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, out.c_str(), 0), 0) << ctx.errorMsg();
  }
}

TEST_F(ApiPdf, PdfsigSignaturesAndWhatTheyDoNotCover) {
  struct Case {
    const char* file;
    int rc;
    int signers;
    std::string generic;  // the first line of the message
    std::string why;      // in the lines after it
  };
  // No CRL of the signer's issuer is at hand: verified locally only.
  const Case cases[] = {
      {"signed1.pdf", 0, 1, "Verified locally only.", "revocation: unknown, PDF Signer: no CRL of the issuer is stored"},
      {"signed2.pdf", 0, 2, "Verified locally only.", "signer 2: PDF Signer\n  signed: "},
      {"signed_objstm.pdf", 0, 1, "Verified locally only.", "document: ok\n  path: valid\n"},
      // Bytes after the newest signed revision.
      {"appended.pdf", -1, 1, "Verify file error.",
       "unsigned bytes after the last signed revision (not total document signed)"},
      {"flipped.pdf", -1, 1, "Verify file error.", "document: the document digest does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = pdfItemDir() + "/" + c.file;
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), c.rc) << ctx.errorMsg();
    std::string message = ctx.errorMsg();
    EXPECT_EQ(message.substr(0, message.find(" \n")), c.generic) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    ASSERT_EQ(QuorvantAPIGetSignerCount(ctx, file.c_str()), c.signers);
    if (c.rc == 0) {
      EXPECT_EQ(signerText(ctx, file, 0, false), "PDF Signer");
      EXPECT_EQ(signerCert(ctx, file, 0).empty(), false);
    }
  }
}

TEST_F(ApiPdf, BrokenPdfIsNeverValidAndTheReaderSaysWhy) {
  std::string broken = workFile("broken.pdf", "%PDF-1.7\nnot really\n");
  Verdict v = verify(app, broken);
  EXPECT_EQ(v.rc, -1);
  // A file that cannot be read is an open error (3), not a verdict.
  EXPECT_EQ(v.status, 3);
  // The reader's message is the reason the user reads.
  EXPECT_EQ(v.message, "Open file error. \n" + utf16ToUtf8(getVxbMsgText(PDFERROR_TABLE_CANTLOCATESTARTXREF)));
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(broken);
  EXPECT_FALSE(reader.read());
  EXPECT_EQ(reader.messageText.wstr(), getVxbMsgText(PDFERROR_TABLE_CANTLOCATESTARTXREF));
  // Emptied by the next read.
  reader.setFileName(pdfItemDir() + "/signed1.pdf");
  EXPECT_TRUE(reader.read());
  EXPECT_EQ(reader.messageText.toString(), "");
}

TEST_F(ApiPdf, WriterKeepsTheDiagnosticFilesInTheTraceDirectory) {
  QvtExtendedData item;
  item.dataBytes = ByteVec{'d', 'a', 't', 'a'};
  QvtCertItem& entry = item.makeQvtCertItem();
  ASSERT_TRUE(entry.certificate.init(readFixtureFile(apiFixture("signer.cer")), false));
  entry.signature = ByteVec(256, 0x5A);
  std::string dir = apiWorkDir() + "/diag";
  std::string traceDir = dir + "/trace";
  std::filesystem::create_directories(traceDir);
  std::string prepared = dir + "/prepared.pdf";
  RefPtr<PdfSignItem> sign(new PdfSignItem());
  sign->preparedDocument = prepared;
  sign->contentsOffset = 10;
  item.pdfSignItem = sign;
  auto reserve = [&](int32_t length) {
    sign->signLen = length;
    writeText(prepared, "%PDF-1.7\n<" + std::string(static_cast<size_t>(length) * 2, '0') + ">\n%%EOF\n");
  };

  std::string before = traceGetDirName() != nullptr ? traceGetDirName() : "";
  ASSERT_NE(traceSetDirName(traceDir.c_str()), -1);
  FILE* sink = std::fopen((dir + "/trace.txt").c_str(), "w");
  traceSetStream(sink);
  // Without the keyword no file appears.
  reserve(1);
  EXPECT_FALSE(SignedPdfWriter::writePdf(nullptr, item, dir + "/short.pdf"));
  EXPECT_FALSE(std::filesystem::exists(traceDir + "/pk7-object.pk7"));
  traceSetOptions("pk7-object");
  // The files are written before the length is compared.
  EXPECT_FALSE(SignedPdfWriter::writePdf(nullptr, item, dir + "/short.pdf"));
  ByteVec der = readFixtureFile(traceDir + "/pk7-object.pk7");
  reserve(static_cast<int32_t>(der.size()));
  std::filesystem::remove(traceDir + "/pk7-object.pk7");
  bool written = SignedPdfWriter::writePdf(nullptr, item, dir + "/signed.pdf");
  traceSetOptions("-all");
  traceSetStream(nullptr);
  std::fclose(sink);
  traceSetDirName(before.c_str());
  EXPECT_TRUE(written);
  ASSERT_FALSE(der.empty());
  EXPECT_EQ(readFixtureFile(traceDir + "/pk7-object.pk7"), der);
  EXPECT_EQ(run("openssl cms -cmsout -inform DER -in '" + traceDir + "/pk7-object.pk7' -noout 2>/dev/null"), 0);
  EXPECT_FALSE(readText(traceDir + "/pk7-object.txt").empty());
  // The directory of the PDF holds no diagnostic file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"prepared.pdf", "signed.pdf", "trace", "trace.txt"}));
}

}  // namespace
