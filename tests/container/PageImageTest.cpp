// The page-image and print-file readers on small images of their own: the
// steps without a code, the items of images that carry none, the landscape
// turn, and the files the readers write (only unique temporary files, all
// removed; the input left as it was).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "container/PrintedPackets.h"
#include "container/QvtPrintedInput.h"
#include "container/QvtReadIO.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "image/dic/DicConvert.h"
#include "support/FixtureDir.h"

namespace {

// A fresh directory that is also $TMPDIR while the test runs.
class PageImageTest : public ::testing::Test {
 protected:
  // The process ID and the test name keep parallel runs apart. A directory left by an earlier
  // process with the same ID is removed first, since mkdir fails on an existing one and its old
  // files would upset the file counts.
  void SetUp() override {
    dir_ = std::string(QV_BINARY_DIR) + "/fixtures/pageimage." + std::to_string(getpid()) + "." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir((std::string(QV_BINARY_DIR) + "/fixtures").c_str(), 0755);
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/tmp").c_str(), 0700), 0);
    const char* old = std::getenv("TMPDIR");
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    savedTmp_ = old != nullptr ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
  }
  void TearDown() override {
    // The flag tells an unset TMPDIR from an empty one, as savedTmp_ is empty in both cases.
    if (hadTmp_) {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // Skipping names with a leading dot also drops "." and "..". Subdirectories are listed like
  // files, the order is that of readdir, and a directory that cannot be opened gives an empty
  // list.
  static std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
  std::vector<std::string> tmpFiles() const { return names(dir_ + "/tmp"); }
  std::vector<std::string> dirFiles() const { return names(dir_); }

  std::string dir_;
  std::string savedTmp_;
  bool hadTmp_ = false;
};

// A black and white page of w x h with a black bar (grey palette).
void barPage(BitmapImage& page, int w, int h) {
  page.setSizePal({w, h}, standardPalette(3));
  for (int y = 0; y < h; ++y) {
    ImageLine line(static_cast<size_t>(w), 255);
    // The bar sits off centre, towards the top left. For 320 x 120 it covers rows 31 to 59 and
    // columns 40 to 159.
    if (y > h / 4 && y < h / 2)
      for (int x = w / 8; x < w / 2; ++x) line[static_cast<size_t>(x)] = 0;
    page.writeLine(0, w, line, y);
  }
}

// Returns the status of the shell, 0 on success, and discards the output. The tests call it with
// ImageMagick's convert, which must be installed.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST_F(PageImageTest, StepsWithoutACode) {
  TRACE_SCOPE("test");
  QvtReadIO reader(nullptr, nullptr);
  QvtDataList list;
  // No collection: complete, nothing changed.
  EXPECT_TRUE(QvtPrintedInput::completeDoc(reader, list));
  EXPECT_EQ(list.count(), 0);
  // A colour image without palette is not analysed.
  ASSERT_EQ(run("convert -size 40x30 xc:'#3080c0' -type TrueColor 'BMP3:" + file("colour.bmp") + "'"), 0);
  // Not empty at the start, so that the check below shows the payload being cleared.
  ByteVec payload{1};
  M01ReadInfo info;
  int32_t code = 0;
  // An image that is not analysed is no error: the call returns true, and only the code of -1 and
  // the empty payload tell that nothing was read.
  EXPECT_TRUE(QvtPrintedInput::bmp2MatrixCode(reader, payload, file("colour.bmp"), info, nullptr, code));
  EXPECT_TRUE(payload.empty());
  EXPECT_EQ(code, -1);
  // A failed addPage keeps a collection that holds slots, drops one without.
  M01TupelInfo tuple;
  // Three bytes are too short for a page, so no slot is made and the new collection is dropped
  // again. The next call starts without a collection and must end the same way.
  reader.docCompl = new QvtCompletion;
  EXPECT_FALSE(QvtPrintedInput::addPage2Completion(reader, ByteVec{1, 2, 3}, tuple));
  EXPECT_TRUE(reader.docCompl.isNull());
  EXPECT_FALSE(QvtPrintedInput::addPage2Completion(reader, ByteVec{1, 2, 3}, tuple));
  reader.docCompl = new QvtCompletion;
  const std::vector<ByteVec> pages = printedtest::printoutPages(ByteVec(300, 7), 3, 2, 3);
  // A valid page from a set of three with two needed. It gives the collection slots, which is what
  // protects it from the bad page that follows.
  ASSERT_TRUE(QvtPrintedInput::addPage2Completion(reader, pages[0], tuple));
  EXPECT_FALSE(QvtPrintedInput::addPage2Completion(reader, ByteVec{1, 2, 3}, tuple));
  ASSERT_FALSE(reader.docCompl.isNull());
  EXPECT_EQ(QvtPrintedInput::completion(reader)->storedCount(), 1);
  // Decoding too few packets fails and keeps them.
  EXPECT_FALSE(QvtPrintedInput::completeDoc(reader, list));
  EXPECT_FALSE(reader.docCompl.isNull());
  // A colour page read through the reader: a plain file, no collection.
  QvtReadIO colour(nullptr, nullptr);
  colour.setFileName(file("colour.bmp"));
  EXPECT_TRUE(colour.read());
  EXPECT_EQ(colour.items.count(), 1);
  EXPECT_TRUE(colour.docCompl.isNull());
  // An ordinary image must not leave the reader waiting for further pages.
  EXPECT_FALSE(colour.incomplete);
}

TEST_F(PageImageTest, TiffsWithoutCodesAreImageItems) {
  TRACE_SCOPE("test");
  ASSERT_EQ(run("convert -size 300x200 xc:white -fill black -draw 'rectangle 40 60 150 100' -type bilevel '" +
                file("bar.pbm") + "'"),
            0);
  // The same picture goes in twice, which makes the two pages counted below.
  ASSERT_EQ(run("convert '" + file("bar.pbm") + "' '" + file("bar.pbm") + "' -type bilevel -compress group4 '" +
                file("two.tif") + "'"),
            0);
  QvtReadIO reader(nullptr, nullptr);
  QvtDataList list;
  // Both outputs start with values that the checks below reject, so the call has to set them.
  bool signedImage = true;
  int32_t code = -1;
  EXPECT_TRUE(QvtPrintedInput::openSignedImage(reader, file("two.tif"), "tif", signedImage, code, list));
  EXPECT_FALSE(signedImage);
  EXPECT_TRUE(code == 1 || code == 2) << code;
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(reader.docCompl.isNull());
  // Bilevel: the bit-normalised TIFF, type 0, modified.
  QvtReadIO bilevel(nullptr, nullptr);
  bilevel.setFileName(file("two.tif"));
  ASSERT_TRUE(bilevel.read());
  ASSERT_EQ(bilevel.items.count(), 1);
  QvtData* item = bilevel.items.getData(0);
  EXPECT_EQ(item->dataType, IMAGE_TIF);
  EXPECT_TRUE(item->bIsModified);
  EXPECT_EQ(item->dataName, "two.tif");
  EXPECT_EQ(item->pageCount, 2);
  // Colour: the file's own bytes, type 3.
  ASSERT_EQ(run("convert -size 60x40 gradient:red-blue -compress lzw '" + file("colour.tif") + "'"), 0);
  QvtReadIO colour(nullptr, nullptr);
  colour.setFileName(file("colour.tif"));
  ASSERT_TRUE(colour.read());
  ASSERT_EQ(colour.items.count(), 1);
  EXPECT_EQ(colour.items.getData(0)->dataType, INVALID_TIF);
  EXPECT_FALSE(colour.incomplete);
  EXPECT_TRUE(tmpFiles().empty());
}

TEST_F(PageImageTest, FaxAndDicFilesWriteOnlyTheirOwnTemporaryFiles) {
  TRACE_SCOPE("test");
  BitmapImage page;
  barPage(page, 320, 120);
  ASSERT_TRUE(page.save(file("fax.bff").c_str())) << traceGetError();
  // The second save goes over an existing file. The bytes to compare with are read after it.
  ASSERT_TRUE(page.save(file("fax.bff").c_str()));
  ByteVec fax;
  ASSERT_TRUE(readFile(fax, file("fax.bff")));
  // Files the user keeps beside the input under the names the old reader
  // wrote stay as they are.
  ASSERT_TRUE(writeFile(ByteVec{'k', 'e', 'e', 'p'}, file("fax.bff.tif")));
  {
    QvtReadIO direct(nullptr, nullptr);
    QvtDataList list;
    EXPECT_TRUE(QvtPrintedInput::openBff(direct, list, file("fax.bff"))) << traceGetError();
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(file("fax.bff"));
    ASSERT_TRUE(reader.read());
    ASSERT_EQ(reader.items.count(), 1);
    QvtData* item = reader.items.getData(0);
    EXPECT_EQ(item->dataType, NOSPECIALIZED_DATA);
    // The item carries the fax file's own bytes and not a converted image.
    EXPECT_EQ(item->dataBytes, fax);
    EXPECT_EQ(item->dataName, "fax.bff");
    EXPECT_TRUE(item->bIsModified);
    // Checked while both readers are still alive, so the temporary files must be gone before the
    // readers are destroyed.
    EXPECT_TRUE(tmpFiles().empty());
  }
  // The count includes the tmp directory itself. Any visible file written beside the input would
  // raise it.
  EXPECT_EQ(dirFiles().size(), 3u);  // fax.bff, fax.bff.tif, tmp
  ByteVec kept;
  ASSERT_TRUE(readFile(kept, file("fax.bff.tif")));
  EXPECT_EQ(kept, (ByteVec{'k', 'e', 'e', 'p'}));

  // A DIC file without codes: one item of type 1 with its pages.
  ByteVec tiff;
  BitmapImage dicPage;
  barPage(dicPage, 400, 300);
  ASSERT_TRUE(dicPage.save(file("page.tif").c_str()));
  ASSERT_TRUE(readFile(tiff, file("page.tif")));
  DicImage dic;
  std::vector<int32_t> lossy;
  ByteVec dicBytes;
  // The DIC file is built from a saved TIFF page, so the test needs no stored sample.
  ASSERT_TRUE(tiff2dic(tiff, dic, lossy));
  ASSERT_TRUE(dic.writeFile(dicBytes));
  ASSERT_TRUE(writeFile(dicBytes, file("page.dic")));
  {
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(file("page.dic"));
    ASSERT_TRUE(reader.read());
    ASSERT_EQ(reader.items.count(), 1);
    EXPECT_EQ(reader.items.getData(0)->dataType, IMAGE_DIC);
    EXPECT_EQ(reader.items.getData(0)->getDicPageCount(), 1);
    EXPECT_TRUE(tmpFiles().empty());
  }
  ByteVec after;
  ASSERT_TRUE(readFile(after, file("page.dic")));
  EXPECT_EQ(after, dicBytes);
  // A DIC file that does not decode fails; the item keeps the raw bytes.
  ASSERT_TRUE(writeFile(ByteVec{'D', 'I', 'C', 0, 1, 2}, file("bad.dic")));
  QvtReadIO bad(nullptr, nullptr);
  QvtDataList list;
  // A false result does not mean an empty list: the item is added although decoding fails.
  EXPECT_FALSE(QvtPrintedInput::openDic(bad, list, file("bad.dic")));
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.getData(0)->dataBytes, (ByteVec{'D', 'I', 'C', 0, 1, 2}));
}

TEST_F(PageImageTest, PrintFilesBecomeImageItems) {
  TRACE_SCOPE("test");
  const std::string esc = "\x1b";
  // In PCL this moves the cursor to 200,300 and fills a solid rectangle 40 wide and 20 high; the
  // form feed at the end ejects the page.
  const std::string pagePcl = esc + "*p200x300Y" + esc + "*c40a20b0P\f";
  ASSERT_TRUE(writeFile(ByteVec(pagePcl.begin(), pagePcl.end()), file("one.pcl")));
  std::string three = pagePcl + pagePcl + pagePcl;
  ASSERT_TRUE(writeFile(ByteVec(three.begin(), three.end()), file("three.pcl")));
  ASSERT_TRUE(writeFile(ByteVec(three.begin(), three.end()), file("protocol.kylpo")));
  // The same page without the form feed. Nothing is ejected, and openPcl below is expected to fail
  // on it.
  const std::string noFeed = esc + "*p200x300Y" + esc + "*c40a20b0P";
  ASSERT_TRUE(writeFile(ByteVec(noFeed.begin(), noFeed.end()), file("nofeed.pcl")));
  {
    QvtReadIO reader(nullptr, nullptr);
    QvtDataList list;
    ASSERT_TRUE(QvtPrintedInput::openPcl(reader, list, file("three.pcl")));
    ASSERT_EQ(list.count(), 1);
    QvtData* item = list.getData(0);
    // Three form feeds give one item with three pages, not three items.
    EXPECT_EQ(item->getDicPageCount(), 3);
    EXPECT_EQ(item->dataType, IMAGE_TIF);
    EXPECT_GE(item->dataName.size(), 4u);
    EXPECT_EQ(item->dataName.substr(item->dataName.size() - 4), ".tif");
    EXPECT_TRUE(item->bIsModified);
    ASSERT_GE(item->dataBytes.size(), 4u);
    // A TIFF file begins with its byte order, "II" or "MM".
    EXPECT_TRUE(item->dataBytes[0] == 'I' || item->dataBytes[0] == 'M');
  }
  {
    QvtReadIO reader(nullptr, nullptr);
    QvtDataList list;
    ASSERT_TRUE(QvtPrintedInput::openPcl(reader, list, file("protocol.kylpo")));
    ASSERT_EQ(list.count(), 1);
    const std::string name = list.getData(0)->dataName;
    ASSERT_EQ(name.size(), 18u) << name;
    // The first character that is no digit is at index 14, so the name is 14 digits followed by
    // ".tif", 18 characters in all.
    EXPECT_EQ(name.find_first_not_of("0123456789"), 14u) << name;
    EXPECT_EQ(name.substr(14), ".tif");
  }
  QvtReadIO none(nullptr, nullptr);
  QvtDataList list;
  EXPECT_FALSE(QvtPrintedInput::openPcl(none, list, file("nofeed.pcl")));
  // Through the reader; the print file stays.
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(file("one.pcl"));
  EXPECT_TRUE(reader.read());
  EXPECT_EQ(reader.items.count(), 1);
  ByteVec after;
  // The input must remain on disk with the same bytes after the reader has turned it into an image
  // item.
  ASSERT_TRUE(readFile(after, file("one.pcl")));
  EXPECT_EQ(after, ByteVec(pagePcl.begin(), pagePcl.end()));
  EXPECT_TRUE(tmpFiles().empty());
}

TEST_F(PageImageTest, LandscapeItemsHaveTheirScansTurned) {
  TRACE_SCOPE("test");
  // An A4-landscape page (ratio 1.41) and a portrait one, as DIC images.
  auto dicOf = [&](int w, int h, QvtData& item) {
    BitmapImage page;
    barPage(page, w, h);
    // The width in the name keeps the two pages apart, as p248.tif and p350.tif. ASSERT inside the
    // lambda leaves only the lambda; the test body would go on after a failure.
    const std::string path = file("p" + std::to_string(w) + ".tif");
    ASSERT_TRUE(page.save(path.c_str()));
    ByteVec tiff;
    ASSERT_TRUE(readFile(tiff, path));
    std::vector<int32_t> lossy;
    ASSERT_TRUE(tiff2dic(tiff, item.dic, lossy));
  };
  BitmapImage scan;
  // The scan is landscape in both cases below, so the item's own DIC page has to decide whether it
  // is turned.
  barPage(scan, 350, 248);
  ASSERT_TRUE(scan.save(file("scan.bmp").c_str()));
  ByteVec scanBytes;
  ASSERT_TRUE(readFile(scanBytes, file("scan.bmp")));

  QvtPagedData portrait;
  dicOf(248, 350, portrait);
  portrait.pages.addPage().scanPath = file("scan.bmp");
  // The DIC page is 248 x 350, so the landscape scan keeps its path.
  EXPECT_FALSE(QvtPrintedInput::turnInputBmpIfLandscape(portrait, portrait.pages));
  EXPECT_EQ(portrait.pages.getPage(0).scanPath, file("scan.bmp"));

  QvtPagedData landscape;
  dicOf(350, 248, landscape);
  landscape.pages.addPage().scanPath = file("scan.bmp");
  landscape.pages.addPage();  // no scan: left alone
  EXPECT_TRUE(QvtPrintedInput::turnInputBmpIfLandscape(landscape, landscape.pages));
  // The page now points to another file. That file is a BMP with the sides swapped, 350 x 248
  // turned into 248 x 350.
  const std::string turned = landscape.pages.getPage(0).scanPath;
  EXPECT_NE(turned, file("scan.bmp"));
  EXPECT_TRUE(landscape.pages.getPage(1).scanPath.empty());
  BitmapImage back;
  ASSERT_TRUE(back.loadFirstPage(turned.c_str(), "bmp", nullptr)) << traceGetError();
  EXPECT_EQ(back.width(), 248);
  EXPECT_EQ(back.height(), 350);
  // The scan file itself is untouched.
  ByteVec after;
  // The caller's scan is only read; the turned image may not be written over it.
  ASSERT_TRUE(readFile(after, file("scan.bmp")));
  EXPECT_EQ(after, scanBytes);
  // Without pages there is nothing to turn.
  QvtPagedData empty;
  EXPECT_FALSE(QvtPrintedInput::turnInputBmpIfLandscape(empty, empty.pages));
}

}  // namespace
