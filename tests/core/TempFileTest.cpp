/*
 * Checks two sources of temporary files: a manager that makes names, records them and, when built
 * with 1, removes the files at its end, and TempFile, which makes files in the system's temporary
 * directory. Names come with an empty file already made, so the tests look at its mode and content
 * before anything is written. Work happens in scratch directories, and tests of default locations
 * point the temporary directory there first.
 */
#include "core/TempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/File.h"
#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {

// Looks at the entry itself without following it, so a link whose target is missing still counts
// as existing.
bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }
// Returns -1 when there is no such file, which no comparison with a real mode can match.
int mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

TEST(TempFileTest, NumberedNamesWithPrefix) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  TempFileManager first(0), second(0);
  first.setPrefix(UniString(dir / "rd"));
  second.setPrefix(UniString(dir / "rd"));
  UniString a, b, c;
  ASSERT_TRUE(first.newFileName("pdf", a));
  ASSERT_TRUE(second.newFileName("pdf", b));
  // One counter across managers: consecutive numbers.
  std::string an = a.toString().substr((dir / "rd").size());
  std::string bn = b.toString().substr((dir / "rd").size());
  // stoul stops at the dot, so the extension need not be cut off. The difference of 1 relies on no
  // other name being asked for in between.
  EXPECT_EQ(std::stoul(bn), std::stoul(an) + 1);
  EXPECT_EQ(an.substr(an.size() - 4), ".pdf");

  // A name that exists is skipped and its number used up.
  unsigned next = std::stoul(bn) + 1;
  dir.put("rd" + std::to_string(next) + ".dat", "x");
  ASSERT_TRUE(first.newFileName(nullptr, c));
  // With b numbered 7, the file planted as 8 is passed over and c gets 9. A null extension gives
  // ".dat".
  EXPECT_EQ(c.toString(), dir / ("rd" + std::to_string(next + 1) + ".dat"));
  // a and c. The counter is shared, but b is recorded by the manager that made it.
  EXPECT_EQ(first.files().size(), 2);
  // Each name is made at once as an empty private file: nobody can take it,
  // or put a link there, before the caller writes it.
  for (const UniString& made : {a, b, c}) {
    EXPECT_EQ(mode(made.toString()), 0600) << made.toString();
    EXPECT_EQ(slurp(made.toString()), "");
  }
  // A planted link is a taken name: skipped, and what it points at untouched.
  ScratchDir outside;
  std::string target = outside.put("target", "keep");
  unsigned planted = std::stoul(c.toString().substr((dir / "rd").size())) + 1;
  ASSERT_EQ(::symlink(target.c_str(), (dir / ("rd" + std::to_string(planted) + ".dat")).c_str()), 0);
  UniString d;
  ASSERT_TRUE(first.newFileName(nullptr, d));
  EXPECT_EQ(d.toString(), dir / ("rd" + std::to_string(planted + 1) + ".dat"));
  EXPECT_EQ(slurp(target), "keep");
  // A prefix in a missing directory gives no name.
  TempFileManager nowhere(0);
  nowhere.setPrefix(UniString(dir / "missing/rd"));
  UniString none("old");
  EXPECT_FALSE(nowhere.newFileName(nullptr, none));
  // A failed call clears the output, so the old name cannot be mistaken for a new one, and nothing
  // is recorded.
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nowhere.files().size(), 0);
}

TEST(TempFileTest, DefaultNamesLieInAPrivateDirectory) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir tmp;
  TmpDirOverride override(tmp.path());
  TempFileManager manager(1);
  std::string name = manager.newFileNameString(nullptr);
  ASSERT_FALSE(name.empty());
  std::string directory = File::getDirectory(name);
  // The name lies one level down, in a directory made inside the temporary directory and open to
  // its owner alone.
  EXPECT_EQ(File::getDirectory(directory), tmp.path());  // not the current directory
  EXPECT_EQ(mode(directory), 0700);
  EXPECT_EQ(File::getExtension(name), "dat");
}

