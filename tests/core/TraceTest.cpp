/*
 * Exercises the tracing core: selection of lines by options, layout and cutting of lines, hex
 * dumps and error texts, and the behaviour of scopes across threads and controls. A TRACE_SCOPE
 * names the running code and links to the scope around it on the same thread; TRACE prints when
 * the options select that name or a keyword, and TRACE_ERROR stores a message followed by the open
 * scopes, innermost first. A TraceCapture supplies options and collects the output for comparison.
 * The control is global, so tests that change it drop it again with traceReplaceControl(nullptr).
 */
#include "core/Trace.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <regex>
#include <set>
#include <vector>
#include <string>
#include <thread>

#include "core/ErrorInfo.h"
#include "core/TraceTestSupport.h"

namespace {

// Each traces one line at a known place, inside its own scope.
void traceFromIniGet(const char* text) {
  TRACE_SCOPE("IniDictionary::get");
  TRACE("%s", text);
}
void traceFromOther(const char* text) {
  TRACE_SCOPE("Other::run");
  TRACE("%s", text);
}

// The three nested functions fail in turn and give a chain f, g, h. TRACE_ERROR returns -1 under
// the default handler, which makes the caller's test for non-zero succeed.
int innermost() {
  TRACE_SCOPE("f");
  return TRACE_ERROR("disk %s", "full");
}
int middle() {
  TRACE_SCOPE("g");
  // TRACE_LINE() notes the line of the call in this scope before control goes down, and the chain
  // later shows it for g. The returned __LINE__ must be the same, so call and return have to stay
  // on one source line.
  if ((TRACE_LINE(), innermost()) != 0) return __LINE__;
  return 0;
}
// outerLine is computed as the line below its own, where the call of middle() stands; nothing may
// be inserted between these two statements. middleLine receives what middle() returns, the line of
// its own call.
int outer(int* middleLine, int* outerLine) {
  TRACE_SCOPE("h");
  *outerLine = __LINE__ + 1;
  *middleLine = (TRACE_LINE(), middle());
  return -1;
}

std::string strip(const std::string& line) {
  // Drops the header "n.name[line]:".
  auto colon = line.find("]:");
  // The 2 skips the "]:" itself. A line without a header comes back whole.
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

}  // namespace

// Without "all" the list names what is traced; with "all" everything is traced except names
// removed by a minus. Words apply from left to right: "all -all Other::run" turns everything on,
// off again, and ends with a single selected name. Blanks, semicolons and line ends separate
// words.
TEST(TraceOptionsTest, SelectionByNameList) {
  struct Case {
    const char* options;
    bool iniTraced;
    bool otherTraced;
  } cases[] = {
      {nullptr, false, false},  // initial options: off even with a stream
      {"", false, false},
      {"IniDictionary::get", true, false},
      {"all", true, true},
      {"all -IniDictionary::get", false, true},
      {"all IniDictionary::get", true, true},  // not excluded, nothing to remove
      {"IniDictionary::get -IniDictionary::get", false, false},
      {"IniDictionary::get;Other::run", true, true},
      {"Other::run\nIniDictionary::get\r", true, true},
      {"IniDictionary::get,Other::run", false, false},  // a comma belongs to the name
      {"all -all Other::run", false, true},
      {"-Other::run", false, false},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the options from adding up over the table.
    TraceCapture capture(c.options);
    traceFromIniGet("ini");
    traceFromOther("other");
    std::string out = capture.text();
    SCOPED_TRACE(c.options != nullptr ? c.options : "(initial)");
    // The colon ends the header and the line feed ends the message, so the search can't hit the
    // scope name.
    EXPECT_EQ(out.find(":ini\n") != std::string::npos, c.iniTraced) << out;
    EXPECT_EQ(out.find(":other\n") != std::string::npos, c.otherTraced) << out;
  }
}

TEST(TraceOptionsTest, FlagsAndDuplicates) {
  TraceOptions options{};
  // The first three words become flags and don't enter the name list, which leaves a, a and b.
  traceParseOptions(&options, "multiprocess nolf nohdr a a b");
  EXPECT_EQ(options.flags, kTraceMultiprocess | kTraceNoLf | kTraceNoHeader);
  int count = 0;
  for (TraceNameNode* n = options.names; n != nullptr; n = n->next) ++count;
  EXPECT_EQ(count, 3);  // duplicates stay
  // Parsing changes the existing options instead of starting anew: one of the two a nodes goes,
  // and the other still heads the list.
  traceParseOptions(&options, "-a");
  ASSERT_NE(options.names, nullptr);
  EXPECT_STREQ(options.names->name, "a");  // only the first one removed
  // "-all" empties the name list and resets its sense, so nothing is selected any more.
  traceParseOptions(&options, "-all");
  EXPECT_EQ(options.names, nullptr);
  EXPECT_EQ(options.listSense, 0);
}

TEST(TraceLineTest, HeaderTextAndCut) {
  {
    TraceCapture capture("all");
    traceFromIniGet("hello %d");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The text reached TRACE as an argument of "%s", so its own %d is printed as it stands.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+\.IniDictionary::get\[\d+\]:hello %d)"))) << lines[0];
  }
  {
    TraceCapture capture("all nohdr");
    traceFromIniGet("plain");
    EXPECT_EQ(capture.text(), "plain\n");
  }
  // 4094 characters fit before the line feed; a text that fills the whole
  // 4095-byte line is cut as a longer one.
  for (size_t length : {4093u, 4094u, 4095u, 9000u}) {
    // At 4094 characters text and line feed make 4095 and nothing is lost. At 4095 the line feed
    // has no room, and the text is cut to 4091 characters and three dots, 4094 together.
    TraceCapture capture("all nohdr");
    std::string text(length, 'x');
    traceFromIniGet(text.c_str());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    if (length <= 4094) {
      EXPECT_EQ(lines[0], text);
    } else {  // a text that fills the line exactly is cut as a longer one
      EXPECT_EQ(lines[0].size(), 4094u);
      EXPECT_EQ(lines[0].substr(4091), "...");
    }
  }
}

