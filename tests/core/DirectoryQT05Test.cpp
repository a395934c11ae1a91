/*
 * Runs directory listing, path creation and tree deletion against real scratch directories, with
 * files, symbolic links and changed permissions in them. Listing is tested on an object, because
 * it remembers where a limited call stopped and goes on from there in the next one. Creating and
 * deleting are static calls, judged by their result, by the error text they leave behind and by
 * what is then found on disk. The deletion tests put content outside the tree as well, to show
 * that it survives.
 */
#include "core/DirectoryQT05.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/File.h"
#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {
// Directory entries come in no promised order, so results are compared as sets.
std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }
bool errorStarts(const std::string& prefix) { return std::string(traceGetError()).rfind(prefix, 0) == 0; }
}  // namespace

TEST(DirectoryQT05Test, ListBySuffix) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  for (const char* name : {"a.cer", "B.CER", "c.x.Cer", "a.cert", "plain", "d.crt"}) dir.put(name, "x");
  ::mkdir((dir / "sub.cer").c_str(), 0700);
  ::symlink(dir.path().c_str(), (dir / "loop.cer").c_str());  // a link to a directory counts as one
  ::symlink((dir / "a.cer").c_str(), (dir / "link.cer").c_str());

  DirectoryQT05 directory;
  std::vector<std::string> out{"earlier"};
  // The suffix is compared without regard to case and must match everything after the last dot:
  // "B.CER" and "c.x.Cer" count, "a.cert" does not. A limit of -1 lets the call return all matches
  // at once.
  EXPECT_EQ(directory.list(dir.path(), "cer", out, -1), 1);
  EXPECT_EQ(out.front(), "earlier");  // appended to
  out.erase(out.begin());
  EXPECT_EQ(asSet(out), (std::set<std::string>{dir / "a.cer", dir / "B.CER", dir / "c.x.Cer", dir / "link.cer"}));

  out.clear();
  EXPECT_EQ(directory.list(dir.path() + "/", "*", out, -1), 1);
  // The six files put above and link.cer make seven; sub.cer and loop.cer are left out as
  // directories.
  EXPECT_EQ(out.size(), 7u);  // every file and file link, no directory
  EXPECT_EQ(std::count(out.begin(), out.end(), dir / "sub.cer"), 0);

  out.clear();
  // A directory that does not exist counts as an empty one and gives 1, while an empty path is an
  // error and gives -1.
  EXPECT_EQ(directory.list(dir / "missing", "cer", out, -1), 1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(directory.list("", "cer", out, -1), -1);
}

TEST(DirectoryQT05Test, ListContinuesAfterMaxCount) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir five, four;
  for (int i = 0; i < 5; ++i) five.put("f" + std::to_string(i) + ".crt", "x");
  for (int i = 0; i < 4; ++i) four.put("f" + std::to_string(i) + ".crt", "x");

  struct Case {
    const ScratchDir* dir;
    // Expected number of names per call with a limit of 2. Five files give 2, 2, 1 and then start
    // over with 2. Four files give 2, 2 and start over at once, with no empty call in between to
    // mark the end of the round.
    std::vector<size_t> sizes;
  } cases[] = {{&five, {2, 2, 1, 2}}, {&four, {2, 2, 2}}};
  for (const Case& c : cases) {
    DirectoryQT05 directory;
    std::vector<std::string> all;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      std::vector<std::string> out;
      EXPECT_EQ(directory.list(c.dir->path(), "crt", out, 2), 1);
      EXPECT_EQ(out.size(), c.sizes[i]) << "call " << i;
      all.insert(all.end(), out.begin(), out.end());
    }
    // One full round before starting over.
    size_t round = c.dir == &five ? 5 : 4;
    // The set has as many members as the round has files only if no name came twice, so this also
    // proves that none was skipped.
    EXPECT_EQ(asSet(std::vector<std::string>(all.begin(), all.begin() + round)).size(), round);
  }

  // Another suffix in between starts the first one over.
  DirectoryQT05 directory;
  std::vector<std::string> first, other, again;
  directory.list(five.path(), "crt", first, 2);
  directory.list(five.path(), "cer", other, 2);
  directory.list(five.path(), "crt", again, 2);
  // Compared as vectors, order included: the third call must begin at the same entry as the first
  // instead of going on with the third file.
  EXPECT_EQ(first, again);

  std::vector<std::string> one;
  DirectoryQT05 zero;
  // The limit is tested after a name has been added, so 0 still yields one.
  zero.list(five.path(), "crt", one, 0);  // stops after the first file
  EXPECT_EQ(one.size(), 1u);
}

