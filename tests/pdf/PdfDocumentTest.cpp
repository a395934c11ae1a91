#include "pdf/PdfDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Trace.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecoverer.h"
#include "pdf/PdfTestSupport.h"
#include "pdf/PdfTravertor.h"

namespace {

std::string errorText() { return traceGetError(); }
bool errorStarts(const char* text) { return errorText().rfind(text, 0) == 0; }

class PageCounter : public PdfPageTreeTravertor {
 public:
  using PdfPageTreeTravertor::PdfPageTreeTravertor;
  bool enterPages(int32_t, const PdfObject&) override { return true; }
  bool leavePages(int32_t, const PdfObject&) override { return true; }
  bool visitPage(int32_t, const PdfObject&) override { return ++pages, true; }
  int pages = 0;
};

class PdfDocumentTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    writeAll(path, text);
    return path;
  }
  std::string dir_ = scratchDir("document");
};

// Every object qpdf lists loads and has the keys qpdf shows; the page tree
// holds the pages pdfinfo counts.
TEST_F(PdfDocumentTest, ObjectsAndPagesAgreeWithQpdfAndPdfinfo) {
  TRACE_SCOPE("PdfDocumentTest");
  for (const char* name : {"plain", "gs", "qdf", "objstm", "xrefstm", "hybrid"}) {
    SCOPED_TRACE(name);
    PdfDocument doc;
    ASSERT_TRUE(doc.open(pdfFixture(std::string(name) + ".pdf"))) << errorText();
    std::vector<std::string> lines = readLines(pdfFixture(std::string(name) + ".keys"));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      std::istringstream in(line);
      int nr = 0;
      in >> nr;
      std::vector<std::string> keys;
      for (std::string k; in >> k;) keys.push_back(k);
      RefPtr<PdfObject> object;
      ASSERT_TRUE(doc.getObjByNr(nr, object)) << nr << ": " << errorText();
      EXPECT_EQ(object->objNr, nr);
      std::vector<std::string> ours;
      if (object->value->tag == PdfValue::Dictionary)
        for (const PdfAVPair* p = object->value->data.dict.get(); p != nullptr; p = p->next.get()) ours.push_back(p->key);
      std::sort(ours.begin(), ours.end());
      EXPECT_EQ(ours, keys) << "object " << nr;
    }
    PageCounter counter(doc);
    ASSERT_TRUE(counter.travert()) << errorText();
    EXPECT_EQ(std::to_string(counter.pages), readLines(pdfFixture(std::string(name) + ".pages")).at(0));
  }
}

TEST_F(PdfDocumentTest, CrossReferenceStreamsHybridAndInfo) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfDocument doc;
  ASSERT_TRUE(doc.open(pdfFixture("xrefstm.pdf"))) << errorText();
  EXPECT_EQ(doc.root_obj, 1);
  EXPECT_EQ(doc.info_obj, 4);  // from the newer stream
  EXPECT_EQ(doc.sectionOffsets.size(), 2u);
  RefPtr<PdfObject> info;
  ASSERT_TRUE(doc.getObjByNr(4, info));
  EXPECT_NE(info->value->lookup("Producer")->data.str.find("updated"), std::string::npos);
  RefPtr<PdfObject> inStream;
  ASSERT_TRUE(doc.getObjByNr(6, inStream)) << errorText();
  ASSERT_EQ(inStream->value->tag, PdfValue::Array);
  EXPECT_EQ(inStream->value->data.ar->v[2]->data.str, "six");
  EXPECT_EQ(doc.pdfObjects[5].objStreamNr, 7);

  PdfDocument hybrid;
  ASSERT_TRUE(hybrid.open(pdfFixture("hybrid.pdf"))) << errorText();
  RefPtr<PdfObject> five;
  ASSERT_TRUE(hybrid.getObjByNr(5, five)) << errorText();
  EXPECT_EQ(five->value->lookup("Kind")->data.str, "in stream five");

  PdfDocument gs;  // qpdf puts /Info into the cross-reference stream
  ASSERT_TRUE(gs.open(pdfFixture("objstm.pdf")));
  EXPECT_GT(gs.info_obj, 0);
  RefPtr<PdfObject> gsInfo;
  ASSERT_TRUE(gs.getObjByNr(gs.info_obj, gsInfo));
  EXPECT_TRUE(gsInfo->value->lookup("Producer"));
}

