// The call layer: the add-file checks with their texts, the file limit, the
// text protocols, the command line and parameter file a recording stand-in
// receives, the exit-code decoding and per-file statuses, and secrets.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "ApiFixtures.h"
#include "api/ProcessFileData.h"
#include "api/QvtCall.h"
#include "api/Spawn.h"
#include "core/Base64.h"
#include "core/Trace.h"
#include "support/TraceOptionsGuard.h"

namespace {

// Starts jobs through the C interface against an installation whose program only records how it
// was called and answers with a chosen exit code. The recorder function empties a folder and names
// it, with the code, in environment variables that the child inherits; the methods here then read
// back what arrived. The environment belongs to the whole process, so the recorder has to be
// prepared before the job starts, and extra settings such as a sleep or a time limit have to come
// after it. Other tests call the helper classes directly, for parsing words and packing exit
// codes.
struct Recording {
  std::string dir;
  std::vector<std::string> argv() const {
    std::vector<std::string> lines;
    std::ifstream in(dir + "/argv.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string param() const { return readText(dir + "/param.txt"); }
  // The word list doubles as the sign that a child was started, which holds only because the
  // recorder removes the folder of an earlier run.
  bool ran() const { return std::filesystem::exists(dir + "/argv.txt"); }
};

// A recording installation; the environment tells the stand-in where to
// record and what to answer.
Recording recorder(const std::string& name, const std::string& code = "0") {
  Recording r{apiWorkDir() + "/" + name + ".rec"};
  std::filesystem::remove_all(r.dir);
  std::filesystem::create_directories(r.dir);
  setenv("QV_RECORD_DIR", r.dir.c_str(), 1);
  setenv("QV_RECORD_CODE", code.c_str(), 1);
  // Settings left by an earlier test, such as a long sleep, would change this run. A test that
  // wants one of them must set it after this call, or it is cleared again here.
  unsetenv("QV_RECORD_STATUS");
  unsetenv("QV_RECORD_SLEEP");
  unsetenv(kCallTimeoutVariable);
  return r;
}

std::string q(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TEST(CallLayerAddFile, ChecksInOrderWithTheirTexts) {
  std::string in = workFile("letter.txt");
  // The upper-case extension is deliberate: the p7m row below still has to be refused with the
  // message for pdf files.
  std::string pdf = workFile("doc.PDF");
  std::string dir = apiWorkDir();
  std::filesystem::create_directories(dir + "/adir");
  // Creating a link fails when the name already exists, so one left by an earlier run goes first.
  std::filesystem::remove(dir + "/letter_link.txt");
  std::filesystem::create_symlink(in, dir + "/letter_link.txt");
  struct Case {
    const char* input;
    std::string output;
    const char* format;
    int rc;
    std::string message;
  };
  // Format names are case-sensitive, file extensions are not: "P7M" is refused, while x.P7M with
  // "p7m" passes. An empty output or one ending in a slash names no file, so there is no extension
  // to compare. The first row has a fitting output, so its message can come only from the format
  // check.
  const Case cases[] = {
      {"in", dir + "/x.p7m", "P7M", -1, "Signformat \"P7M\" invalid."},
      {"in", dir + "/x.P7M", "p7m", 0, ""},
      {"in", dir + "/x", "p7m", -1, "Output filename extension does not match with the signature format."},
      {"in", dir + "/x.pdf", "pk7", -1, "Output filename extension does not match with the signature format."},
      {"in", dir + "/x.PDF", "pdfs", 0, ""},
      {"in", dir + "/x.p7m", "pdfm", -1, "Output filename extension does not match with the signature format."},
      {"in", "", "p7s", 0, ""},
      {"in", dir + "/", "p7s", 0, ""},
      {"pdf", dir + "/x.p7m", "p7m", -1,
       "For pdf files the usage of \"p7m\" as signFormat parameter is not supported."},
      {"pdf", dir + "/x.p7s", "p7s", 0, ""},
      {"pdf", dir + "/x.pk7", "pk7", 0, ""},
      {"missing", "", "", -1, "File " + q(dir + "/missing.txt") + " does not exist."},
      {"in", dir + "/nofolder/x.p7m", "p7m", -1, "Directory " + q(dir + "/nofolder") + " does not exist."},
      {"in", dir + "/a\"b.p7m", "p7m", -1, "Path " + q(dir + "/a\"b.p7m") + " holds a character that cannot be passed."},
      {"adir", "", "", -1, "File " + q(dir + "/adir") + " is a directory."},
      // The job never writes over its own input, under any of its names.
      {"in", in, "", -1, "Output file " + q(in) + " is the input file: choose another output."},
      {"in", dir + "/letter_link.txt", "", -1,
       "Output file " + q(dir + "/letter_link.txt") + " is the input file: choose another output."},
  };
  ApiContext ctx(installationWith("addfile", recorderProgram()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.output + " " + c.format);
    // Clears the queue and the message of the row before; otherwise the count below would grow
    // from row to row.
    QuorvantAPIResetContext(ctx);
    std::string input = std::string(c.input) == "in"    ? in
                        : std::string(c.input) == "pdf" ? pdf
                                                        : dir + "/" + (std::string(c.input) == "adir" ? "adir" : "missing.txt");
    EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, input.c_str(), c.output.c_str(), c.format), c.rc);
    EXPECT_EQ(ctx.errorMsg(), c.message);
    // A refused file must not stay in the queue, so the count is 1 after success and 0 after a
    // refusal.
    EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), c.rc == 0 ? 1 : 0);
  }
}

