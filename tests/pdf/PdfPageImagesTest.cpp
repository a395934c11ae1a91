/*
 * Runs pdf2Bmps on fixture documents and checks the BMP files, counts and producer text it hands
 * back. Pixels are compared by turning our BMP into PBM with netpbm and reading it, like the
 * reference image, into rows of bits. The fixture class holds the output variables and removes the
 * written files after each test. The last test drives the BMP writer functions directly, from
 * header lengths through row writing to refused sizes.
 */
#include "pdf/PdfPageImages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Exceptions.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "matrixcode/PageBitmapFiles.h"
#include "pdf/PdfTestSupport.h"

namespace {

// Pixels of a PBM (P4) file: rows of 0 (white) and 1 (black).
struct Bits {
  int width = 0;
  int height = 0;
  std::vector<std::vector<int>> rows;
};

// Appends to out.rows, so pass a fresh Bits. Empty text, a comment in the header, or fewer bytes
// than the size calls for gives false.
bool readPbm(const std::string& text, Bits& out) {
  std::istringstream in(text);
  std::string magic;
  in >> magic >> out.width >> out.height;
  if (magic != "P4" || out.width <= 0 || out.height <= 0) return false;
  // Exactly one whitespace byte separates the height from the pixels. Skipping more could swallow
  // pixel bytes that happen to look like whitespace.
  in.get();
  // Rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2.
  size_t rowBytes = static_cast<size_t>(out.width + 7) / 8;
  for (int y = 0; y < out.height; ++y) {
    std::string row(rowBytes, '\0');
    if (!in.read(row.data(), static_cast<std::streamsize>(rowBytes))) return false;
    std::vector<int> bits;
    // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6.
    for (int x = 0; x < out.width; ++x) bits.push_back((static_cast<unsigned char>(row[static_cast<size_t>(x / 8)]) >> (7 - x % 8)) & 1);
    out.rows.push_back(bits);
  }
  return true;
}

// Our BMP through netpbm's reader.
bool bmpAsPbm(const std::string& bmp, Bits& out) {
  // -threshold turns each pixel into black or white by itself; the default dithering would spread
  // error to its neighbours. If a tool is absent the output is empty and readPbm returns false.
  return readPbm(runCommand("bmptopnm '" + bmp + "' 2>/dev/null | ppmtopgm 2>/dev/null | pgmtopbm -threshold 2>/dev/null"), out);
}

class PdfPageImagesTest : public ::testing::Test {
 protected:
  // paths_ stays null when no image was extracted, and an entry may name a file that was not
  // written, so the result of unlink is ignored.
  void TearDown() override {
    if (paths_) {
      for (size_t i = 0; i < paths_->size(); ++i)
        if (!paths_->get(i).empty()) unlink(paths_->get(i).c_str());
    }
  }
  // producer_ works both ways: the expected text goes in, and the document's own producer comes
  // back in the same buffer. It therefore has to be filled again before each call.
  int run(const std::string& file, const char* expected, const ProgressInfo* progress = nullptr) {
    std::snprintf(producer_, sizeof producer_, "%s", expected);
    return pdf2Bmps(pdfFixture(file), bmpCount_, paths_, pageCount_, isOwn_, producer_, sizeof producer_, dir_, progress);
  }
  std::string dir_ = scratchDir("pageimages");
  char producer_[1024] = {};
  // -1 is no valid count or flag, so an output that was not set is noticed.
  int bmpCount_ = -1;
  int pageCount_ = -1;
  int isOwn_ = -1;
  std::unique_ptr<FileNameArray> paths_;
};

TEST_F(PdfPageImagesTest, G4ImageHasThePixelsPdfimagesGives) {
  TRACE_SCOPE("PdfPageImagesTest");
  ASSERT_EQ(run("g4.pdf", "libtiff"), 0) << traceGetError();
  EXPECT_EQ(isOwn_, 1);
  EXPECT_EQ(std::string(producer_), readLines(pdfFixture("g4.producer")).at(0));
  EXPECT_EQ(pageCount_, 1);
  ASSERT_EQ(bmpCount_, 1);
  std::string bmp = paths_->get(0);
  ASSERT_FALSE(bmp.empty());
  EXPECT_EQ(bmp.rfind(dir_ + "/t" + std::to_string(getpid()) + "_", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(bmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Rows are padded to 32 bits: (300 + 31) / 32 = 10 words, 40 bytes, so the file has 62 + 200 *
  // 40 = 8062 bytes.
  int64_t rowBytes = (300 + 31) / 32 * 4;
  EXPECT_EQ(st.st_size, 62 + 200 * rowBytes);
  ByteVec bytes = readAll(bmp);
  EXPECT_EQ(bytes[54], 255);  // palette: white, then black
  EXPECT_EQ(bytes[58], 0);
  Bits ours;
  Bits peer;
  ASSERT_TRUE(bmpAsPbm(bmp, ours));
  ASSERT_TRUE(readPbm(readText(pdfFixture("g4-000.ref.pbm")), peer));
  EXPECT_EQ(ours.width, peer.width);
  EXPECT_EQ(ours.height, peer.height);
  // Compared inside EXPECT_TRUE so that a mismatch does not print every pixel.
  EXPECT_TRUE(ours.rows == peer.rows);
}

TEST_F(PdfPageImagesTest, FlateAndUnfilteredImages) {
  TRACE_SCOPE("PdfPageImagesTest");
  ASSERT_EQ(run("own_images.pdf", "Quorvant PDF"), 0) << traceGetError();
  // The expected text was shorter than this, so a match does not need the whole producer string.
  EXPECT_EQ(std::string(producer_), "Quorvant PDF 1.0 2.3");
  EXPECT_EQ(pageCount_, 2);
  ASSERT_EQ(bmpCount_, 3);
  // Objects 6 (Flate), 7 (no filter), 8 (DCT: a path, no file).
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Bits ours;
    Bits peer;
    ASSERT_TRUE(bmpAsPbm(paths_->get(static_cast<size_t>(i)), ours));
    ASSERT_TRUE(readPbm(readText(pdfFixture("own-00" + std::to_string(i) + ".ref.pbm")), peer));
    EXPECT_EQ(ours.width, peer.width);
    EXPECT_TRUE(ours.rows == peer.rows);
  }
  ByteVec flate = readAll(paths_->get(0));
  ASSERT_EQ(flate.size(), 62u + 3 * 4);  // 10 pixels: rows of 4 bytes
  EXPECT_EQ(flate[54], 0);               // palette black, white
  EXPECT_EQ(flate[58], 255);
  // The first image row is the last row of the file: 0xFF 0x00.
  EXPECT_EQ(flate[62], 0xFF);
  EXPECT_EQ(flate[63], 0x00);
  // Ten pixels fill two bytes; the other two of the row are padding and must be zero.
  EXPECT_EQ(flate[64], 0);
  // Two stored rows of 4 bytes further on, which is the image's top row.
  EXPECT_EQ(flate[62 + 8], 0b10110011);
  std::string dct = paths_->get(2);
  ASSERT_FALSE(dct.empty());
  struct stat st;
  // A non-empty path is thus no proof that a file exists; callers have to check before opening it.
  EXPECT_NE(stat(dct.c_str(), &st), 0);
}

TEST_F(PdfPageImagesTest, OtherDocumentsAndFailures) {
  TRACE_SCOPE("PdfPageImagesTest");
  // A document from another producer is a normal result: the call returns 0 and only isOwn_ tells
  // the difference.
  ASSERT_EQ(run("other_images.pdf", "Quorvant PDF"), 0);
  EXPECT_EQ(isOwn_, 0);
  EXPECT_FALSE(paths_);
  ASSERT_EQ(run("other_images.pdf", ""), 0);  // an empty expected text matches any producer
  EXPECT_EQ(isOwn_, 1);
  EXPECT_EQ(bmpCount_, 3);
  ASSERT_EQ(run("cut.pdf", "Quorvant PDF"), 0);  // no readable PDF
  EXPECT_EQ(isOwn_, 0);
  // The empty text accepts any producer, so this -1 cannot stem from a mismatch.
  EXPECT_EQ(run("encrypted.pdf", ""), -1);
  std::string missing = dir_ + "/missing";
  EXPECT_EQ(pdf2Bmps(missing, bmpCount_, paths_, pageCount_, isOwn_, producer_, sizeof producer_, dir_, nullptr), -1);
}

TEST_F(PdfPageImagesTest, ProgressAndCancel) {
  TRACE_SCOPE("PdfPageImagesTest");
  double value = 0.0;
  ProgressInfo progress(&value, nullptr, 0.5, 1.0);
  ASSERT_EQ(run("own_images.pdf", "Quorvant", &progress), 0);
  EXPECT_DOUBLE_EQ(value, 1.0);
  struct Cancel : ProgressHandler {
    bool shouldEscape() override { return true; }
    void set(double) override {}
  } cancel;
  ProgressInfo aborting(nullptr, &cancel);
  // The first run has already left its files here, so the count is compared with its earlier value
  // and not with zero. An equal count shows that the cancelled run left no file behind.
  std::string before = runCommand("ls '" + dir_ + "' | wc -l");
  EXPECT_THROW(run("own_images.pdf", "Quorvant", &aborting), EscapeException);
  EXPECT_EQ(runCommand("ls '" + dir_ + "' | wc -l"), before);
}

TEST(BmpWriter, HeaderSizesAndRows) {
  TRACE_SCOPE("BmpWriterTest");
  EXPECT_EQ(BMPlenfileheader(1), 14);
  EXPECT_EQ(BMPleninfoheader(1), 40);
  EXPECT_EQ(BMPleninfoheader(2), 12);
  EXPECT_EQ(BMPlenrgbtable(1, 1), 8);
  // 14 bytes of file header, 40 of info header and two palette entries of 4 bytes.
  EXPECT_EQ(BMPoffbits(1, 1), 62);
  EXPECT_EQ(BMPleninfoheader(3), 0);
  EXPECT_EQ(std::string(traceGetError()).rfind("kind=3", 0), 0u);
  std::string dir = scratchDir("bmpwriter");
  // 1700 x 2200 pixels: 216 bytes a row, 475262 bytes in all.
  std::unique_ptr<BmpFile> bmp = newBmp(dir + "/big.bmp", 0, 1700, 2200);
  ASSERT_TRUE(bmp);
  // (1700 + 31) / 32 = 54 words of 4 bytes.
  EXPECT_EQ(bmp->rowBytes, 216);
  // Only the (1700 + 7) / 8 = 213 bytes that hold pixels are supplied; bmpWriteRow returns 216,
  // the length with padding. Row numbers start at 1.
  ByteVec row(213, 0xAA);
  for (int r = 1; r <= 2200; ++r) ASSERT_EQ(bmpWriteRow(*bmp, r, row.data()), 216);
  // The total must be set before updBmpHeader, and the header updated before the file is closed.
  bmp->fileSize = 62 + 2200 * 216;
  EXPECT_EQ(updBmpHeader(*bmp), 0);
  closeBmp(bmp);
  struct stat st;
  ASSERT_EQ(stat((dir + "/big.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 475262);
  // 250000000 bytes a row times 2000000000 rows is far beyond the 32-bit size field of a BMP
  // header.
  EXPECT_FALSE(newBmp(dir + "/huge.bmp", 0, 2000000000, 2000000000));
  EXPECT_FALSE(newBmp(dir + "/zero.bmp", 0, 0, 10));
  EXPECT_FALSE(newBmp(dir + "/no/such/dir.bmp", 0, 8, 8));
  // Short data: the missing rows are zeros, nothing is read past the data.
  uchar two[2] = {0xFF, 0xFF};
  EXPECT_EQ(flat2bmp(two, 2, 8, 8, dir + "/bad.bmp"), -1);  // no zlib stream
  EXPECT_EQ(fax42bmp(two, 2, 70000, 2, dir + "/wide.bmp"), -1);
}

}  // namespace