struct DamagedCase {
  const char* file;
  bool opens;
  const char* errorText;  // start of the error text after open, or null
  int32_t kind;           // PdfDocumentError kind found, or -1
  int32_t code;
};

TEST_F(PdfDocumentTest, DamagedAndRefusedFilesFailCleanly) {
  TRACE_SCOPE("PdfDocumentTest");
  const DamagedCase cases[] = {
      {"cut.pdf", false, "startxref not found", PdfDocumentError::XRef, PdfXRefError::CantLocateStartxref},
      {"prevloop.pdf", false, "Cyclic crossreftab", -1, 0},
      {"encrypted.pdf", false, nullptr, PdfDocumentError::Unsupported, PdfUnsupportedError::EncryptionDictionary},
      {"encrypted_objstm.pdf", false, nullptr, PdfDocumentError::Unsupported, PdfUnsupportedError::EncryptionDictionary},
      {"missing.pdf", false, nullptr, PdfDocumentError::File, -1},
      {"nested.pdf", true, nullptr, -1, 0},
      {"selfobjstm.pdf", true, nullptr, -1, 0},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.file);
    traceClearErrorInfo();
    PdfDocument doc;
    EXPECT_EQ(doc.open(pdfFixture(c.file)), c.opens) << errorText();
    if (c.errorText != nullptr) {
      EXPECT_TRUE(errorStarts(c.errorText)) << errorText();
    }
    if (c.kind >= 0) {
      PdfDocumentError* e = PdfDocumentError::find();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->kind, c.kind);
      if (c.code >= 0) {
        EXPECT_EQ(static_cast<PdfCodedError*>(e)->code, c.code);
      }
    }
    if (!c.opens) continue;
    // Every object either loads or fails with an error text.
    for (int32_t nr = 1; nr < doc.nrOfObjects(); ++nr) {
      RefPtr<PdfObject> object;
      if (!doc.getObjByNr(nr, object)) {
        EXPECT_FALSE(errorText().empty());
      }
    }
  }
  PdfDocument nested;
  ASSERT_TRUE(nested.open(pdfFixture("nested.pdf")));
  RefPtr<PdfObject> catalog;
  EXPECT_FALSE(nested.getObjByNr(1, catalog));
  PdfDocument loop;
  ASSERT_TRUE(loop.open(pdfFixture("selfobjstm.pdf")));
  for (int nr : {3, 4, 5}) {
    RefPtr<PdfObject> object;
    EXPECT_FALSE(loop.getObjByNr(nr, object));
    EXPECT_TRUE(errorStarts("Invalid obj-stream")) << errorText();
  }
}

TEST_F(PdfDocumentTest, EntriesOfNineteenBytes) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfDocument tolerant;
  ASSERT_TRUE(tolerant.open(pdfFixture("eol19.pdf")));
  EXPECT_FALSE(tolerant.isSignAble);
  PdfDocument strict;
  strict.options = 0;
  EXPECT_FALSE(strict.open(pdfFixture("eol19.pdf")));
  PdfDocumentError* e = PdfDocumentError::find();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->describe().toString(), "InvalidEntrySize");
  PdfDocument plain;
  ASSERT_TRUE(plain.open(pdfFixture("plain.pdf")));
  EXPECT_TRUE(plain.isSignAble);
}