TEST(CallLayerAddFile, The128thFileIsRefused) {
  std::string in = workFile("letter.txt");
  ApiContext ctx(installationWith("limit", recorderProgram()));
  // The same input may be queued again and again as long as no output is named, which lets one
  // small file fill the queue. Null output and null format are accepted.
  for (int i = 0; i < 127; ++i) ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, in.c_str(), nullptr, nullptr), 0) << i;
  EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, in.c_str(), nullptr, nullptr), -1);
  EXPECT_EQ(ctx.errorMsg(), "Max. filecount reached (127).");
  EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 127);
}

TEST(CallLayerAddFile, AnOutputNamedTwiceInTheQueueIsRefused) {
  std::string a = workFile("a.txt"), b = workFile("b.txt"), c = workFile("c.txt");
  std::string dir = apiWorkDir() + "/queued_out";
  // The output must not exist yet, so the spellings below can be matched only through their folder
  // and not by comparing two existing files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/sub");
  std::filesystem::create_directory_symlink(dir + "/sub", dir + "/link");
  const std::string same = dir + "/sub/same.p7m";
  struct Case {
    std::string firstOutput;
    std::string secondOutput;  // given with the second file
    const char* format;
  };
  // In the last row the first file names no output, yet the second may not write to it, because
  // that would overwrite an input still waiting in the queue.
  const Case cases[] = {
      {same, same, "p7m"},
      // Other spellings of one place, before the file exists.
      {same, dir + "/sub/./same.p7m", "p7m"},
      {same, dir + "/link/same.p7m", "p7m"},
      {same, dir + "/sub/../sub/same.p7m", ""},
      // The output of the second is the first file itself.
      {"", a, ""},
  };
  ApiContext ctx(installationWith("queued_out", recorderProgram()));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.firstOutput + " then " + k.secondOutput);
    QuorvantAPIResetContext(ctx);
    ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, a.c_str(), k.firstOutput.c_str(), k.format), 0) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, b.c_str(), k.secondOutput.c_str(), k.format), -1);
    // The message quotes the path as the caller spelled it, not its resolved form.
    EXPECT_EQ(ctx.errorMsg(), "Output file " + q(k.secondOutput) +
                                  " is already named by another file of the queue: choose another output.");
    EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 1);
  }
  // Other outputs, and two files into one folder, still queue.
  QuorvantAPIResetContext(ctx);
  EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, a.c_str(), same.c_str(), "p7m"), 0) << ctx.errorMsg();
  EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, b.c_str(), (dir + "/sub/other.p7m").c_str(), "p7m"), 0) << ctx.errorMsg();
  EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, c.c_str(), (dir + "/sub/").c_str(), "p7m"), 0) << ctx.errorMsg();
  EXPECT_EQ(QuorvantAPIBatchSignAddFile(ctx, c.c_str(), (dir + "/").c_str(), "p7m"), 0) << ctx.errorMsg();
  // c.txt counts twice, once for each folder it goes to. Folder outputs do not clash with the
  // files already named inside them.
  EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 4);
}

TEST(CallLayerTexts, ProtocolAForNamesAndMessages) {
  std::string in = workFile("letter.txt");
  ApiContext ctx(installationWith("texts", recorderProgram()));
  ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, in.c_str(), nullptr, nullptr), 0);
  // Capacity 0 asks for the length. The size returned here is then passed on unchanged as the
  // exact capacity of the next call, which has to be enough.
  int size = 0;
  EXPECT_EQ(QuorvantAPIBatchSignFileName(ctx, 0, nullptr, &size), -1);
  EXPECT_EQ(size, static_cast<int>(in.size()));
  std::string buffer(in.size() + 4, '#');
  EXPECT_EQ(QuorvantAPIBatchSignFileName(ctx, 0, buffer.data(), &size), 0);
  EXPECT_EQ(buffer, in + "####");  // no terminator written
  // A null buffer with room still fails for the name call.
  EXPECT_EQ(QuorvantAPIBatchSignFileName(ctx, 0, nullptr, &size), -1);
  // Only one file is queued, so index 1 is already past the end. The 77 must survive: a bad index
  // is told apart from a short buffer by the size staying as it was.
  int untouched = 77;
  EXPECT_EQ(QuorvantAPIBatchSignFileName(ctx, 1, buffer.data(), &untouched), -1);
  EXPECT_EQ(untouched, 77);
  // A negative index is refused like one past the end, the size untouched.
  for (int index : {-1, -2, INT_MIN}) {
    SCOPED_TRACE(index);
    int spare = 10;
    EXPECT_EQ(QuorvantAPIBatchSignFileName(ctx, index, buffer.data(), &spare), -1);
    EXPECT_EQ(spare, 10);
    spare = 10;
    EXPECT_EQ(QuorvantAPIFileStatusMsg(ctx, index, buffer.data(), &spare), -1);
    EXPECT_EQ(spare, 10);
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, index), -1);
  }
  EXPECT_EQ(QuorvantAPIFileStatus(ctx, 1), -1);

  // This add is meant to fail; it supplies a message for the calls below to fetch.
  QuorvantAPIBatchSignAddFile(ctx, "/no/such/file", nullptr, nullptr);
  std::string message = ctx.errorMsg();
  int big = 1000;
  // Unlike the file name call, the message call accepts a null buffer when the capacity is large
  // enough: it returns 0 and reports the length.
  EXPECT_EQ(QuorvantAPIGetErrorMsg(ctx, nullptr, &big), 0);
  EXPECT_EQ(big, static_cast<int>(message.size()));
  int small = 3;
  EXPECT_EQ(QuorvantAPIGetErrorMsg(ctx, buffer.data(), &small), -1);
  EXPECT_EQ(small, static_cast<int>(message.size()));

  EXPECT_EQ(QuorvantAPIFreeContext(nullptr), 0);
  EXPECT_EQ(QuorvantAPIResetContext(nullptr), 0);
}

