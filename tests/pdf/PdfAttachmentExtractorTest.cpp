/*
 * Checks attachment extraction from PDFs against fixture files and against small PDFs built in
 * memory. The fixture test compares names and bytes with stored reference copies, then looks at
 * the files on disk once the extractor is gone. The built PDFs share one catalog whose /Names
 * entry varies, so a case can place a fault at a chosen depth between /Names and the embedded
 * stream. Failures are recognised by the start of the trace error text, read after the extraction
 * that set it.
 */
#include "pdf/PdfAttachmentExtractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/Trace.h"
#include "pdf/PdfDecompressor.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTestSupport.h"

namespace {

TEST(PdfAttachmentExtractor, FilesEqualWhatPdfdetachSaves) {
  TRACE_SCOPE("PdfAttachmentExtractorTest");
  std::vector<std::string> names = readLines(pdfFixture("attached.names"));
  ASSERT_EQ(names.size(), 2u);
  // Declared outside the block so the paths survive the extractor, whose destruction at the
  // closing brace must remove the files.
  std::vector<std::string> paths;
  {
    PdfAttachmentExtractor extractor;
    ASSERT_TRUE(extractor.extractAttachments(pdfFixture("attached.pdf"))) << traceGetError();
    // Has to stop the test on a mismatch, because the loop indexes attachments by the position of
    // each name.
    ASSERT_EQ(extractor.attachments.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const AttachmentRecord& r = extractor.attachments[i];
      EXPECT_EQ(r.name, names[i]);
      EXPECT_EQ(readAll(r.path), readAll(pdfFixture("detach/" + names[i])));
      struct stat st;
      ASSERT_EQ(stat(r.path.c_str(), &st), 0);
      // The mask drops the file type bits, leaving permissions that must let only the owner read
      // and write.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      paths.push_back(r.path);
    }
  }
  for (const std::string& p : paths) {
    struct stat st;
    EXPECT_NE(stat(p.c_str(), &st), 0) << p << " outlived its record";
  }
  PdfAttachmentExtractor none;
  ASSERT_TRUE(none.extractAttachments(pdfFixture("gs.pdf")));
  EXPECT_TRUE(none.attachments.empty());
}

TEST(PdfAttachmentExtractor, NamesNeverBecomePaths) {
  struct Case {
    const char* text;
    const char* name;
  };
  // Only the part after the last slash or backslash counts, and an empty rest or ".." becomes
  // "attachment". In the last row but one, the control byte and each of < > | ? turn into one
  // underscore, giving "a__b___.txt".
  const Case cases[] = {{"report.pdf", "report.pdf"}, {"../../etc/passwd", "passwd"}, {"a\\\\b.txt", "b.txt"},
                        {"C:\\dir\\x.txt", "x.txt"}, {"..", "attachment"}, {"dir/", "attachment"},
                        {"a\x01<b>|?.txt", "a__b___.txt"}, {"", "attachment"}};
  for (const Case& c : cases) EXPECT_EQ(PdfAttachmentExtractor::safeFileName(c.text), c.name) << c.text;
}

class AttachmentTreeTest : public ::testing::Test {
 protected:
  // Extra objects are applied after the catalog is set, so an entry numbered 1 would replace it.
  // The counter gives each call its own file within a test.
  bool extract(const std::map<int, std::string>& extra, PdfAttachmentExtractor& extractor, const std::string& names) {
    std::map<int, std::string> objects = onePageObjects();
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Names " + names + " >>";
    for (const auto& [nr, body] : extra) objects[nr] = body;
    std::string path = dir_ + "/a" + std::to_string(n_++) + ".pdf";
    writeAll(path, buildPdf(objects, "/Root 1 0 R").text);
    return extractor.extractAttachments(path);
  }
  std::string error() const { return traceGetError(); }
  std::string dir_ = scratchDir("attach");
  int n_ = 0;
};

TEST_F(AttachmentTreeTest, TreesAndSpecifications) {
  TRACE_SCOPE("AttachmentTreeTest");
  const std::string file = "<< /Length 5 >>\nstream\nhello\nendstream";
  {
    // Four names yield two records: k1 holds its dictionaries directly and k2 reaches them through
    // objects 8 and 9, while k3 lacks a file name and k4 lacks /EF, and both are skipped without
    // an error.
    PdfAttachmentExtractor e;
    ASSERT_TRUE(extract({{4, "<< /Kids [5 0 R 6 0 R] >>"},
                         {5, "<< /Names [(k1) << /F (one.txt) /EF << /F 7 0 R >> >>] >>"},
                         {6, "<< /Names [(k2) 8 0 R (k3) << /EF << /F 7 0 R >> >> (k4) << /F (no-ef) >>] >>"},
                         {7, file},
                         {8, "<< /F (two.txt) /EF 9 0 R >>"},
                         {9, "<< /F 7 0 R >>"}},
                        e, "<< /EmbeddedFiles 4 0 R >>"))
        << error();
    ASSERT_EQ(e.attachments.size(), 2u);
    EXPECT_EQ(e.attachments[0].name, "one.txt");
    EXPECT_EQ(e.attachments[1].name, "two.txt");
    EXPECT_EQ(readText(e.attachments[1].path), "hello");
  }
  for (const std::string& names : {std::string("<< >>"), std::string("<< /Dests 4 0 R >>")}) {
    PdfAttachmentExtractor e;
    EXPECT_TRUE(extract({{4, "<< >>"}}, e, names));
    EXPECT_TRUE(e.attachments.empty());
  }
  struct Case {
    std::string names;
    std::map<int, std::string> extra;
    const char* error;
  };
  const Case cases[] = {
      {"5", {}, "Could not expand /Names key"},
      {"<< /EmbeddedFiles [1 2] >>", {}, "Dictionary for /EmbeddedFiles value expected. Found Array"},
      {"<< /EmbeddedFiles << /Names [(k) 5] >> >>", {}, "File specification should be dictionary"},
      {"<< /EmbeddedFiles << /Names [(k) << /F 5 /EF << >> >>] >> >>", {}, "file specification string expected"},
      {"<< /EmbeddedFiles << /Names [(k) << /F (x) /EF 5 >>] >> >>", {}, "/EF-value should be dictionary"},
      {"<< /EmbeddedFiles << /Names [(k) << /F (x) /EF << >> >>] >> >>", {}, "No /F-key"},
      {"<< /EmbeddedFiles << /Names [(k) << /F (x) /EF << /F << /Length 0 >> >> >>] >> >>", {}, "Indirect object expected"},
      {"<< /EmbeddedFiles << /Names [(k) << /F (x) /EF << /F 4 0 R >> >>] >> >>",
       {{4, "<< /Filter /ASCII85Decode /Length 2 >>\nstream\n~>\nendstream"}}, "Filter ASCII85Decode not yet supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    PdfAttachmentExtractor e;
    EXPECT_FALSE(extract(c.extra, e, c.names));
    // rfind with position 0 can match only at the start, so any detail after the expected prefix
    // is left unchecked.
    EXPECT_EQ(error().rfind(c.error, 0), 0u) << error();
  }
  // The same empty /Names succeeds above, so this failure comes from the starting depth alone.
  PdfAttachmentExtractor deep(PdfAttachmentExtractor::kMaxNesting + 1);
  EXPECT_FALSE(extract({}, deep, "<< >>"));
}

TEST(PdfAttachmentExtractor, FlateBombFailsCleanly) {
  TRACE_SCOPE("PdfAttachmentExtractorTest");
  // The limit is static and shared with other tests. The checks below are EXPECTs, which continue
  // after a failure, so the last line still restores it.
  size_t saved = PdfDecompressor::maxOutput;
  PdfDecompressor::maxOutput = 16 << 20;  // the fixture inflates to 64 MiB
  PdfAttachmentExtractor e;
  EXPECT_FALSE(e.extractAttachments(pdfFixture("bomb.pdf")));
  EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed", 0), 0u);
  EXPECT_TRUE(e.attachments.empty());
  PdfDecompressor::maxOutput = saved;
}

}  // namespace