TEST_F(PdfDocumentTest, StartxrefSearch) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  // The later of two startxref lines wins.
  std::string twice = b.text + "startxref\n" + std::to_string(b.xref) + "\n%%EOF\n";
  std::string wrong = b.text;
  wrong.replace(wrong.rfind("startxref\n") + 10, std::to_string(b.xref).size(), std::string(std::to_string(b.xref).size(), '9'));
  PdfDocument d1;
  EXPECT_TRUE(d1.open(write("twice.pdf", wrong + "startxref\n" + std::to_string(b.xref) + "\n%%EOF\n"))) << errorText();
  PdfDocument d0;
  EXPECT_TRUE(d0.open(write("twice0.pdf", twice)));
  // startxref 1500 bytes before the end of a 5000-byte file: found by the
  // second scan, only with the %PDF header.
  std::string far = b.text;
  size_t at = far.rfind("%%EOF");
  far.insert(at + 6, std::string(1500, ' '));
  far.resize(std::max<size_t>(far.size(), 5000), ' ');
  PdfDocument d2;
  EXPECT_TRUE(d2.open(write("far.pdf", far))) << errorText();
  std::string noHeader = far;
  noHeader.replace(0, 4, "%XYZ");
  PdfDocument d3;
  EXPECT_FALSE(d3.open(write("noheader.pdf", noHeader)));
  EXPECT_TRUE(errorStarts("startxref not found"));
  EXPECT_TRUE(PdfDocument::isFormatError());
  // A given startxref skips the search.
  PdfDocument d4;
  EXPECT_TRUE(d4.open(write("given.pdf", noHeader), b.xref));
}

// The search over the whole file reads it backwards in blocks of 1 MiB: the
// last startxref is found wherever it stands against the blocks, its number
// after any run of blanks; a zero byte after it leaves no number.
TEST_F(PdfDocumentTest, TheWholeFileSearchFindsTheLastStartxrefAcrossItsBlocks) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  const size_t block = size_t{1} << 20;
  const size_t last = b.text.rfind("startxref");
  // The file padded with blanks so that its last startxref starts `before`
  // bytes before the end of the file's last block.
  auto placed = [&](size_t before) { return b.text + std::string(block + before - (b.text.size() - last), ' '); };
  std::string wrong = b.text;
  wrong.replace(wrong.rfind("startxref\n") + 10, std::to_string(b.xref).size(), std::string(std::to_string(b.xref).size(), '9'));
  struct Case {
    const char* name;
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"at the start of the last block", placed(0), true},
      {"across the blocks", placed(4), true},
      {"ending where the last block starts", placed(9), true},
      {"two blocks before the end", b.text + std::string(2 * block + 77, ' '), true},
      {"the later of two, blocks apart",
       wrong + std::string(3 * block, ' ') + "startxref\n" + std::to_string(b.xref) + "\n%%EOF\n" +
           std::string(block + 5, ' '),
       true},
      {"its number after blanks across a block",
       b.text.substr(0, last + 9) + std::string(block + 3, ' ') + std::to_string(b.xref) + "\n%%EOF\n" +
           std::string(2000, ' '),
       true},
      {"a zero byte before its number", b.text.substr(0, last + 9) + std::string(1, '\0') + std::to_string(b.xref) +
                                            std::string(2000, ' '),
       false},
      {"none at all", b.text.substr(0, last) + std::string(block + 10, ' '), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfDocument doc;
    bool opened = doc.open(write("blocks.pdf", c.text));
    EXPECT_EQ(opened, c.found) << errorText();
    if (c.found) {
      EXPECT_EQ(doc.startxref, b.xref);
    } else {
      EXPECT_TRUE(errorStarts("startxref not found")) << errorText();
    }
  }
}