TEST(CallLayerArgv, CommandLineWords) {
  struct Case {
    const char* text;
    bool keep;
    std::vector<std::string> words;
  };
  // The flag decides whether quotes stay part of a word. A quote opens a quoted word only at the
  // start of a word, so a"b c splits into a"b and c, and a quote that is never closed runs to the
  // end of the text.
  const Case cases[] = {
      {"prog  -a \"b c\" -b", true, {"prog", "-a", "\"b c\"", "-b"}},
      {"prog  -a \"b c\" -b", false, {"prog", "-a", "b c", "-b"}},
      {"x \"last word\"", true, {"x", "\"last word\""}},
      {"x \"last word\"", false, {"x", "last word"}},
      {"x \"open end", false, {"x", "open end"}},
      {"a\"b c", false, {"a\"b", "c"}},
      {"", false, {}},
      {" \t\r\n", false, {}},
      {"-in \"/a b/c\" -add \"x|y\"", false, {"-in", "/a b/c", "-add", "x|y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine2Argv parser;
    parser.parse(c.text, c.keep);
    EXPECT_EQ(parser.argv(), c.words);
  }
  // The mask has to cover the whole quoted value. Stopping at the blank would leave the second
  // half of the PIN readable.
  EXPECT_EQ(maskPinWords("-pin \"a b\" -certIndex -1"), "-pin **** -certIndex -1");
}

TEST(CallLayerCommandLine, OneFileSignJobAsTheStandInReceivesIt) {
  std::string in = workFile("letter.txt");
  std::string out = apiWorkDir() + "/letter.p7m";
  std::string app = installationWith("cmdline", recorderProgram());
  for (bool withPob : {true, false}) {
    SCOPED_TRACE(withPob ? "with settings" : "without settings");
    std::filesystem::remove(app + "Quorvant.pob");
    if (withPob) makePob(app + "Quorvant.pob", "Signing.SignFormat=int:1");
    // The code 64 reports one finished file, since the count of finished files is stored in steps
    // of 64.
    Recording rec = recorder(withPob ? "with" : "without", "64");
    ApiContext ctx(app);
    // enableMainUI 2 counts as clear.
    EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), "p7m", 2), 0);
    std::vector<std::string> argv = rec.argv();
    // The count is asserted before any word is read by index, because a child that did not run
    // leaves no words.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[0], "Quorvant");
    EXPECT_EQ(argv[1], "-disableMainGui");
    EXPECT_EQ(argv[2], "-paramFile");
    EXPECT_EQ(argv[4], "-startSign");
    // The named format goes with or without a default in the settings.
    EXPECT_EQ(rec.param(), "-in " + q(in) + " -out " + q(out) + " -saveAs p7m -keepPrintableShell yes -pdfSignIfPossible no");
    // A private file that no name on disk holds, read through the
    // descriptor the stand-in inherited.
    EXPECT_EQ(readText(rec.dir + "/param.mode"), "384");
    EXPECT_EQ(argv[3].rfind("/proc/self/fd/", 0), 0u) << argv[3];
    std::string target = readText(rec.dir + "/param.target");
    // Either form will do: a memory file, or a file on disk whose name was removed after opening.
    EXPECT_TRUE(target.rfind("/memfd:", 0) == 0 || target.find(" (deleted)") != std::string::npos) << target;
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 0);
    EXPECT_EQ(ctx.statusMsg(0), "Process file " + q(in) + " finished.");
  }
}

