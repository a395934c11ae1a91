/*
 * Cuts a command line into words, runs a child program with them and turns the way it ended into a
 * result code. Spawn::execute() joins the program's file name and the parameters into one text,
 * splits it with the quotation marks kept, and strips the marks as it fills the argument vector.
 * The word after -pin is masked in the traces, not in what the child receives. Parameters are set
 * before execute(); the outcome is read afterwards through getParams(), timedOut() and
 * endedBySignal().
 */
#include "api/Spawn.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/File.h"
#include "core/Trace.h"
#include "platform/ChildProcess.h"
#include "platform/UiToolkit.h"

namespace {

// The cast matters: isspace() is undefined for a negative value, which a plain char above 127 may
// be.
bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A quoted word loses its enclosing quotation marks, as a C runtime's
// argument splitting takes them away, before it reaches exec.
std::string unquote(const std::string& word) {
  // The size test keeps a lone quotation mark out of this branch; the next one turns it into an
  // empty word. That branch also serves the unclosed word that splitWords() returns with its
  // opening mark.
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') return word.substr(1, word.size() - 2);
  if (!word.empty() && word.front() == '"') return word.substr(1);
  return word;
}

// The text a  "b c" d gives three words: a, then b c with or without its marks, then d. With the
// marks kept, the closing one is at index 7 and the scan resumes at 9, on the d.
std::vector<std::string> splitWords(const std::string& text, bool keepQuotes) {
  std::vector<std::string> words_;
  if (text.empty()) return words_;
  size_t i = 0;
  size_t n = text.size();
  while (true) {
    while (i < n && isWhite(text[i])) ++i;
    // Blanks at the end of the text stop here, so they add no empty word; an empty pair of
    // quotation marks does add one when the marks are dropped.
    if (i >= n) break;
    std::string word;
    if (text[i] == '"') {
      size_t close = text.find('"', i + 1);
      if (keepQuotes) {
        word = close == std::string::npos ? text.substr(i) : text.substr(i, close + 1 - i);
      } else {
        word = close == std::string::npos ? text.substr(i + 1) : text.substr(i + 1, close - i - 1);
      }
      // An unclosed quotation takes the rest of the text as the last word.
      if (close == std::string::npos) {
        words_.push_back(word);
        break;
      }
      // With the marks kept, the character after the closing one ends the
      // word and is dropped with it.
      i = keepQuotes ? close + 2 : close + 1;
    } else {
      size_t end = i;
      while (end < n && !isWhite(text[end])) ++end;
      word = text.substr(i, end - i);
      i = end + 1;
    }
    words_.push_back(word);
    if (i >= n) break;
  }
  return words_;
}

}  // namespace

int64_t callTimeoutMillis(uint64_t inputBytes) {
  const char* text = std::getenv(kCallTimeoutVariable);
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    // The whole text must be a number in range: "90" gives 90000, while "90s" or "-1" falls
    // through to the computed bound. "0" returns 0, which means no bound.
    if (end != text && *end == '\0' && seconds >= 0 && seconds <= 1e7) return static_cast<int64_t>(seconds * 1000.0);
  }
  // The division rounds down: 10 MiB of input adds 2 seconds to the base of 120, giving 122000.
  return (kCallBaseSeconds + static_cast<int64_t>(inputBytes / kCallBytesPerSecond)) * 1000;
}

std::string maskPinWords(const std::string& text) {
  std::string out;
  bool maskNext = false;
  // Splitting with the marks kept makes a quoted PIN with blanks one word, masked as a whole. Runs
  // of blanks between words come out as one: "-x  1 -pin 1234" becomes "-x 1 -pin ****".
  for (const std::string& word : splitWords(text, true)) {
    if (!out.empty()) out += ' ';
    out += maskNext ? std::string("****") : word;
    maskNext = word == "-pin";
  }
  return out;
}