// A table that cannot be read is rebuilt only from a file with "%PDF" in its
// first 1024 bytes and an object in it: one without either is refused with the
// error of its table, and is not read whole for it.
TEST_F(PdfDocumentTest, ARebuildNeedsAHeaderAndAnObject) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  std::string off = b.text.substr(0, b.text.rfind("startxref\n") + 10) + std::to_string(b.xref + 7) + "\n%%EOF\n";
  std::string noHeader = off;
  noHeader.replace(0, 4, "%XYZ");
  struct Case {
    const char* name;
    std::string text;
    bool rebuilt;
  };
  const Case cases[] = {
      {"header first", off, true},
      {"header after 1000 bytes of junk", std::string(1000, 'x') + off, true},
      {"header after 1030 bytes of junk", std::string(1030, 'x') + off, false},
      {"no header", noHeader, false},
      {"a header and no object", "%PDF-1.4\n" + std::string(3 << 20, '\0') + "startxref\n9\n%%EOF\n", false},
      // Searched whole for startxref, which sees its objects on the way.
      {"no startxref anywhere, objects 2 MiB before the end",
       b.text.substr(0, b.text.rfind("startxref")) + std::string(2 << 20, ' '), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfDocument doc;
    doc.options |= PdfDocument::RebuildDamagedTable;
    EXPECT_EQ(doc.open(write("header.pdf", c.text)), c.rebuilt) << errorText();
    EXPECT_EQ(doc.rebuilt, c.rebuilt);
    if (c.rebuilt) {
      EXPECT_EQ(doc.root_obj, 1);
    }
  }
  // A file of zeros after its header, startxref nowhere: not found, as before.
  PdfDocument zeros;
  zeros.options |= PdfDocument::RebuildDamagedTable;
  EXPECT_FALSE(zeros.open(write("zeros.pdf", "%PDF-1.4\n" + std::string(3 << 20, '\0'))));
  EXPECT_TRUE(errorStarts("startxref not found")) << errorText();
}

// The first word decides FDF: after blanks within the first 1024 bytes;
// a longer run of blanks leaves no first word.
TEST_F(PdfDocumentTest, TheFirstWordStandsWithinTheFirst1024Bytes) {
  TRACE_SCOPE("PdfDocumentTest");
  struct Case {
    size_t blanks;
    bool fdf;
  };
  for (const Case& c : {Case{0, true}, Case{1000, true}, Case{1030, false}}) {
    SCOPED_TRACE(c.blanks);
    PdfDocument doc;
    bool opened = doc.open(write("head.fdf", std::string(c.blanks, '\n') + "%FDF-1.2\n1 0 obj\n<< >>\nendobj\n"));
    EXPECT_EQ(doc.isFDF, c.fdf);
    EXPECT_EQ(opened, c.fdf);
  }
}

TEST_F(PdfDocumentTest, TrailerForms) {
  TRACE_SCOPE("PdfDocumentTest");
  auto objects = onePageObjects();
  // No blanks in the trailer dictionary.
  PdfBuild b = buildPdf(objects, "");
  std::string tight = b.text;
  size_t t = tight.find("trailer\n");
  size_t e = tight.find(">>", t);
  tight.replace(t + 8, e + 2 - t - 8, "<</Size 4/Root 1 0 R>>");
  PdfDocument d1;
  EXPECT_TRUE(d1.open(write("tight.pdf", tight))) << errorText();
  EXPECT_EQ(d1.root_obj, 1);
  // An empty section directly followed by the trailer, and /Root only in the older trailer.
  std::string update = b.text;
  update.replace(update.find("trailer\n<< /Size 4 "), 19, "trailer\n<< /Size 4 /Root 1 0 R ");
  long x2 = static_cast<long>(update.size());
  update += "xref\ntrailer\n<< /Size 4 /Prev " + std::to_string(b.xref) + " >>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
  PdfDocument d2;
  EXPECT_TRUE(d2.open(write("update.pdf", update))) << errorText();
  EXPECT_EQ(d2.root_obj, 1);
  // A missing /Root, a bad /Prev, a nested trailer dictionary.
  PdfDocument d3;
  EXPECT_FALSE(d3.open(write("noroot.pdf", buildPdf(objects, "").text)));
  EXPECT_TRUE(errorStarts("root_obj(-1)>=nrOfObjects(4)")) << errorText();
  PdfDocument d4;
  EXPECT_FALSE(d4.open(write("badprev.pdf", buildPdf(objects, "/Root 1 0 R /Prev /X").text)));
  EXPECT_TRUE(errorStarts("Invalid /Prev-value in trailer dictionary"));
  PdfDocument d5;
  EXPECT_FALSE(d5.open(write("nestedtrailer.pdf", buildPdf(objects, "/Root 1 0 R /X << /A 1 >>").text)));
  EXPECT_EQ(PdfDocumentError::find()->describe().toString(), "CantParseTrailerDictionary");
  PdfDocument d6;
  EXPECT_FALSE(d6.open(write("badinfo.pdf", buildPdf(objects, "/Root 1 0 R /Info 9 0 R").text)));
  EXPECT_TRUE(errorStarts("info_obj(9)>=nrOfObjects(4)"));
  EXPECT_TRUE(PdfDocument::isFormatError());
}