TEST(CallLayerCommandLine, ThreeFilesWithListsAndDefaultFormat) {
  std::string a = workFile("a.txt"), b = workFile("b.txt"), c = workFile("c.txt");
  std::string outB = apiWorkDir() + "/b.p7s";
  std::string app = installationWith("lists", recorderProgram());
  // Format number 2 stands for p7s here: c.txt names no format and appears as the second p7s in
  // the expected list.
  makePob(app + "Quorvant.pob", "Signing.SignFormat=int:2");
  // 192 is 3 * 64, so all three files are reported as finished.
  Recording rec = recorder("lists", "192");
  ApiContext ctx(app);
  // The last two arguments are the printable shell and pdf signing switches. This file sets both,
  // b.txt neither and c.txt only the first, so a value that ends up with the wrong file or switch
  // changes the expected text.
  ASSERT_EQ(QuorvantAPIBatchSignAddFileExpl(ctx, a.c_str(), nullptr, "pk7", 1, 1), 0);
  ASSERT_EQ(QuorvantAPIBatchSignAddFileExpl(ctx, b.c_str(), outB.c_str(), "p7s", 0, 0), 0);
  ASSERT_EQ(QuorvantAPIBatchSignAddFileExpl(ctx, c.c_str(), "", "", 1, 0), 0);
  EXPECT_EQ(QuorvantAPIBatchSign(ctx), 0);
  // The first file fills the plain switches, and the others are joined with bars in the matching
  // add switches. Position is the only link between a value and its file, so a missing output
  // needs the <empty> placeholder; without it, b's output would move to another file.
  EXPECT_EQ(rec.param(), "-in " + q(a) + " -add " + q(b + "|" + c) + " -out \"<empty>\" -addOut " +
                             q(outB + "|<empty>") + " -saveAs pk7 -addSaveAs \"p7s|p7s\" -keepPrintableShell yes" +
                             " -addKeepPrintableShell \"no|yes\" -pdfSignIfPossible yes -addPdfSignIfPossible \"no|no\"");
  std::vector<std::string> argv = rec.argv();
  ASSERT_GE(argv.size(), 2u);
  // The operation is the last word but one here, because a second start switch follows it.
  EXPECT_EQ(argv[argv.size() - 2], "-startSign");
  EXPECT_EQ(argv.back(), "-startSignBinary");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(QuorvantAPIFileStatus(ctx, i), 0);
}

TEST(CallLayerCommandLine, UnknownDefaultFormatPassesOnlyNamedFormats) {
  std::string a = workFile("a.txt"), b = workFile("b.txt");
  std::string app = installationWith("format5", recorderProgram());
  // With this number the library has no format name to use as a default, so only names given with
  // the files can be passed.
  makePob(app + "Quorvant.pob", "Signing.SignFormat=int:5");
  {
    // Every file names its format: no default is needed.
    Recording rec = recorder("format5", "64");
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPISign(ctx, a.c_str(), "", "p7s", 1), 0);
    EXPECT_EQ(rec.param(), "-in " + q(a) + " -saveAs p7s -keepPrintableShell yes -pdfSignIfPossible no");
    // Main window allowed: the command line is the parameter file and the operation.
    EXPECT_EQ(rec.argv().size(), 4u);
  }
  {
    // A file without a format has no name to pass: no format switch at all.
    Recording rec = recorder("format5_mixed", "128");
    ApiContext ctx(app);
    ASSERT_EQ(QuorvantAPIBatchSignAddFileExpl(ctx, a.c_str(), nullptr, "p7s", 1, 0), 0);
    ASSERT_EQ(QuorvantAPIBatchSignAddFileExpl(ctx, b.c_str(), nullptr, "", 1, 0), 0);
    EXPECT_EQ(QuorvantAPIBatchSign(ctx), 0);
    // One file without a format drops the switches for both: the p7s named for the first is not
    // passed either, nor are the printable shell and pdf switches.
    EXPECT_EQ(rec.param(), "-in " + q(a) + " -add " + q(b));
  }
}

