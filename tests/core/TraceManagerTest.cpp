/*
 * Runs the trace start-up against ini files written into a scratch directory, and checks which
 * trace file is opened, which options take effect and which notes or errors remain. startUp()
 * makes the calls in their required order, and tracedWork() then emits one line that must or must
 * not reach the file. The global trace control is shared state, so the fixture replaces it before
 * and after each test, and tests with several rounds do so in each round. Replacing it doesn't
 * close the trace stream, which is why the stream is fetched first and closed afterwards.
 */
#include "core/TraceManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "core/FileTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The scope name is what Options in the ini file can select, alone or through "all".
void tracedWork() {
  TRACE_SCOPE("TraceManagerTest::work");
  TRACE("working %d", 42);
}

// An installation directory with the module's ini file, and a fresh trace
// control for each test.
class TraceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    traceReplaceControl(nullptr);
    // The module name forms both file names used here, that of the ini file and that of the
    // automatic trace file.
    ModuleInfo::instance()->setModuleName("QuorvantAPI");
    scratch_.emplace();
    // The slash is needed because file names are appended to dir_ by plain concatenation.
    dir_ = scratch_->path() + "/";
  }
  void TearDown() override {
    // The trace file stays open with the control; close it here.
    TraceControl* control = gTraceControl.load();
    // The pointer must be read before the control is replaced, as it is reached only through the
    // control. A test may have left no control, no sink or a standard stream, and the standard
    // streams must stay open.
    FILE* stream = (control != nullptr && control->ownSink != nullptr) ? control->ownSink->stream : nullptr;
    traceReplaceControl(nullptr);
    if (stream != nullptr && stream != stderr && stream != stdout) std::fclose(stream);
    scratch_.reset();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // start-up reads it.
  void writeIni(const std::string& text) { std::ofstream(dir_ + "QuorvantAPI.ini", std::ios::binary) << text; }
  // The start-up's order of calls; the result of getTraceFile.
  bool startUp(TraceManager& manager) {
    manager.setIniFile(dir_);
    // A trace file that can't be opened ends the start-up here; directory name and options are
    // then not set.
    if (!manager.getTraceFile(dir_)) return false;
    traceSetDirName(dir_.c_str());
    EXPECT_TRUE(manager.getTraceOptions());
    return true;
  }
  std::string autoName() const { return dir_ + "QuorvantAPI_trace.wri"; }

  std::optional<ScratchDir> scratch_;
  std::string dir_;
};

}  // namespace

// A missing ini file is no failure: the start-up succeeds, and the notes, compared in exact order,
// tell what happened.
TEST_F(TraceManagerTest, NoIniFileLeavesTracingOff) {
  TraceManager manager;
  ASSERT_TRUE(startUp(manager));
  EXPECT_EQ(manager.iniFile(), "");
  EXPECT_EQ(manager.traceFile(), "");
  EXPECT_EQ(manager.notes(), (std::vector<std::string>{"programPath=" + dir_,
                                                       "can't open iniFile:" + dir_ + "QuorvantAPI.ini",
                                                       "no .ini file"}));
  EXPECT_FALSE(traceIsOnFor("TraceManagerTest::work"));
  EXPECT_STREQ(traceGetDirName(), dir_.c_str());
}

TEST_F(TraceManagerTest, AutoNameAnyCaseWithOptions) {
  for (const char* word : {"auto", "AUTO", "Auto"}) {
    traceReplaceControl(nullptr);
    // The default mode appends, so the file of the round before would otherwise satisfy the
    // searches below.
    fs::remove(autoName());
    writeIni(std::string("[trace]\n File = ") + word + " \nOptions=all nohdr\n");
    TraceManager manager;
    ASSERT_TRUE(startUp(manager)) << word;
    EXPECT_EQ(manager.iniFile(), dir_ + "QuorvantAPI.ini");
    EXPECT_EQ(manager.traceFile(), autoName());
    tracedWork();
    // The file is read while the trace stream is still open, so each line must have been flushed
    // when it was traced.
    std::string text = slurp(autoName());
    EXPECT_NE(text.find("\nworking 42\n"), std::string::npos) << text;
    EXPECT_NE(text.find("traceFile=" + autoName()), std::string::npos) << text;  // the start-up notes
    EXPECT_NE(text.find("setting trace options:all nohdr"), std::string::npos) << text;
    struct stat st;
    ASSERT_EQ(::stat(autoName().c_str(), &st), 0);
    // Traces may hold private data: only the owner can read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The control keeps the stream; close it before the next round.
    FILE* stream = gTraceControl.load()->ownSink->stream;
    traceReplaceControl(nullptr);
    std::fclose(stream);
  }
}