// An older table past 2 GiB, named by the /Prev of the newer one: the file
// is sparse, so it takes no disk.
TEST_F(PdfDocumentTest, PrevPastTwoGibibytes) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  const int64_t older = 2500000000LL;
  std::string tail = b.text.substr(static_cast<size_t>(b.xref));
  const int64_t newer = older + static_cast<int64_t>(tail.size());
  tail += "xref\ntrailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(older) + " >>\nstartxref\n" +
          std::to_string(newer) + "\n%%EOF\n";
  std::string path = dir_ + "/prevpast2g.pdf";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.text.data(), static_cast<std::streamsize>(b.xref));
    out.seekp(older);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  PdfDocument d;
  bool opened = d.open(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(opened) << errorText();
  EXPECT_EQ(d.root_obj, 1);
  EXPECT_EQ(d.nrOfObjects(), 4);
  EXPECT_EQ(d.startxref, newer);
}

TEST_F(PdfDocumentTest, LongPrevChainLoops) {
  TRACE_SCOPE("PdfDocumentTest");
  // 150 empty sections chained in a circle: found although more than 100.
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  std::string text = b.text.substr(0, b.text.rfind("startxref"));
  std::vector<long> at;
  const int n = 150;
  std::string sections;
  long base = static_cast<long>(text.size());
  for (int i = 0; i < n; ++i) {
    at.push_back(base + static_cast<long>(sections.size()));
    sections += "xref\ntrailer\n<< /Size 4 /Root 1 0 R /Prev PPPPPPPPPP >>\n";
  }
  for (int i = 0; i < n; ++i) {
    size_t p = sections.find("PPPPPPPPPP");
    char num[16];
    std::snprintf(num, sizeof num, "%010ld", at[static_cast<size_t>((i + 1) % n)]);
    sections.replace(p, 10, num);
  }
  text += sections + "startxref\n" + std::to_string(at[0]) + "\n%%EOF\n";
  PdfDocument doc;
  EXPECT_FALSE(doc.open(write("ring.pdf", text)));
  EXPECT_TRUE(errorStarts("Cyclic crossreftab")) << errorText();
}

TEST_F(PdfDocumentTest, ObjectLoading) {
  TRACE_SCOPE("PdfDocumentTest");
  auto objects = onePageObjects();
  objects[5] = "(five)";
  PdfBuild b = buildPdf(objects, "/Root 1 0 R");
  // Entry 4 is free, entry 6 names object 5's place (header mismatch),
  // entry 7 lies beyond the end of the file.
  std::string text = b.text;
  std::string table = "xref\n0 8\n";
  char line[32];
  for (int nr = 0; nr < 8; ++nr) {
    long offset = nr == 6 ? b.offsets[5] : nr == 7 ? 999999 : b.offsets.count(nr) ? b.offsets[nr] : 0;
    std::snprintf(line, sizeof line, "%010ld 00000 %c \n", offset, offset != 0 ? 'n' : 'f');
    table += line;
  }
  text = text.substr(0, static_cast<size_t>(b.xref)) + table + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(b.xref) + "\n%%EOF\n";
  PdfDocument doc;
  ASSERT_TRUE(doc.open(write("load.pdf", text))) << errorText();
  RefPtr<PdfObject> object;
  EXPECT_FALSE(doc.getObjByNr(0, object));
  EXPECT_TRUE(errorStarts("Oid(0) out-of-range(1-7)"));
  EXPECT_FALSE(doc.getObjByNr(8, object));
  EXPECT_TRUE(errorStarts("Oid(8) out-of-range(1-7)"));
  EXPECT_FALSE(doc.getObjByNr(4, object));
  ASSERT_NE(PdfDocumentError::find(), nullptr);
  EXPECT_EQ(PdfDocumentError::find()->describe().toString(), "Dangling reference to 4");
  EXPECT_FALSE(doc.getObjByNr(6, object));  // its header names object 5
  EXPECT_EQ(PdfDocumentError::find()->kind, PdfDocumentError::Parse);
  EXPECT_FALSE(doc.getObjByNr(7, object));
  // A failed read does not spoil the next one.
  ASSERT_TRUE(doc.getObjByNr(5, object)) << errorText();
  EXPECT_EQ(object->value->data.str, "five");
  // The last object runs to the end of the file.
  EXPECT_EQ(doc.pdfObjects[5].length, static_cast<int64_t>(text.size()) - b.offsets[5]);
}