// The scope name isn't in the options, so only a keyword can select a line here. A keyword holds
// for one TRACE: "after" is dropped again, and a keyword missing from the options selects nothing.
TEST(TraceLineTest, KeywordSelectsOnlyTheNextLine) {
  TraceCapture capture("missingMessages");
  {
    TRACE_SCOPE("Catalog::lookup");
    TRACE("before");
    TRACE_KEYWORD("missingMessages");
    TRACE("with keyword");
    TRACE("after");
    TRACE_KEYWORD("unselected");
    TRACE("unselected keyword");
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(strip(lines[0]), "with keyword");
}

TEST(TraceLineTest, KeywordsSelectedAsksKeywordsAlone) {
  TraceCapture capture("all");
  TRACE_SCOPE("Reader::scan");
  EXPECT_FALSE(traceKeywordsSelected());  // "all" selects by name, no keywords here
  traceReplaceControl(nullptr);
}

TEST(TraceLineTest, HexDump) {
  TraceCapture capture("all nohdr");
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(0x41 + i);
  // An unprintable last byte, which the text column must show as a dot.
  bytes[19] = 0x01;
  {
    TRACE_SCOPE("dump");
    TRACE_HEX(bytes, 20);
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP");
  // A dump line holds 16 bytes, so 4 of the 20 remain, beginning with 0x41 + 16 = 0x51, the letter
  // Q. The 12 absent bytes are padded with 3 blanks each to keep the text column aligned.
  EXPECT_EQ(lines[1], "51 52 53 01" + std::string(12 * 3, ' ') + " QRS.");
}

TEST(TraceLineTest, FormatHexDumpLineAdvances) {
  const unsigned char bytes[3] = {0x00, 0x7f, 0x20};
  const unsigned char* cursor = bytes;
  int32_t remaining = 3;
  // The last argument decides whether cursor and remaining count move on. With false the same
  // bytes can be formatted again; with true the caller can loop until remaining is 0.
  std::string line = formatHexDumpLine(&cursor, &remaining, false);
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(cursor, bytes);
  formatHexDumpLine(&cursor, &remaining, true);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(cursor, bytes + 3);
  EXPECT_EQ(line.substr(0, 8), "00 7f 20");
  // 0x00 and 0x7f are unprintable and become dots, while 0x20 is shown as the blank it is.
  EXPECT_EQ(line.substr(line.size() - 3), ".. ");
}

// The result is 0 when the text fits, 1 when it was cut and -1 when the size is below 4, too small
// for three dots and the terminator. A cut keeps size - 4 characters: "short" in 5 bytes becomes
// "s...", "exactly" in 7 becomes "exa...".
TEST(FormatBoundedTest, Results) {
  struct Case {
    size_t size;
    const char* text;
    int result;
    const char* stored;
  } cases[] = {
      {10, "short", 0, "short"},     {6, "short", 0, "short"}, {5, "short", 1, "s..."},
      {4, "short", 1, "..."},        {7, "exactly", 1, "exa..."}, {3, "abc", -1, nullptr},
      {0, "abc", -1, nullptr},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // Ends the filled buffer, so a comparison can't run past the array if the call stored no
    // terminator.
    buffer[15] = '\0';
    EXPECT_EQ(formatBoundedF(buffer, c.size, "%s", c.text), c.result) << c.size << " " << c.text;
    if (c.stored != nullptr) {
      EXPECT_STREQ(buffer, c.stored);
    }
  }
}

// 127 characters are the limit. A longer name is refused as a whole, with -1 and an error text,
// and the earlier name stays in force.
TEST(TraceDirNameTest, LengthLimit) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  EXPECT_EQ(traceSetDirName(std::string(127, 'd').c_str()), 0);
  EXPECT_EQ(std::string(traceGetDirName()), std::string(127, 'd'));
  EXPECT_EQ(traceSetDirName(std::string(128, 'e').c_str()), -1);
  EXPECT_EQ(std::string(traceGetDirName()), std::string(127, 'd'));
  EXPECT_NE(std::string(traceGetError()).find("too long"), std::string::npos);
  traceReplaceControl(nullptr);
}

TEST(TraceErrorTest, ChainOfNestedFailures) {
  TraceCapture capture;
  int middleLine = 0, outerLine = 0;
  int errorLine = 0;
  std::string error;
  {
    TRACE_SCOPE("test");
    outer(&middleLine, &outerLine);
    error = traceGetError();
  }
  // innermost's error line is the line of its TRACE_ERROR.
  std::smatch m;
  // Each entry has the form name/line. The groups pick out the lines of f, g and h, which are then
  // compared with the lines the functions recorded themselves.
  ASSERT_TRUE(std::regex_match(error, m, std::regex(R"(disk full@f/(\d+):g/(\d+):h/(\d+):test/\d+)"))) << error;
  errorLine = std::stoi(m[1]);
  EXPECT_GT(errorLine, 0);
  EXPECT_EQ(std::stoi(m[2]), middleLine);
  EXPECT_EQ(std::stoi(m[3]), outerLine);
}

TEST(TraceErrorTest, LongMessagesAndPercentSigns) {
  TraceCapture capture("all nohdr");
  std::string stored;
  {
    TRACE_SCOPE("reporter");
    std::string message(5000, 'm');
    EXPECT_EQ(TRACE_ERROR("%s", message.c_str()), -1);
    stored = traceGetError();
    // The message goes in as an argument, and its percent signs must survive both storing and
    // tracing: formatting it a second time would read arguments that don't exist.
    EXPECT_EQ(TRACE_ERROR("%s", "100%s done %d"), -1);
    EXPECT_EQ(std::string(traceGetError()).substr(0, 14), "100%s done %d@");
  }
  // The stored error keeps 3072 characters of the message, which leaves room for the scope chain
  // behind it.
  EXPECT_EQ(stored.substr(0, 3072), std::string(3072, 'm'));
  EXPECT_EQ(stored.substr(3072, 10), "@reporter/");
  // An error is also written to the trace as a line, with the line's own limit of 4094 characters
  // and without the chain.
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 4094u);
  EXPECT_EQ(lines[0].substr(4091), "...");
  EXPECT_EQ(lines[1], "100%s done %d");
}