TEST(CallLayerExitCode, DecodedIntoFileStatuses) {
  std::string a = workFile("a.txt"), b = workFile("b.txt"), c = workFile("c.txt");
  std::string app = installationWith("codes", recorderProgram());
  struct Case {
    std::string code;
    int files;
    int rc;
    std::vector<int> statuses;
    std::string status0;
    std::string message;
  };
  // A code is the operation times 8192, plus the finished files times 64, plus a detail in the
  // lowest bits. 4 * 8192 + 64 + 5 is a signing error after one finished file: the first gets
  // status 0 and the second the error status 10. Status 1 marks files that were not reached, as
  // with code 0 and three files, where only the first counts as finished.
  const Case cases[] = {
      {"64", 1, 0, {0}, "Process file " + q(a) + " finished.", ""},
      {"0", 3, 0, {0, 1, 1}, "Process file " + q(a) + " finished.", ""},
      {"192", 3, 0, {0, 0, 0}, "Process file " + q(a) + " finished.", ""},
      {std::to_string(4 * 8192 + 6), 1, -1, {15}, "Sign file " + q(a) + " error. Wrong pin.", "Sign file error."},
      {std::to_string(4 * 8192 + 64 + 5), 2, -1, {0, 10}, "Process file " + q(a) + " finished.", "Sign file error."},
      {"8257", 3, -1, {3, 1, 1}, "Open file " + q(a) + " error.", "Open file error."},
      {std::to_string(7 * 8192 + 5 * 64), 1, -1, {2}, "No file " + q(a) + " found.", "File not found error."},
      {std::to_string(8 * 8192), 2, -1, {-1, -1}, "No message available for " + q(a) + ".", "Internal error."},
      // Operation code 0 without a data count: success, but no file is known finished.
      {"8191", 1, 0, {-1}, "No message available for " + q(a) + ".", ""},
      {std::to_string(2 * 8192), 1, -1, {5}, "Unkown error on " + q(a) + ".", "Verify file error."},
      {"-1", 2, -1, {-1, -1}, "No message available for " + q(a) + ".", "Internal error."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    Recording rec = recorder("codes", k.code);
    ApiContext ctx(app);
    const std::string* files[] = {&a, &b, &c};
    for (int i = 0; i < k.files; ++i) ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, files[i]->c_str(), "", ""), 0);
    // An ordinary exit status keeps only 8 bits. Cut down that way, 4 * 8192 + 6 would arrive as
    // 6, which is operation 0 and so a success; these rows therefore also show that the whole code
    // gets through.
    EXPECT_EQ(QuorvantAPIBatchSign(ctx), k.rc);
    for (int i = 0; i < k.files; ++i) EXPECT_EQ(QuorvantAPIFileStatus(ctx, i), k.statuses[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(ctx.statusMsg(0), k.status0);
    EXPECT_EQ(ctx.errorMsg(), k.message);
  }
}

TEST(CallLayerExitCode, ChildsThatGiveNoCodeFailEveryFile) {
  std::string a = workFile("a.txt"), b = workFile("b.txt");
  struct Case {
    const char* name;
    bool program;
    const char* status;  // only the 8-bit exit status
    const char* sleep;
  };
  const Case cases[] = {
      {"no program", false, nullptr, nullptr},
      {"status 1 without code", true, "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first letter of the row name keeps the installations apart, so the row without a program
    // does not find the one set up for the other row.
    std::string app = installationWith(std::string("nocode") + c.name[0], c.program ? recorderProgram() : "");
    recorder("nocode", c.status != nullptr ? c.status : "0");
    // Has to follow the recorder call, which clears this variable.
    if (c.status != nullptr) setenv("QV_RECORD_STATUS", "1", 1);
    if (c.sleep != nullptr) {
      setenv("QV_RECORD_SLEEP", c.sleep, 1);
      setenv(kCallTimeoutVariable, "0.5", 1);
    }
    ApiContext ctx(app);
    ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, a.c_str(), "", ""), 0);
    ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, b.c_str(), "", ""), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(QuorvantAPIBatchSign(ctx), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // Without a usable code nothing is known about any single file, so both files get -1 and
    // neither is reported as finished.
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), -1);
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 1), -1);
    // A main application that is not there is named, with its folder.
    EXPECT_EQ(ctx.errorMsg(), c.program ? "Internal error."
                                        : "Main application " + q(app + "Quorvant") +
                                              " not found: the installation directory " + q(app) +
                                              " has been moved or removed. Invalid call parameters. Internal error.");
    unsetenv(kCallTimeoutVariable);
  }
}

TEST(CallLayerExitCode, AChildPastItsBoundIsEndedWithItsOwnStatus) {
  std::string a = workFile("slow_a.txt"), b = workFile("slow_b.txt");
  std::string app = installationWith("slow", recorderProgram());
  recorder("slow");
  // The child would sleep for 20 s and is allowed half a second. Returning within the 15 s checked
  // below is possible only if it is stopped and not waited for.
  setenv("QV_RECORD_SLEEP", "20", 1);
  setenv(kCallTimeoutVariable, "0.5", 1);
  ApiContext ctx(app);
  ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, a.c_str(), "", ""), 0);
  ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, b.c_str(), "", ""), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(QuorvantAPIBatchSign(ctx), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  // Both files carry the timeout status, which lets a caller tell a stopped child from one that
  // gave no code.
  for (int i : {0, 1}) EXPECT_EQ(QuorvantAPIFileStatus(ctx, i), kStatusTimedOut);
  // The bound of 0.5 s is shown in whole seconds, rounded up to 1 and not down to 0.
  EXPECT_EQ(ctx.statusMsg(1), "Process file " + q(b) + " stopped after 1 s.");
  EXPECT_EQ(ctx.errorMsg(), "The main application did not end within 1 s and was stopped (" +
                                std::string(kCallTimeoutVariable) + " sets the bound).");
  // The variables belong to the process and would otherwise shorten or delay the jobs of later
  // tests.
  unsetenv(kCallTimeoutVariable);
  unsetenv("QV_RECORD_SLEEP");
}