TEST_F(PdfDocumentTest, CrossReferenceStreamChecks) {
  TRACE_SCOPE("PdfDocumentTest");
  auto make = [&](const std::string& dict, const std::string& data) {
    std::string text = "%PDF-1.5\n";
    long at = static_cast<long>(text.size());
    text += "1 0 obj\n<< /Type /XRef " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
            "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return text;
  };
  struct Case {
    std::string dict;
    std::string data;
    const char* error;
  };
  const std::string twenty(20, '\0');
  const Case cases[] = {
      {"/W [1 2 1] /Size 5", twenty + "x", "Size mismatch tab.size=21, nEntries=5, w0=1, w1=2, w2=1"},
      {"/Size 5", twenty, "No W-key"},
      {"/W 3 /Size 5", twenty, "W-value is no Array"},
      {"/W [1 2] /Size 5", twenty, "Invalid arity(2) for W-array"},
      {"/W [1 2 /X] /Size 5", twenty, "Invalid type(4) im W-array"},
      {"/W [1 2 1]", twenty, "No Size-key"},
      {"/W [1 2 1] /Size 5 /Index [0]", twenty, "Invalid arity(1) for Index"},
      {"/W [1 2 1] /Size 5 /Index 3", twenty, "Expected array"},
      {"/W [1 2 1] /Size 99999999", twenty, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    PdfDocument doc;
    EXPECT_FALSE(doc.open(write("xs.pdf", make(c.dict, c.data))));
    if (c.error != nullptr) {
      EXPECT_TRUE(errorStarts(c.error)) << errorText();
    }
  }
  PdfDocument bad;
  EXPECT_FALSE(bad.open(write("notxref.pdf", "%PDF-1.5\n1 0 obj\n<< /Type /Page >>\nendobj\nstartxref\n9\n%%EOF\n")));
  EXPECT_TRUE(errorStarts("Bad type Page for crossref-stream"));
  // A stream object longer than the first chunk is read by a larger one.
  std::string big(100000, 'a');
  std::string text = make("/W [1 2 1] /Size 5 /Root 3 0 R", twenty);
  PdfDocument chunks;
  std::string withPad = "%PDF-1.5\n";
  long at = static_cast<long>(withPad.size());
  withPad += "1 0 obj\n<< /Type /XRef /W [1 2 1] /Size 5 /Pad (" + big + ") /Length 20 >>\nstream\n" + twenty +
             "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  EXPECT_FALSE(chunks.open(write("chunks.pdf", withPad)));  // parses, then has no /Root
  EXPECT_TRUE(errorStarts("root_obj(-1)")) << errorText();
}

TEST_F(PdfDocumentTest, FdfFilesHoldNoObjects) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfDocument doc;
  ASSERT_TRUE(doc.open(write("form.fdf", "%FDF-1.2\n1 0 obj << /FDF << >> >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")));
  EXPECT_TRUE(doc.isFDF);
  EXPECT_FALSE(doc.fdfData.empty());
  RefPtr<PdfObject> object;
  EXPECT_FALSE(doc.getObjByNr(1, object));
  EXPECT_TRUE(errorStarts("Oid(1) out-of-range(1--1)")) << errorText();
}