TEST(TempFileTest, NamesForSources) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  TempFileManager manager(0);
  manager.setPrefix(UniString(dir / "rd"));
  EXPECT_EQ(manager.newFileNameFor(UniString("doc.pdf"), "pdf"), dir / "doc.pdf");
  EXPECT_EQ(mode(dir / "doc.pdf"), 0600);  // made, as the numbered names are
  // The first call made doc.pdf, so the name is taken and the second gets the suffix _1.
  EXPECT_EQ(manager.newFileNameFor(UniString("doc.pdf"), "pdf"), dir / "doc_1.pdf");
  EXPECT_EQ(mode(dir / "doc_1.pdf"), 0600);
  // The numbered names that chose the directory are recorded but no files;
  // the returned files are recorded too.
  EXPECT_EQ(manager.files().size(), 4);
  EXPECT_TRUE(manager.contains(UniString(dir / "doc.pdf")));
  EXPECT_TRUE(manager.contains(UniString(dir / "doc_1.pdf")));
  for (int i = 0; i < manager.files().size(); ++i) {
    std::string name = manager.files().get(i).toString();
    // Picks out the numbered names by their prefix; the files named after doc do not match it.
    if (name.rfind(dir / "rd", 0) == 0) {
      EXPECT_FALSE(exists(name)) << name;
    }
  }
  // Names from documents cannot leave the directory.
  EXPECT_EQ(manager.newFileNameFor(UniString("../../etc/x.pdf"), "pdf"), dir / "x.pdf");
  // Both dots become underscores. In the next case the umlaut and the blank become one underscore
  // each, and the source's extension gives way to the one asked for.
  EXPECT_EQ(manager.newFileNameFor(UniString(".."), "pdf"), dir / "__.pdf");
  EXPECT_EQ(manager.newFileNameFor(UniString("Ä b.txt"), "pdf"), dir / "__b.pdf");
}

