/*
 * Checks path helpers in two groups: pure text functions, run through tables of inputs and
 * expected results, and functions that look at the disk, run against files made in scratch
 * directories. The text tests need no set-up, while those that compare error texts hold a trace
 * capture and scope. Several helpers exist both for std::string and for UniString, and the two
 * forms may differ in whether they return the result or change their argument.
 */
#include "core/File.h"

#include <gtest/gtest.h>

#include <string>

#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

TEST(FileTest, PathTexts) {
  // Extensions come back in lower case while names keep their spelling, and surrounding quotes are
  // dropped. A file directly under the root gives an empty directory, just like a bare name, so
  // the directory text alone cannot tell "/b.txt" from "b.txt".
  struct Case {
    std::string path, extension, name, directory;
  } cases[] = {
      {"/docs/Report.PDF", "pdf", "Report.PDF", "/docs"},
      {"archive.tar.gz", "gz", "archive.tar.gz", ""},
      {".profile", "profile", ".profile", ""},
      {"name.", "", "name.", ""},
      {"/my.dir/readme", "", "readme", "/my.dir"},
      {"/a/", "", "", "/a"},
      {"\"/a/b.TXT\"", "txt", "b.TXT", "/a"},
      {"/b.txt", "txt", "b.txt", ""},
      {"b.txt", "txt", "b.txt", ""},
      {"", "", "", ""},
      {"\"", "", "", ""},
      {"a\\b.txt", "txt", "a\\b.txt", ""},  // a backslash is part of a Linux name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(File::getExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(fileName(c.path), c.name) << c.path;
    EXPECT_EQ(File::getDirectory(c.path), c.directory) << c.path;
  }
  EXPECT_EQ(fileName(UniString("/x/y.z")).toString(), "y.z");
  EXPECT_EQ(File::getSeparator(), "/");
}