namespace {
int32_t gHandlerLength = 0;
// Stands in for the default handler. Its return value becomes the value of TRACE_ERROR, hence the
// 7 expected below instead of -1.
int32_t recordingHandler(TraceScope*, char* message) {
  gHandlerLength = static_cast<int32_t>(std::strlen(message));
  return 7;
}
}  // namespace

TEST(TraceErrorTest, HandlerSeesTheCutMessage) {
  TraceCapture capture;
  traceControl()->dispatch.errorHandler = recordingHandler;
  TRACE_SCOPE("reporter");
  std::string message(5000, 'm');
  EXPECT_EQ(TRACE_ERROR("%s", message.c_str()), 7);
  // The handler gets up to 4096 characters of the 5000, more than the 3072 that the stored error
  // keeps.
  EXPECT_EQ(gHandlerLength, 4096);
  // Drops the control together with the handler, so that later tests get -1 from their errors
  // again.
  traceReplaceControl(nullptr);
}

TEST(TraceErrorTest, ChainCutAtTheEndOfTheBuffer) {
  char buffer[32];
  TraceScopeGuard a("a_long_function_name", 1);
  TraceScopeGuard b("b_long_function_name", 2);
  // The chain starts at the given scope and goes outwards. "b_long_function_name/2:" takes 23
  // characters, 5 of the next name follow, and three dots fill the 31 that fit before the
  // terminator.
  traceFormatScopeChain(&b.scope, buffer, sizeof buffer);
  EXPECT_EQ(std::strlen(buffer), 31u);
  EXPECT_EQ(std::string(buffer).substr(28), "...");
  EXPECT_EQ(std::string(buffer).substr(0, 23), "b_long_function_name/2:");
}