TEST_F(PdfDocumentTest, Recoverer) {
  TRACE_SCOPE("PdfDocumentTest");
  // Offsets shifted by 10 bytes and startxref into an object.
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  std::string shifted = b.text;
  shifted.insert(9, "%padding!\n");
  shifted.replace(shifted.rfind("startxref\n") + 10, std::to_string(b.xref).size(), std::string(std::to_string(b.xref).size(), '1'));
  PdfDocument plain;
  RefPtr<PdfObject> object;
  std::string path = write("shifted.pdf", shifted);
  if (plain.open(path)) {
    EXPECT_FALSE(plain.getObjByNr(1, object));
  }
  PdfDocument doc;
  doc.recoverer = new PdfRecoverer(&doc, PdfParser::TolerantLength | PdfParser::TolerantEndobj);
  ASSERT_TRUE(doc.open(path)) << errorText();
  for (int nr = 1; nr <= 3; ++nr) ASSERT_TRUE(doc.getObjByNr(nr, object)) << nr << errorText();
  EXPECT_EQ(doc.recoverer->catalogNr, 1);

  // Two tables: refused.
  std::string twoTables = b.text;
  long x2 = static_cast<long>(twoTables.size());
  twoTables += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(b.xref) +
               " >>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
  PdfDocument two;
  two.recoverer = new PdfRecoverer(&two, 0);
  EXPECT_FALSE(two.open(write("two.pdf", twoTables)));
  EXPECT_TRUE(errorStarts("recoverer->xrefs.size=2"));
  PdfDocument none;
  none.recoverer = new PdfRecoverer(&none, PdfParser::TolerantEndobj);
  EXPECT_FALSE(none.open(pdfFixture("xrefstm.pdf")));
  EXPECT_TRUE(errorStarts("recoverer->xrefs.size=0")) << errorText();
  // Numbers inside an object are not taken for objects; the scan keeps the
  // last object of a number.
  PdfRecoverer scan(&doc, 0);
  ASSERT_TRUE(scan.getObjects());
  ASSERT_TRUE(scan.getXRefs());
  ASSERT_EQ(scan.objs.size(), 4u);
  EXPECT_EQ(scan.objs[0].first, -1);
  EXPECT_EQ(scan.xrefs.size(), 1u);
  // A stream whose /Length is indirect cannot be read while the table is empty.
  auto withStream = onePageObjects();
  withStream[4] = "<< /Length 5 0 R >>\nstream\nabc\nendstream";
  withStream[5] = "3";
  PdfDocument indirect;
  indirect.recoverer = new PdfRecoverer(&indirect, 0);
  EXPECT_FALSE(indirect.open(write("indirect.pdf", buildPdf(withStream, "/Root 1 0 R").text)));
  // A /Type that is no name ends the scan.
  auto objects = onePageObjects();
  objects[4] = "<< /Type 5 >>";
  PdfDocument badType;
  badType.recoverer = new PdfRecoverer(&badType, 0);
  EXPECT_FALSE(badType.open(write("badtype.pdf", buildPdf(objects, "/Root 1 0 R").text)));
}