TEST(FileTest, SeparatorsAndExtensions) {
  // An empty path counts as already ended. Appending to it below therefore leaves it empty, where
  // adding a slash would turn "no directory" into the root.
  EXPECT_TRUE(File::hasTrailingSeparator(""));
  EXPECT_TRUE(File::hasTrailingSeparator("/a/"));
  EXPECT_FALSE(File::hasTrailingSeparator("/a"));
  EXPECT_EQ(File::appendSeperator("/a"), "/a/");
  EXPECT_EQ(File::appendSeperator("/a/"), "/a/");
  EXPECT_EQ(File::appendSeperator(""), "");
  UniString u("/a");
  // This form changes its argument, unlike the one above that returns the new text.
  File::appendSeperator(u);
  EXPECT_EQ(u.toString(), "/a/");
  File::appendSeperator(u);
  EXPECT_EQ(u.toString(), "/a/");
  UniString empty;
  File::appendSeperator(empty);
  EXPECT_TRUE(empty.empty());

  // The flag decides whether the last dot goes too, and the count how many extensions are cut, so
  // two cuts turn "a.tar.gz" into "a". A count beyond the extensions present does no harm, and
  // dots in a directory name are not touched.
  struct Case {
    std::string path;
    bool withDot;
    int count;
    std::string result;
  } cases[] = {
      {"a.tar.gz", true, 1, "a.tar"}, {"a.tar.gz", true, 2, "a"},   {"a.tar.gz", false, 1, "a.tar."},
      {"plain", true, 3, "plain"},    {"/d.x/plain", true, 1, "/d.x/plain"}, {".gz", true, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(File::removeFileExtension(c.path, c.withDot, c.count), c.result) << c.path;

  // Only ASCII letters are lowered; the bytes of the umlaut must pass through unchanged.
  std::string mixed = "AbC-Ä";
  strToLower(mixed);
  EXPECT_EQ(mixed, "abc-Ä");
  EXPECT_TRUE(File::isUncPath(UniString("//server/share")));
  // Two slashes alone are not enough, a name has to follow them.
  EXPECT_FALSE(File::isUncPath(UniString("//")));
  EXPECT_FALSE(File::isUncPath(UniString("/a/b")));
}

TEST(FileTest, ValidFileNames) {
  // Each UTF-16 unit that is not accepted becomes one underscore, so the comma and the blank after
  // "Müller" give two and the length never changes.
  struct Case {
    std::u16string input;
    std::string output;
  } cases[] = {
      {u"Max Müller, 2006", "Max_M_ller__2006"},
      {u"ok_name.1.pdf", "ok_name.1.pdf"},
      {u"../../etc/passwd", ".._.._etc_passwd"},
      {u"..", "__"},  // would name the parent directory
      {u".", "_"},
      {u"\U0001F600", "__"},  // two UTF-16 units
      {u"", ""},
  };
  for (const Case& c : cases) {
    // The old content shows that the output is replaced, even when the input is empty.
    UniString out("stale");
    EXPECT_TRUE(File::toValidFileName(UniString(c.input), out));
    EXPECT_EQ(out.toString(), c.output);
    EXPECT_EQ(out.length(), static_cast<int>(c.input.size()));
  }
}

TEST(FileTest, ExistenceAndRemoval) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string file = dir.put("f.txt", "x");
  EXPECT_TRUE(File::fileExist(file));
  EXPECT_TRUE(File::fileExist("\"" + file + "\""));
  EXPECT_FALSE(File::fileExist(dir.path()));  // a directory is no file
  EXPECT_FALSE(File::fileExist(""));
  EXPECT_FALSE(File::fileExist(dir / "missing"));
  // Mode bits do not stop root, who could still read a file with mode 0, so this check would fail
  // for that user.
  if (!runningAsRoot()) {
    std::string locked = dir.put("locked.txt", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_FALSE(File::fileExist(locked));
  }

  int result = 0;
  EXPECT_TRUE(File::removeFile(file, result));
  EXPECT_EQ(result, File::REMOVE_DONE);
  EXPECT_FALSE(File::removeFile(file, result));
  EXPECT_EQ(result, File::REMOVE_NOT_FOUND);
  EXPECT_FALSE(File::removeFile(dir.path(), result));  // no directories
  EXPECT_EQ(result, File::REMOVE_FAILED);
  std::string sub = dir / "ro";
  ::mkdir(sub.c_str(), 0700);
  std::string inner = dir.put("ro/f", "x");
  // Removing a file needs write rights on its directory, not on the file, so the directory is what
  // gets locked. The file has to be put there before. Being declared after the scratch directory,
  // the guard ends first and gives the rights back before the tree is removed.
  ReadOnlyGuard readOnly(sub);
  ASSERT_TRUE(readOnly.active());
  EXPECT_FALSE(File::removeFile(inner, result));
  EXPECT_EQ(result, File::REMOVE_ACCESS_DENIED);
}

TEST(FileTest, UniqueNames) {
  ScratchDir dir;
  // A free name is kept as it is; otherwise numbers are tried from 1 until one is free. Numbering
  // also lowers the extension, and with a count of 2 the number goes before the last two
  // extensions, as in "a_1.b.pdf".
  struct Case {
    std::vector<std::string> existing;
    std::string source;
    int extensionCount;
    std::string result;
  } cases[] = {
      {{}, "doc.pdf", 1, "doc.pdf"},
      {{"doc.pdf", "doc_1.pdf"}, "doc.pdf", 1, "doc_2.pdf"},
      {{"Report.PDF"}, "Report.PDF", 1, "Report_1.pdf"},
      {{"noext"}, "noext", 1, "noext_1"},
      {{"a.b.pdf"}, "a.b.pdf", 2, "a_1.b.pdf"},
      {{"sub"}, "sub", 1, "sub_1"},  // a directory takes the name too
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps names from earlier rows from occupying the one under
    // test.
    ScratchDir d;
    for (const std::string& name : c.existing) {
      if (name == "sub") ::mkdir((d / name).c_str(), 0700);
      else d.put(name, "x");
    }
    UniString out;
    EXPECT_TRUE(File::makeUniqueName(UniString(d / c.source), out, c.extensionCount));
    EXPECT_EQ(out.toString(), d / c.result);
  }
}

TEST(FileTest, LongPathNames) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  dir.put("file.txt", "x");
  wInstall install;
  // The output equals the input in each row, also where the call fails, so only the result tells
  // whether the path was found.
  struct Case {
    std::string input;
    bool ok;
    std::string output;
  } cases[] = {
      {"name.txt", true, "name.txt"},
      {"/", true, "/"},
      {"/top", true, "/top"},  // only separator at position 0
      {dir / "file.txt", true, dir / "file.txt"},
      {dir.path() + "/", true, dir.path() + "/"},
      {dir / "missing/file.txt", false, dir / "missing/file.txt"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    UniString out;
    traceClearError();
    EXPECT_EQ(install.getLongPathName(UniString(c.input), out), c.ok) << c.input;
    EXPECT_EQ(out.toString(), c.output) << c.input;
    std::string path = c.input;
    // The std::string form takes a single argument for input and output and must agree with the
    // form above.
    EXPECT_EQ(install.getLongPathName(path), c.ok);
    EXPECT_EQ(path, c.input);
  }
  UniString out;
  EXPECT_FALSE(install.getLongPathName(UniString(""), out));
  EXPECT_EQ(std::string(traceGetError()).rfind("size==0@", 0), 0u);
  EXPECT_FALSE(install.getLongPathName(UniString(dir / "missing/x"), out));
  EXPECT_EQ(std::string(traceGetError()).rfind("FindFirstFile return INVALID_HANDLE_VALUE@", 0), 0u);
}