TEST(DirectoryQT05Test, RelativeDirectoriesGiveAbsolutePaths) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  dir.put("r.cer", "x");
  std::string cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is moved to the parent so that the last
  // path component alone names the scratch directory, and it is put back before the ASSERT, which
  // would otherwise leave the test early with the wrong directory set.
  std::filesystem::current_path(std::filesystem::path(dir.path()).parent_path());
  DirectoryQT05 directory;
  std::vector<std::string> out;
  directory.list(std::filesystem::path(dir.path()).filename(), "cer", out, -1);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], dir / "r.cer");
}

TEST(DirectoryQT05Test, CreateDirectoryPaths) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  EXPECT_TRUE(DirectoryQT05::createDirectoryRecursive(UniString(dir / "a/b/c")));
  EXPECT_TRUE(DirectoryQT05::directoryExists(UniString(dir / "a/b/c")));
  EXPECT_TRUE(DirectoryQT05::createDirectoryRecursive(UniString(dir / "a/b/c/")));  // exists already
  EXPECT_TRUE(DirectoryQT05::createDirectoryRecursive(UniString("")));

  dir.put("file", "x");
  // A regular file stands where a parent directory is needed. The recursive call names the
  // component that stopped it, "file", whereas File::createDirectory below reports the full path
  // it was asked for.
  EXPECT_FALSE(DirectoryQT05::createDirectoryRecursive(UniString(dir / "file/b")));
  EXPECT_TRUE(errorStarts("mkdir(" + dir / "file" + ",..) failed@")) << traceGetError();
  EXPECT_FALSE(File::createDirectory(UniString(dir / "file/b")));
  EXPECT_TRUE(errorStarts("Creating directory " + dir / "file/b" + " failed.@"));
  EXPECT_TRUE(File::createDirectory(UniString(dir / "x/y")));

  // A network path: only the folder below the share is made, never the share or server.
  EXPECT_FALSE(DirectoryQT05::createDirectoryRecursive(UniString("//qv-no-server/share/folder")));
  EXPECT_TRUE(errorStarts("mkdir(//qv-no-server/share/folder,..) failed@")) << traceGetError();
  EXPECT_FALSE(DirectoryQT05::directoryExists(UniString("/qv-no-server")));
}

TEST(DirectoryQT05Test, DeleteTreeKeepsLinkTargets) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir outside, tree;
  std::string kept = outside.put("kept.txt", "outside");
  ::mkdir((tree / "n1").c_str(), 0700);
  ::mkdir((tree / "n1/n2").c_str(), 0700);
  tree.put("top.txt", "x");
  // For a user without root rights, removing this file takes write permission on n1/n2, not on the
  // file. As that directory gets mode 0500 below, the deletion has to change the mode itself
  // before it can empty the directory.
  std::string ro = tree.put("n1/n2/readonly.txt", "x");
  ::chmod(ro.c_str(), 0400);
  ::chmod((tree / "n1/n2").c_str(), 0500);  // read-only directory
  ::symlink(outside.path().c_str(), (tree / "n1/linkdir").c_str());
  ::symlink(kept.c_str(), (tree / "linkfile").c_str());

  EXPECT_TRUE(DirectoryQT05::deleteDirectoryTree(UniString(tree.path())));
  EXPECT_TRUE(DirectoryQT05::directoryExists(UniString(tree.path())));  // the folder itself stays
  EXPECT_TRUE(std::filesystem::is_empty(tree.path()));
  EXPECT_EQ(slurp(kept), "outside");  // what the links pointed at survives
  // A tree that is not there is already deleted, so the call succeeds.
  EXPECT_TRUE(DirectoryQT05::deleteDirectoryTree(UniString(tree / "missing")));
}