void CommandLine2Argv::parse(const std::string& text, bool keepQuotes) {
  TRACE_SCOPE("CommandLine2Argv::parse");
  words_ = splitWords(text, keepQuotes);
  if (traceScope_.enabled()) {
    TRACE("cmdl=%s", maskPinWords(text).c_str());
    bool maskNext = false;
    for (size_t k = 0; k < words_.size(); ++k) {
      TRACE("argv[%d]=%s", static_cast<int>(k), maskNext ? "****" : words_[k].c_str());
      maskNext = words_[k] == "-pin";
    }
  }
  TRACE("argc=%d", argc());
}

bool Spawn::setParams(const SpawnParams& params) {
  if (params.program.empty()) return false;
  // Only the SpawnParams part is assigned; the time-out and the inherited descriptors set on this
  // object stay.
  static_cast<SpawnParams&>(*this) = params;
  return true;
}

bool Spawn::getParams(SpawnParams& out) const {
  out = static_cast<const SpawnParams&>(*this);
  return true;
}

bool Spawn::execute() {
  TRACE_SCOPE("Spawn::execute");
  std::string args = fileName(program) + " " + parameters;
  CommandLine2Argv words;
  words.parse(args, true);
  TRACE("%s %s", program.c_str(), maskPinWords(parameters).c_str());
  std::vector<std::string> argv;
  bool maskNext = false;
  for (int k = 0; k < words.argc(); ++k) {
    const std::string& word = words.argv()[static_cast<size_t>(k)];
    TRACE("Argv[%i/%i]=%s", k + 1, words.argc(), maskNext ? "****" : word.c_str());
    maskNext = word == "-pin";
    argv.push_back(unquote(word));
  }
  // Both are cleared so that a second run does not show how the first one ended.
  timedOut_ = false;
  signal_ = 0;
  platform::ChildOutcome outcome = platform::runChild(File::preparePath(program), argv, kResultFdVariable,
                                                      timeoutMillis_, inherited_);
  // Stays -1 for a child that did not start, was ended by a signal or ran out of time.
  int32_t result = -1;
  if (outcome.exited) {
    // Without the full code only the 8-bit status is known, and every such
    // value would decode as success: anything but 0 counts as no code.
    result = outcome.reported ? static_cast<int32_t>(outcome.reportedCode) : (outcome.exitStatus == 0 ? 0 : -1);
  } else if (outcome.signal != 0) {
    signal_ = outcome.signal;
    TRACE("child %d ended by signal %d", outcome.pid, outcome.signal);
  } else if (outcome.timedOut) {
    timedOut_ = true;
    TRACE("time-out: child %d killed", outcome.pid);
  }
  TRACE("spawnResult %d", result);
  if (result == 0) {
    exitCode = 0;
    return true;
  }
  // The constructor's flag decides which field carries a failure; the other keeps its earlier
  // value.
  if (reportErrorCode_) {
    int e = outcome.started ? 0 : outcome.error;
    // The listed start errors pass through as they are. Any other one, and a child that started
    // but failed, gives -1.
    errorCode = (e == E2BIG || e == EINVAL || e == ENOENT || e == ENOEXEC || e == ENOMEM) ? e : -1;
  } else {
    exitCode = result;
  }
  return false;
}

bool Execute::setParams(const Execute& params) {
  // Refused before the first assignment, so the object keeps its former values.
  if (params.file.empty()) return false;
  directory = params.directory;
  file = params.file;
  action = params.action;
  showCommand = params.showCommand;
  errorCode = params.errorCode;
  return true;
}

bool Execute::getParams(Execute& out) const {
  out.directory = directory;
  out.file = file;
  out.action = action;
  out.showCommand = showCommand;
  out.errorCode = errorCode;
  return true;
}

bool Execute::execute() {
  TRACE_SCOPE("Execute::execute");
  TRACE("%s %s", directory.c_str(), file.c_str());
  if (action != 1) return false;
  if (!ui::shellOpen(file)) {
    // No program takes the file: the shell's "no association" answer.
    errorCode = 31;
    return false;
  }
  return true;
}