TEST(CallLayerExitCode, TheBoundIsSettableAndGrowsWithTheInput) {
  unsetenv(kCallTimeoutVariable);
  EXPECT_EQ(callTimeoutMillis(0), kCallBaseSeconds * 1000);
  // Compares 1 GiB with 1 MiB of input. Only the growth is fixed, not the rate, so the rate can be
  // tuned without touching this test.
  EXPECT_GT(callTimeoutMillis(uint64_t{1} << 30), callTimeoutMillis(uint64_t{1} << 20));
  struct Case {
    const char* value;
    int64_t millis;
  };
  // Fractions of a second count, so "2.5" gives 2500. An explicit zero is kept as 0, while an
  // empty or non-numeric value falls back to the base time and does not become zero.
  const Case cases[] = {{"2.5", 2500}, {"0", 0}, {"", kCallBaseSeconds * 1000}, {"soon", kCallBaseSeconds * 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv(kCallTimeoutVariable, c.value, 1);
    EXPECT_EQ(callTimeoutMillis(0), c.millis);
  }
  unsetenv(kCallTimeoutVariable);
}

TEST(CallLayerExitCode, EmptyBatchStartsNothing) {
  Recording rec = recorder("empty");
  ApiContext ctx(installationWith("empty", recorderProgram()));
  EXPECT_EQ(QuorvantAPIBatchSign(ctx), -1);
  EXPECT_FALSE(rec.ran());
  // The job's own words, and no internal error: nothing ran.
  EXPECT_EQ(ctx.errorMsg(), "No files have been added to sign. Invalid call parameters.");
}

TEST(CallLayerExitCode, PackAndUnpack) {
  struct Case {
    int32_t code;
    int32_t op, dc, cc, extra;
  };
  // In 8191 all 13 bits below the operation are set: the count and certificate fields read as -1
  // and the detail as 7. For operations 1 and 7 the count is not taken over: 8257 is 8192 + 64 + 1
  // and 320 is 5 * 64, yet both rows expect 0. An operation of 8 is out of range and reads as -1.
  const Case cases[] = {
      {0, 0, 0, 0, 0},       {-1, -1, -1, -1, 7}, {8191, 0, -1, -1, 7},  {4 * 8192 + 6, 4, 0, 0, 6},
      {8257, 1, 0, 0, 1},    {7 * 8192 + 320, 7, 0, 0, 0}, {8 * 8192, -1, 0, 0, 0}, {192, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ProcessFileData record;
    // No row expects -5, so a detail that was never written is noticed.
    int32_t extra = -5;
    EXPECT_EQ(record.setReturnCode(c.code, nullptr, &extra), c.op);
    EXPECT_EQ(record.currentDataCount, c.dc);
    EXPECT_EQ(record.currentCertCount, c.cc);
    EXPECT_EQ(extra, c.extra);
  }
  ProcessFileData record;
  record.path = "x";
  record.opened = record.done = true;
  record.currentDataCount = 2;
  record.currentCertCount = 0;
  JobData job;
  job.verify = true;
  // The way back: operation 0 with two finished files packs to 2 * 64 = 128.
  EXPECT_EQ(record.genReturnCode(job), 128);
  JobData signing;
  signing.sign = true;
  record.signError = 6;
  // The same record now carries a signing error, so the bits from 13 upwards hold operation 4 and
  // the lowest three hold the detail 6.
  EXPECT_EQ(record.genReturnCode(signing) >> 13, 4);
  EXPECT_EQ(record.genReturnCode(signing) & 7, 6);
}

TEST(CallLayerRecipients, GarbageBetweenTwoCertificatesIsLeftOut) {
  std::string in = workFile("letter.txt");
  std::string out = apiWorkDir() + "/letter.enc";
  Recording rec = recorder("recipients", "64");
  ApiContext ctx(installationWith("recipients", recorderProgram()));
  ByteVec a = readFixtureFile(apiFixture("rcptA.cer"));
  ByteVec b = readFixtureFile(apiFixture("rcptB.cer"));
  ByteVec garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
  const unsigned char* certs[] = {a.data(), garbage.data(), b.data()};
  int sizes[] = {static_cast<int>(a.size()), static_cast<int>(garbage.size()), static_cast<int>(b.size())};
  // The job succeeds although one of the three entries is unusable, because valid recipients
  // remain.
  EXPECT_EQ(QuorvantAPIEncryptAsymetric(ctx, in.c_str(), out.c_str(), 0, 3, sizes, certs), 0);
  std::string param = rec.param();
  size_t at = param.find("-addCerts \"");
  ASSERT_NE(at, std::string::npos);
  // Skips the 11 characters of the switch, the blank and the opening quote, so the list starts at
  // its first hex digit.
  size_t start = at + 11;
  std::string list = param.substr(start, param.find('"', start) - start);
  std::vector<ByteVec> decoded;
  size_t from = 0;
  // Running up to and including the end lets an empty entry, such as one behind a trailing bar,
  // reach the size check below and fail there.
  while (from <= list.size()) {
    size_t bar = list.find('|', from);
    std::string hex = list.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    ByteVec base64;
    // Each byte is two hex digits and a separator, hence the step of 3. The condition also admits
    // the last pair, which has no separator behind it: five characters give the pairs at 0 and 3.
    for (size_t i = 0; i + 2 < hex.size() + 1; i += 3) base64.push_back(static_cast<uchar>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ASSERT_GE(base64.size(), 2u);
    EXPECT_EQ(base64[base64.size() - 2], '\r');
    EXPECT_EQ(base64.back(), '\n');
    Base64::decodeBASE64(base64);
    decoded.push_back(base64);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  // Two entries in the original order: the garbage between them leaves no gap and no empty
  // element.
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0], a);
  EXPECT_EQ(decoded[1], b);
}

TEST(CallLayerRecipients, JobsNoRecipientCouldReadFailWithTheReason) {
  std::string in = workFile("letter.txt");
  std::string out = apiWorkDir() + "/letter.enc";
  std::string ecKey = apiWorkDir() + "/ec_rcpt.key";
  std::string ecCert = apiWorkDir() + "/ec_rcpt.cer";
  // A genuine certificate with an elliptic curve key, so the refusal comes from the kind of key
  // and not from unreadable data.
  ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + ecKey +
                "' -outform DER -out '" + ecCert + "' -days 30 -subj '/CN=EC Recipient' 2>/dev/null"),
            0);
  ByteVec a = readFixtureFile(apiFixture("rcptA.cer"));
  ByteVec ec = readFixtureFile(ecCert);
  ByteVec garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
  ApiContext ctx(installationWith("norecipient", recorderProgram()));
  // The pointers refer to the byte vectors of the test, which outlive the call. Signing needs the
  // second output name because the extension has to match the p7m format.
  auto forRecipients = [&](std::vector<const ByteVec*> list, bool sign) {
    std::vector<const unsigned char*> certs;
    std::vector<int> sizes;
    for (const ByteVec* c : list) certs.push_back(c->data()), sizes.push_back(static_cast<int>(c->size()));
    int n = static_cast<int>(list.size());
    std::string signedOut = out + ".p7m";
    return sign ? QuorvantAPISignAndEncrypt(ctx, in.c_str(), signedOut.c_str(), "p7m", 0, n, sizes.data(), certs.data())
                : QuorvantAPIEncryptAsymetric(ctx, in.c_str(), out.c_str(), 0, n, sizes.data(), certs.data());
  };
  const std::string noRsa = "The recipient certificate of \"EC Recipient\" has no RSA key: the file cannot be "
                            "encrypted for it.";
  struct Case {
    const char* name;
    std::function<int()> job;
    std::string message;
  };
  // Garbage fails the job only when no certificate is left, but a readable certificate without an
  // RSA key fails it even beside a usable one. Dropping that one silently would leave a named
  // recipient unable to open the file.
  const Case cases[] = {
      {"no password", [&] { return QuorvantAPIEncryptSymetric(ctx, in.c_str(), out.c_str(), 0, nullptr); },
       "No password given to encrypt with."},
      {"empty password", [&] { return QuorvantAPIEncryptSymetric(ctx, in.c_str(), out.c_str(), 0, ""); },
       "No password given to encrypt with."},
      {"one garbage recipient", [&] { return forRecipients({&garbage}, false); },
       "The recipient certificate is not a certificate."},
      {"two garbage recipients", [&] { return forRecipients({&garbage, &garbage}, false); },
       "None of the 2 recipient certificates is a certificate."},
      {"an EC recipient", [&] { return forRecipients({&ec}, false); }, noRsa},
      {"an EC recipient beside an RSA one", [&] { return forRecipients({&a, &ec}, false); }, noRsa},
      {"signed for an EC recipient", [&] { return forRecipients({&ec, &a}, true); }, noRsa},
      {"signed for garbage", [&] { return forRecipients({&garbage}, true); },
       "The recipient certificate is not a certificate."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording rec = recorder("norecipient");
    EXPECT_EQ(c.job(), -1);
    // All rows share one context without a reset in between, so each job has to replace the
    // message of the one before and not add to it.
    EXPECT_EQ(ctx.errorMsg(), c.message);
    EXPECT_FALSE(rec.ran());
  }
}

TEST(CallLayerRecipients, SignAndEncryptRefusesADetachedSignature) {
  std::string in = workFile("letter.txt");
  std::string dir = apiWorkDir();
  ByteVec a = readFixtureFile(apiFixture("rcptA.cer"));
  const unsigned char* certs[] = {a.data()};
  int sizes[] = {static_cast<int>(a.size())};
  std::string app = installationWith("detached_encrypted", recorderProgram());
  const std::string refused = "A detached signature (\"p7s\") carries no document: choose an enveloping format to "
                              "sign and encrypt.";
  struct Case {
    const char* settings;  // the default format of the installation
    const char* format;
    std::string output;
    bool runs;
  };
  // The format that counts is the named one, or else the default of the installation. That is why
  // an empty format with default 2 is refused even without an output name, while a named p7m
  // passes under the same default.
  const Case cases[] = {
      {"", "p7s", dir + "/se.p7s", false},
      {"Signing.SignFormat=int:2", "", dir + "/se.p7s", false},
      {"Signing.SignFormat=int:2", "", "", false},
      {"Signing.SignFormat=int:2", "p7m", dir + "/se.p7m", true},
      {"Signing.SignFormat=int:1", "", "", true},
      {"", "pk7", dir + "/se.pk7", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.settings) + " " + k.format + " " + k.output);
    // Removes the settings of the row before; rows with empty settings have to run without any
    // default. The context is created only after the file is in place.
    std::filesystem::remove(app + "Quorvant.pob");
    if (*k.settings != 0) makePob(app + "Quorvant.pob", k.settings);
    Recording rec = recorder("detached_encrypted", "64");
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPISignAndEncrypt(ctx, in.c_str(), k.output.c_str(), k.format, 0, 1, sizes, certs),
              k.runs ? 0 : -1);
    EXPECT_EQ(rec.ran(), k.runs);
    EXPECT_EQ(ctx.errorMsg(), k.runs ? std::string() : refused);
  }
}