// Asked for, and without a recoverer attached, a table that does not read
// (an offset off, an entry broken) is rebuilt from the file's text: every object where the
// scan finds its last definition, the catalog from the newest trailer that
// reads. A file whose text holds no catalog still fails.
TEST_F(PdfDocumentTest, ADamagedTableIsRebuiltFromTheText) {
  TRACE_SCOPE("PdfDocumentTest");
  PdfBuild b = buildPdf(onePageObjects(), "/Root 1 0 R");
  // An update that replaces the page and names the table before it by an
  // offset 7 bytes off, as an editor that kept a damaged offset writes it.
  auto update = [&](const std::string& base, long prev) {
    std::string text = base;
    long page = static_cast<long>(text.size());
    text += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 >>\nendobj\n";
    long table = static_cast<long>(text.size());
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", page);
    text += "xref\n3 1\n" + std::string(entry) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(prev) +
            " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return text;
  };
  std::string shifted = b.text;
  shifted.insert(9, "%padding!\n");
  std::string brokenEntry = b.text;
  brokenEntry[brokenEntry.find(" 00000 n", b.xref) - 3] = 'x';
  struct Case {
    const char* name;
    std::string text;
    bool rotated;  // the newest definition of the page is the update's
  };
  const Case cases[] = {
      {"offsets shifted", shifted, false},
      {"startxref off", b.text.substr(0, b.text.rfind("startxref\n") + 10) + std::to_string(b.xref + 7) + "\n%%EOF\n",
       false},
      {"entry broken", brokenEntry, false},
      {"update with /Prev off", update(b.text, b.xref + 7), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<PdfObject> object;
    PdfDocument plain;
    EXPECT_FALSE(plain.open(write("rebuilt.pdf", c.text)) && plain.getObjByNr(3, object) &&
                 (object->value->lookup("Rotate") != nullptr) == c.rotated)
        << "read without a rebuild";
    PdfDocument doc;
    doc.options |= PdfDocument::RebuildDamagedTable;
    ASSERT_TRUE(doc.open(write("rebuilt.pdf", c.text))) << errorText();
    EXPECT_EQ(doc.root_obj, 1);
    EXPECT_FALSE(doc.isSignAble);
    for (int nr = 1; nr <= 3; ++nr) ASSERT_TRUE(doc.getObjByNr(nr, object)) << nr << " " << errorText();
    EXPECT_EQ(object->value->lookup("Rotate") != nullptr, c.rotated);
    PageCounter counter(doc);
    ASSERT_TRUE(counter.travert()) << errorText();
    EXPECT_EQ(counter.pages, 1);
  }
  // A table that reads but points the page into another object: the file's
  // own table leaves the page unread, one built from the text reads it.
  std::string pointsElsewhere = b.text;
  {
    char from[24], to[24];
    std::snprintf(from, sizeof from, "%010ld", b.offsets[3]);
    std::snprintf(to, sizeof to, "%010ld", b.offsets[3] + 7);
    size_t at = pointsElsewhere.find(from, static_cast<size_t>(b.xref));
    ASSERT_NE(at, std::string::npos);
    pointsElsewhere.replace(at, 10, to);
  }
  RefPtr<PdfObject> page;
  PdfDocument byTable;
  byTable.options |= PdfDocument::RebuildDamagedTable;
  ASSERT_TRUE(byTable.open(write("elsewhere.pdf", pointsElsewhere))) << errorText();
  EXPECT_FALSE(byTable.rebuilt);
  EXPECT_FALSE(byTable.getObjByNr(3, page));
  PdfDocument byText;
  byText.options |= PdfDocument::RebuildTable;
  ASSERT_TRUE(byText.open(write("elsewhere.pdf", pointsElsewhere))) << errorText();
  EXPECT_TRUE(byText.rebuilt);
  ASSERT_TRUE(byText.getObjByNr(3, page)) << errorText();
  EXPECT_EQ(page->objNr, 3);
  // An encrypted document stays refused, by its table as by its text.
  PdfBuild locked = buildPdf(onePageObjects(), "/Root 1 0 R /Encrypt 3 0 R");
  std::string lockedOff =
      locked.text.substr(0, locked.text.rfind("startxref\n") + 10) + std::to_string(locked.xref + 7) + "\n%%EOF\n";
  // A trailer that does not parse hides its /Encrypt from the table's reader.
  std::string lockedDirect = buildPdf(onePageObjects(), "/Root 1 0 R /Encrypt << /Filter /Standard >>").text;
  for (uint32_t option : {uint32_t{PdfDocument::RebuildDamagedTable}, uint32_t{PdfDocument::RebuildTable}})
    for (const std::string& text : {locked.text, lockedOff, lockedDirect}) {
      PdfDocument refused;
      refused.options |= option;
      EXPECT_FALSE(refused.open(write("locked.pdf", text)));
      EXPECT_FALSE(refused.rebuilt);
    }
  // An intact file is read by its table, as it stands.
  PdfDocument intact;
  intact.options |= PdfDocument::RebuildDamagedTable;
  ASSERT_TRUE(intact.open(write("intact.pdf", b.text)));
  EXPECT_TRUE(intact.isSignAble);
  // No catalog anywhere: the file stays unread.
  std::string noCatalog = "%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\nstartxref\n9\n%%EOF\n";
  PdfDocument none;
  none.options |= PdfDocument::RebuildDamagedTable;
  EXPECT_FALSE(none.open(write("nocatalog.pdf", noCatalog)));
}

}  // namespace