TEST(TempFileTest, NamesForSourcesGoWithTheManager) {
  ScratchDir dir;
  {
    TempFileManager manager(1);
    manager.setPrefix(UniString(dir / "rd"));
    EXPECT_EQ(manager.newFileNameFor(UniString("doc.pdf"), "pdf"), dir / "doc.pdf");
    EXPECT_TRUE(exists(dir / "doc.pdf"));
    EXPECT_TRUE(exists(manager.newFileNameString("dat")));
  }
  // Empty means that the numbered file went too, not just the one named after the source.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// At exit the private directory goes with every file made in it, also those
// of managers that keep their files.
TEST(TempFileTest, PrivateDirectoryIsRemovedAtExit) {
  ScratchDir tmp;
  // The statement runs in a child process. std::exit runs the exit handlers but not the
  // destructors of the block's locals, so the removal cannot come from the manager or the
  // override. Code 0 also requires that the directory held something just before the exit;
  // otherwise finding it empty afterwards would prove nothing.
  EXPECT_EXIT(
      {
        TmpDirOverride override(tmp.path());
        TempFileManager keeping(0);
        bool made = !keeping.newFileNameString(nullptr).empty() &&
                    !keeping.newFileNameFor(UniString("doc.pdf"), "pdf").empty() &&
                    !keeping.newFileNameFor(UniString("doc.pdf"), "pdf").empty();
        std::exit(made && !std::filesystem::is_empty(tmp.path()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(TempFileTest, RecordingAndRemoval) {
  ScratchDir dir;
  std::string one = dir.put("one", "x");
  std::string two = dir.put("two", "x");
  {
    TraceCapture capture("TempFileManager::resetFiles nohdr");
    TRACE_SCOPE("test");
    TempFileManager manager(1);
    manager.add(UniString(one));
    manager.add(UniString(one));  // recorded already
    manager.add(static_cast<const char*>(nullptr));
    manager.add(UniString(dir / "ONE"));  // case matters
    manager.add(UniString(dir / "never"));
    // one, ONE and never. The repeated name and the null pointer add no record, and a name is
    // recorded whether or not its file exists.
    EXPECT_EQ(manager.files().size(), 3);
    EXPECT_TRUE(manager.contains(UniString(one)));
    EXPECT_FALSE(manager.contains(UniString(dir / "One")));
    // True although "never" could not be removed; the failure appears in the trace. The list is
    // emptied all the same.
    EXPECT_TRUE(manager.resetFiles());
    EXPECT_EQ(manager.files().size(), 0);
    EXPECT_FALSE(exists(one));
    std::string trace = capture.text();
    EXPECT_NE(trace.find("remove (" + one + ")"), std::string::npos);
    EXPECT_NE(trace.find("remove (" + dir / "never" + ")\nfailed"), std::string::npos) << trace;
    // Added after the reset, so this file is left for the manager's destructor.
    manager.add(two.c_str());
  }
  EXPECT_FALSE(exists(two));  // removed with the manager
  std::string three = dir.put("three", "x");
  {
    TempFileManager keeping(0);
    keeping.add(three.c_str());
  }
  EXPECT_TRUE(exists(three));
}

TEST(TempFileTest, SystemTemporaryFiles) {
  ScratchDir tmp;
  TmpDirOverride override(tmp.path());
  std::string blockFile, kept;
  {
    TraceCapture capture("TempFile::~TempFile nohdr");
    TRACE_SCOPE("test");
    std::string a, b;
    ASSERT_TRUE(TempFile::getName(a));
    ASSERT_TRUE(TempFile::getName(b));
    EXPECT_NE(a, b);
    EXPECT_EQ(File::getDirectory(a), tmp.path());
    EXPECT_EQ(fileName(a).substr(0, 3), "TMP");
    EXPECT_EQ(File::getExtension(a), "tmp");
    EXPECT_EQ(mode(a), 0600);
    EXPECT_EQ(slurp(a), "");
    kept = a;
    {
      // The inner block ends the object's life, and with it the file's, while the capture is still
      // open to record the unlink.
      TempFile block;
      ASSERT_TRUE(block.getNameWithBlockLifeTime(blockFile));
      EXPECT_TRUE(exists(blockFile));
    }
    EXPECT_FALSE(exists(blockFile));
    EXPECT_NE(capture.text().find("called unlink(" + blockFile + ")"), std::string::npos);

    std::string written = TempFile::write(ByteVec{'a', 'b'});
    EXPECT_EQ(slurp(written), "ab");
    EXPECT_EQ(mode(written), 0600);
    std::string empty = TempFile::write(ByteVec{});
    // An empty name stands for failure, so writing no bytes must still give a file.
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(slurp(empty), "");
  }
  EXPECT_TRUE(exists(kept));  // getName's files are the caller's
  {
    // With this option set, the end of the TempFile object leaves its file in place.
    TraceCapture capture("keep-temp-files");
    TRACE_SCOPE("test");
    std::string name;
    {
      TempFile block;
      ASSERT_TRUE(block.getNameWithBlockLifeTime(name));
    }
    EXPECT_TRUE(exists(name));
  }
}

TEST(TempFileTest, UnwritableTemporaryDirectory) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir tmp;
  TmpDirOverride override(tmp.path());
  ReadOnlyGuard readOnly(tmp.path());
  // If the directory still took files, the failures expected below would not occur.
  ASSERT_TRUE(readOnly.active());
  std::string name = "stale";
  EXPECT_FALSE(TempFile::getName(name));
  EXPECT_EQ(std::string(traceGetError()).rfind("GetTempFileName() failed, errno=", 0), 0u);
  EXPECT_EQ(TempFile::write(ByteVec{1}), "");
  TempFile block;
  EXPECT_FALSE(block.getNameWithBlockLifeTime(name));
  // A failed request leaves no name behind, so the destructor has nothing to remove.
  EXPECT_TRUE(block.names().empty());
}