TEST(TraceErrorTest, ChainOfFourKilobytesIsCut) {
  // A deep chain stops at the 4096-byte error text.
  TraceCapture capture;
  // Scopes link to each other, so they must keep their addresses while the vector grows, which the
  // unique_ptr ensures. They must also close innermost first; the pop_back loop at the end does
  // this, as a vector's destructor promises no such order.
  std::vector<std::unique_ptr<TraceScopeGuard>> scopes;
  for (int i = 0; i < 200; ++i) scopes.push_back(std::make_unique<TraceScopeGuard>("deeply_nested_function", i));
  // 3000 characters stay below the message limit of 3072, so it is the chain that gets cut: 200
  // entries of at least 25 characters need 5000, far more than the space left.
  std::string message(3000, 'q');
  traceSetError("%s", message.c_str());
  std::string error = traceGetError();
  EXPECT_EQ(error.size(), 4095u);
  EXPECT_EQ(error.substr(4092), "...");
  while (!scopes.empty()) scopes.pop_back();
}

TEST(TraceErrorTest, TagsBelongToTheCurrentError) {
  TraceCapture capture;
  TRACE_SCOPE("tags");
  EXPECT_TRUE(traceNoError());
  // Adding a tag without an error succeeds, but the next error starts with no tags, so Early is
  // gone after "first". In the same way "second" drops the tag of the error before it.
  EXPECT_EQ(traceAddErrorTag("Early"), 0);
  TRACE_ERROR("first");
  EXPECT_FALSE(traceHasErrorTag("Early"));
  EXPECT_EQ(traceAddErrorTag("ErrFileCantOpen"), 0);
  EXPECT_TRUE(traceHasErrorTag("ErrFileCantOpen"));
  EXPECT_FALSE(traceNoError());
  EXPECT_TRUE(traceIsOldStyleError());
  TRACE_ERROR("second");
  EXPECT_FALSE(traceHasErrorTag("ErrFileCantOpen"));
  traceClearError();
  EXPECT_TRUE(traceNoError());
  traceReplaceControl(nullptr);
}

TEST(AvpListTest, PushOrderFindRemove) {
  AvpNode* head = nullptr;
  ASSERT_EQ(atomAvp("first", &head), 0);
  ASSERT_EQ(atomAvp("second", &head), 0);
  ASSERT_EQ(atomAvp("third", &head), 0);
  std::vector<std::string> order;
  for (AvpNode* n = head; n != nullptr; n = n->next) order.push_back(n->name);
  // A new node goes in directly behind the head: "second" follows "first", then "third" is put
  // between them. The head pointer therefore stays the same after the first insertion.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "third", "second"}));
  auto* atom = static_cast<AvpAtom*>(avpFind(head, "third"));
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(atom->words[0], 5);
  EXPECT_EQ(atom->words[1], 0);
  EXPECT_EQ(avpFind(head, "Third"), nullptr);
  // avpRemove only unlinks the node and hands it to the caller, who frees it as a list of its own;
  // the remaining nodes are freed through head.
  AvpNode* removed = avpRemove(&head, "third");
  ASSERT_NE(removed, nullptr);
  avpFreeList(&removed);
  EXPECT_EQ(avpFind(head, "third"), nullptr);
  avpFreeList(&head);
  EXPECT_EQ(head, nullptr);
}