TEST(CallLayerSecrets, PasswordNeverInTraceOrCommandLine) {
  std::string in = workFile("letter.txt");
  std::string out = apiWorkDir() + "/letter.enc";
  std::string traceFile = apiWorkDir() + "/trace.txt";
  // The second password holds a single and a double blank, so splitting it into words or
  // collapsing its blanks would change it.
  for (const char* password : {"s3cr3t", "a b  c"}) {
    SCOPED_TRACE(password);
    Recording rec = recorder("secret", "64");
    ApiContext ctx(installationWith("secret", recorderProgram()));
    ctx->setLogpath(apiWorkDir() + "/log.txt");
    std::string error;
    ASSERT_EQ(setTraceFile(traceFile.c_str(), "w", &error), 0) << error;
    {
      // Turns on every trace option for the job, so the search below covers the most detailed
      // output; the guard limits this to the block.
      TraceOptionsGuard all("all");
      EXPECT_EQ(QuorvantAPIEncryptSymetric(ctx, in.c_str(), out.c_str(), 1, password), 0);
    }
    traceSetStream(nullptr);
    std::string trace = readText(traceFile);
    // An empty trace would pass the password search without proving anything, so a minimum size is
    // required first. The command line gets the same kind of check below.
    EXPECT_GT(trace.size(), 1000u);
    EXPECT_EQ(trace.find(password), std::string::npos);
    std::string cmdline = readText(rec.dir + "/cmdline.bin");
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find(password), std::string::npos);
    // The parameter file carries it as one word.
    CommandLine2Argv words;
    // Parsed without keeping quotes, so a password with blanks has to come back as a single word
    // equal to the original.
    words.parse(rec.param(), false);
    auto at = std::find(words.argv().begin(), words.argv().end(), "-pin");
    ASSERT_NE(at, words.argv().end());
    ASSERT_NE(at + 1, words.argv().end());
    EXPECT_EQ(*(at + 1), password);
    EXPECT_EQ(*(at + 2), "-certIndex");
    EXPECT_EQ(*(at + 3), "-1");
    EXPECT_EQ(rec.argv().back(), "-startEncrypt");
  }
}