// An empty option list still creates the file but writes nothing to it, not even the start-up
// notes; those remain in the manager.
TEST_F(TraceManagerTest, EmptyOptionsCreateAnEmptyFile) {
  writeIni("[Trace]\nFile=auto\nOptions=\n");
  TraceManager manager;
  ASSERT_TRUE(startUp(manager));
  EXPECT_EQ(manager.traceFile(), autoName());
  tracedWork();
  ASSERT_TRUE(fs::exists(autoName()));
  EXPECT_EQ(fs::file_size(autoName()), 0u);
  EXPECT_FALSE(traceIsOnFor("TraceManagerTest::work"));
  EXPECT_EQ(manager.notes().back(), "no trace options");
}

// A missing or empty FileMode behaves like a and keeps the old line; only w empties the file
// first.
TEST_F(TraceManagerTest, FileModes) {
  const std::string path = dir_ + "my trace.log";
  struct Case {
    const char* modeLine;
    bool keepsOld;
  };
  for (const Case& c : std::vector<Case>{{"", true}, {"FileMode=\n", true}, {"FileMode=a\n", true},
                                         {"FileMode=w\n", false}}) {
    traceReplaceControl(nullptr);
    std::ofstream(path, std::ios::binary) << "old line\n";
    writeIni("[Trace]\n" + std::string(c.modeLine) + "File=" + path + "\nOptions=TraceManagerTest::work nohdr\n");
    TraceManager manager;
    ASSERT_TRUE(startUp(manager)) << c.modeLine;
    EXPECT_EQ(manager.traceFile(), path);
    tracedWork();
    // Selecting a single name with nohdr keeps notes and headers out, so the whole file can be
    // compared.
    EXPECT_EQ(slurp(path), std::string(c.keepsOld ? "old line\n" : "") + "working 42\n") << c.modeLine;
    FILE* stream = gTraceControl.load()->ownSink->stream;
    traceReplaceControl(nullptr);
    std::fclose(stream);
  }
}

// No File entry, an empty one, the word null in either case and a File in another section all mean
// that there is no trace file. The start-up succeeds nevertheless, and null must not be created as
// a file name.
TEST_F(TraceManagerTest, NoTraceFile) {
  for (const char* ini : {"[Trace]\nOptions=all\n", "[Trace]\nFile=\nOptions=all\n", "[Trace]\nFile=null\nOptions=all\n",
                          "[Trace]\nFile=NULL\nOptions=all\n", "[Other]\nFile=auto\nOptions=all\n"}) {
    traceReplaceControl(nullptr);
    writeIni(ini);
    TraceManager manager;
    ASSERT_TRUE(startUp(manager)) << ini;
    EXPECT_EQ(manager.traceFile(), "") << ini;
    EXPECT_FALSE(traceIsOnFor("TraceManagerTest::work")) << ini;  // options need a trace file
    EXPECT_FALSE(fs::exists(autoName())) << ini;
    EXPECT_FALSE(fs::exists(dir_ + "null")) << ini;
  }
}

TEST_F(TraceManagerTest, UnopenableTraceFileFailsTheStartUp) {
  const std::string path = dir_ + "missing/dir/trace.wri";
  writeIni("[Trace]\nFile=" + path + "\nOptions=all\n");
  TraceManager manager;
  TRACE_SCOPE("test");
  EXPECT_FALSE(startUp(manager));
  EXPECT_EQ(manager.traceFile(), "");
  std::string error = traceGetError();
  // The text of the failed open is embedded in the outer message as errMsg. It names mode a
  // because the ini file has no FileMode.
  EXPECT_EQ(error.rfind("setTraceFile(" + path + ") failed, errMsg=could not open " + path + " with mode a@", 0), 0u)
      << error;
  EXPECT_NE(error.find(", fnam=" + path + "@"), std::string::npos) << error;

  // A mode the C library does not know fails as well.
  traceClearError();
  writeIni("[Trace]\nFile=" + dir_ + "t.wri\nFileMode=q\n");
  TraceManager second;
  EXPECT_FALSE(startUp(second));
}