TEST(AllocationTest, FailureIsReported) {
  TraceCapture capture;
  TRACE_SCOPE("alloc");
  // 2 to the power of 62 bytes exceed any address space, so the allocation fails on every machine.
  void* block = eMalloc(static_cast<size_t>(1) << 62);
  EXPECT_EQ(block, nullptr);
  EXPECT_NE(std::string(traceGetError()).find("Out of memory. Couldn't allocate"), std::string::npos);
  traceClearError();
  // The product is again 2 to the power of 62, which still fits a 64-bit size_t; the request fails
  // for its size, not through a wrapped product.
  EXPECT_EQ(eCalloc(static_cast<size_t>(1) << 31, static_cast<size_t>(1) << 31), nullptr);
  EXPECT_FALSE(traceNoError());
  char* copy = eStrdup("text");
  EXPECT_STREQ(copy, "text");
  std::free(copy);
  traceReplaceControl(nullptr);
}

TEST(TraceThreadTest, ContextsAndNumbers) {
  TraceCapture capture("all");
  auto worker = [](const char* text) {
    // The thread has no scope open between the calls, so the scope in each call is an outermost
    // one.
    for (int i = 0; i < 50; ++i) traceFromIniGet(text);
  };
  std::thread a(worker, "alpha");
  std::thread b(worker, "beta");
  a.join();
  b.join();
  std::map<std::string, std::set<std::string>> numbersByText;
  std::regex line(R"((\d+)\.IniDictionary::get\[\d+\]:(alpha|beta))");
  auto lines = capture.lines();
  // Both threads are joined at this point, so the 2 times 50 lines are complete.
  ASSERT_EQ(lines.size(), 100u);
  std::set<std::string> all;
  for (const auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;  // no mixing within a line
    numbersByText[m[2]].insert(m[1]);
    all.insert(m[1]);
  }
  // Each outermost scope takes a new number: 100 calls, 100 numbers.
  EXPECT_EQ(all.size(), 100u);
}

TEST(TraceThreadTest, ErrorTextIsPerThread) {
  TraceCapture capture;
  TRACE_SCOPE("main");
  // This error is still current while the worker runs, so a text shared between threads would show
  // up there.
  TRACE_ERROR("main thread error");
  std::string other;
  std::thread t([&] {
    TRACE_SCOPE("worker");
    other = traceNoError() ? "clean" : traceGetError();
  });
  t.join();
  EXPECT_EQ(other, "clean");
  EXPECT_EQ(std::string(traceGetError()).substr(0, 18), "main thread error@");
  traceReplaceControl(nullptr);
}

TEST(TraceThreadTest, ConsecutiveCallsGetNewNumbers) {
  TraceCapture capture("all");
  traceFromIniGet("one");
  traceFromIniGet("two");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The context number is the part before the first dot. Two calls in a row on the same thread
  // must not share it.
  EXPECT_NE(lines[0].substr(0, lines[0].find('.')), lines[1].substr(0, lines[1].find('.')));
}

TEST(TraceControlTest, HostControlIsKeptAndUsed) {
  // A host's control: its own options, sinks and slot.
  traceReplaceControl(nullptr);
  TraceControl* own = traceControl();
  (void)own;
  // calloc leaves all fields zero or null, so only the ones the trace code needs are filled in
  // below.
  auto* host = static_cast<TraceControl*>(std::calloc(1, sizeof(TraceControl)));
  ASSERT_TRUE(host != nullptr);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  TraceSink sink{};
  sink.classMask = 2;
  sink.stream = stream;
  sink.print = [](TraceSink* s, const char* format, va_list args) { std::vfprintf(s->stream, format, args); };
  TraceOptions options{};
  // The mode alone selects all scopes; the name list remains empty.
  options.mode = kTraceAll;
  host->dispatch.errorHandler = traceDefaultErrorHandler;
  host->dispatch.options = &options;
  host->dispatch.sinks = &sink;
  host->nextThreadNumber = 500;
  // The host provides the thread slot as well. The key must exist before the control is installed,
  // because the first scope stores its context there.
  ASSERT_EQ(pthread_key_create(reinterpret_cast<pthread_key_t*>(&host->tlsSlot), nullptr), 0);
  traceReplaceControl(host);
  traceFromOther("to host");
  traceReplaceControl(nullptr);  // the host's control is not destroyed
  // Buffer and size of a memory stream are valid only after a flush or close.
  std::fflush(stream);
  EXPECT_EQ(std::string(buffer, size).substr(0, 4), "500.");
  // The outermost scope took 500 and moved the counter on by one, in the host's own structure.
  EXPECT_EQ(host->nextThreadNumber, 501);
  // The host still owns all of it. The stream has to be closed before its buffer is freed, as
  // closing may write to the buffer.
  pthread_key_delete(static_cast<pthread_key_t>(host->tlsSlot));
  std::fclose(stream);
  std::free(buffer);
  std::free(host);
}