TEST(CallLayerSecrets, QuotesInAPinOrLogPathAreRefused) {
  ApiContext ctx(installationWith("quotes", recorderProgram()));
  // Values are passed inside quotes in the parameter file. A quote within the PIN would end its
  // word early and turn the rest into switches, here a second operation. The refused value must
  // not be stored either.
  EXPECT_FALSE(ctx->setPin("a\" -startSign \""));
  EXPECT_FALSE(ctx->hasPin());
  EXPECT_FALSE(ctx->setLogpath(apiWorkDir() + "/x\" -silent \"y"));
  EXPECT_TRUE(ctx->logPath.empty());
}

TEST(CallLayerAddFile, InputsThatCannotBeReadSayWhy) {
  std::string dir = apiWorkDir() + "/unreadable";
  std::filesystem::create_directories(dir);
  std::string secret = dir + "/secret.txt";
  writeText(secret, "content\n");
  std::filesystem::permissions(secret, std::filesystem::perms::none);
  std::string fifo = dir + "/pipe";
  // A pipe left by an earlier run would make mkfifo fail.
  std::filesystem::remove(fifo);
  // Opening a pipe for reading normally waits for a writer, so the job has to recognise the file
  // type without getting stuck on it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Root reads any file: the check runs as nobody then, which may pass
  // through the work folders.
  auto oldPerms = std::filesystem::status(apiWorkDir()).permissions();
  // (root's groups stay with the effective user: the group may pass too).
  const auto pass = std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;
  // Only the right to pass through is added, and the other permissions stay. Without it the lookup
  // would already fail at the folder, and each row would give the same reason.
  std::filesystem::permissions(apiWorkDir(), pass, std::filesystem::perm_options::add);
  std::filesystem::permissions(dir, pass, std::filesystem::perm_options::add);
  struct Case {
    std::string input;
    std::string message;
  };
  // The path below secret.txt treats a file as a folder, and the name of 5000 characters is longer
  // than the file system allows. Both lookups fail for a reason other than absence, and the
  // message has to keep that reason.
  const Case cases[] = {
      {secret, "File " + q(secret) + " cannot be read: Permission denied."},
      {fifo, "File " + q(fifo) + " is not a regular file."},
      {dir + "/missing.txt", "File " + q(dir + "/missing.txt") + " does not exist."},
      // Paths that cannot be looked up say why, not "does not exist".
      {secret + "/x.txt", "File " + q(secret + "/x.txt") + " cannot be read: Not a directory."},
      {dir + "/" + std::string(5000, 'a'), "File " + q(dir + "/" + std::string(5000, 'a')) +
                                               " cannot be read: File name too long."},
  };
  ApiContext ctx(installationWith("unreadable", recorderProgram()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    bool asRoot = geteuid() == 0;
    if (asRoot) {
      // Only the effective user changes; the real user stays root, which is what allows the switch
      // back after the call.
      ASSERT_EQ(seteuid(65534), 0);
    }
    // The result is kept and checked after the switch back, so the checks on the output file run
    // with full rights again.
    int rc = QuorvantAPISign(ctx, c.input.c_str(), (dir + "/out.p7m").c_str(), "p7m", 0);
    if (asRoot) {
      ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ctx.errorMsg(), c.message);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.p7m"));
  }
  // Other tests use the same work folder, so its permissions are put back.
  std::filesystem::permissions(apiWorkDir(), oldPerms);
}