// The trace line of a directory's removal is written after its entry was
// read; the hook swaps the directory for a link to outside right then, as
// a hostile process would.
TEST(DirectoryQT05Test, DeleteTreeNeverFollowsADirectorySwappedForALink) {
  ScratchDir outside, tree, aside;
  std::string kept = outside.put("kept.txt", "outside");
  ::mkdir((tree / "victim").c_str(), 0700);
  tree.put("victim/inner.txt", "x");
  // State shared between the test and the stream hook. The flag is set when both the rename and
  // the symlink have worked; it stops the hook from swapping again and tells the test that the
  // swap took place.
  struct Swap {
    std::string victim, moved, target;
    bool done = false;
  } swap{tree / "victim", aside / "victim", outside.path()};
  cookie_io_functions_t io{};
  // The callback must be a plain function pointer, so the lambda captures nothing and reaches its
  // state through the cookie. It reports the full size as written, since a smaller count would
  // look like a write error to stdio.
  io.write = [](void* cookie, const char* text, size_t size) -> ssize_t {
    auto* s = static_cast<Swap*>(cookie);
    if (!s->done && std::string(text, size).find("path=" + s->victim) != std::string::npos) {
      s->done = ::rename(s->victim.c_str(), s->moved.c_str()) == 0 && ::symlink(s->target.c_str(), s->victim.c_str()) == 0;
    }
    return static_cast<ssize_t>(size);
  };
  FILE* hook = fopencookie(&swap, "w", io);
  ASSERT_NE(hook, nullptr);
  // Without buffering, trace text reaches the hook while the deletion is still at that point. A
  // buffered stream might hand it over only at fclose, when the directory has long been dealt
  // with.
  std::setvbuf(hook, nullptr, _IONBF, 0);
  traceReplaceControl(nullptr);
  traceSetStream(hook);
  traceSetOptions("DirectoryQT05::deleteDirectoryTree");
  bool removed = DirectoryQT05::deleteDirectoryTree(UniString(tree.path()));
  // The trace control is replaced before the stream is closed, so that later trace output does not
  // go to a closed FILE.
  traceReplaceControl(nullptr);
  std::fclose(hook);
  // If the trace line never matched, the checks below would say nothing about the swap, so the
  // test stops here.
  ASSERT_TRUE(swap.done);
  EXPECT_TRUE(removed) << traceGetError();
  EXPECT_EQ(slurp(kept), "outside");  // the link's target is untouched
  EXPECT_TRUE(std::filesystem::is_empty(tree.path()));  // the link itself went
  EXPECT_EQ(slurp(aside / "victim/inner.txt"), "x");     // moved out of the tree in time
}

TEST(DirectoryQT05Test, DeleteTreeOfALinkRemovesTheLinkOnly) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir target, holder;
  std::string kept = target.put("kept.txt", "target");
  std::string link = holder / "link";
  ASSERT_EQ(::symlink(target.path().c_str(), link.c_str()), 0);
  // A real directory passed as the root is emptied and kept, but a link passed as the root is
  // itself removed.
  EXPECT_TRUE(DirectoryQT05::deleteDirectoryTree(UniString(link)));
  // symlink_status looks at the link and not at its target, so a link left behind would be
  // noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_EQ(slurp(kept), "target");
  // A plain file is no directory: nothing to remove.
  std::string file = holder.put("file.txt", "f");
  EXPECT_TRUE(DirectoryQT05::deleteDirectoryTree(UniString(file)));
  EXPECT_EQ(slurp(file), "f");
}

TEST(DirectoryQT05Test, DeleteTreeReportsFailures) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir tree;
  ::mkdir((tree / "locked").c_str(), 0700);
  tree.put("locked/f", "x");
  tree.put("plain", "x");
  tree.put("other", "x");
  {
    ReadOnlyGuard readOnly(tree / "locked", ReadOnlyKind::OtherOwner);  // its file cannot go, nor the directory
    ASSERT_TRUE(readOnly.active());
    // Cleared so that the text checked below can only come from this deletion.
    traceClearError();
    EXPECT_FALSE(DirectoryQT05::deleteDirectoryTree(UniString(tree.path())));
    // The error names the subdirectory that could not go, not the root that was passed in. One
    // failure does not end the walk: the siblings are still removed and the call returns false at
    // the end.
    EXPECT_TRUE(errorStarts("couldn't remove directory " + tree / "locked" + "@")) << traceGetError();
  }
  // Everything else went.
  EXPECT_FALSE(std::filesystem::exists(tree / "plain"));
  EXPECT_FALSE(std::filesystem::exists(tree / "other"));
  EXPECT_TRUE(std::filesystem::exists(tree / "locked/f"));
}