TEST(TraceControlTest, ReplacedControlLivesWhileScopesUseIt) {
  // Scopes open on this thread and on another while the control is replaced:
  // the other thread's trace calls still reach the old control's options and
  // sink; the caller's own context goes on under the new control.
  TraceCapture capture("all nohdr");
  std::mutex mutex;
  std::condition_variable cv;
  // Stage 1 means that the worker's scope is open under the old control, stage 2 that the control
  // has been replaced. The worker's trace call comes only after stage 2.
  int stage = 0;
  std::thread worker([&] {
    TRACE_SCOPE("Worker::run");
    {
      std::unique_lock<std::mutex> lock(mutex);
      stage = 1;
      cv.notify_all();
      cv.wait(lock, [&] { return stage == 2; });
    }
    TRACE("worker after replace");
  });
  char* buffer = nullptr;
  size_t size = 0;
  FILE* second = open_memstream(&buffer, &size);
  {
    TRACE_SCOPE("Caller::run");
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return stage == 1; });
    }
    // Replaced with both scopes open. The old control has to stay alive for the worker, while the
    // new one starts without stream and options and gets them in the next two lines.
    traceReplaceControl(nullptr);
    traceSetStream(second);
    traceSetOptions("all nohdr");
    TRACE("caller after replace");
    {
      std::lock_guard<std::mutex> lock(mutex);
      stage = 2;
      cv.notify_all();
    }
    worker.join();
    traceFromOther("nested in the caller");
  }
  // The control must let go of the second stream before it is closed, or a later trace call would
  // write to a closed file.
  traceReplaceControl(nullptr);
  std::fclose(second);
  EXPECT_EQ(std::string(buffer, size), "caller after replace\nnested in the caller\n");
  std::free(buffer);
  // The old capture holds just the worker's line; nothing of the caller's reached it after the
  // replacement.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"worker after replace"});
}

// An error of the thread's chain whose destructor is traced itself: it is
// released when the outermost scope closes, and its scope is a child then.
struct TracedError : ErrorInfo {
  TracedError() : ErrorInfo(false, typeid(TracedError)) {}
  ~TracedError() override {
    TRACE_SCOPE("TracedError::~TracedError");
    TRACE("released");
  }
};

TEST(TraceThreadTest, ErrorsReleasedAtTheEndOfTheContextMayTrace) {
  TraceCapture capture("all nohdr");
  std::thread t([] {
    TRACE_SCOPE("Worker::run");
    new TracedError();  // the chain holds it
  });
  t.join();
  auto lines = capture.lines();
  // Exactly one line: the destructor runs once, and its scope can still trace although the
  // outermost scope is just closing.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "released"), 1) << capture.text();
}

TEST(TraceFileTest, OpenFailureAndSuccess) {
  TraceCapture capture;
  std::string error;
  EXPECT_EQ(setTraceFile("/nonexistent-dir/trace.wri", "a", &error), -1);
  EXPECT_EQ(error.rfind("could not open /nonexistent-dir/trace.wri with mode a@setTraceFile/", 0), 0u) << error;
  char path[] = "/tmp/qvtraceXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used only for a unique name; setTraceFile opens the file itself.
  close(fd);
  EXPECT_EQ(setTraceFile(path, "w", &error), 0);
  traceSetOptions("Other::run");
  traceFromOther("into the file");
  // Opened a second time while the trace stream is still in use, so the line must already have
  // been flushed to be found.
  FILE* f = std::fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_NE(std::string(line).find("Other::run"), std::string::npos);
  std::fclose(f);
  std::remove(path);
}
