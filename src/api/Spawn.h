#pragma once
// Starting the main application: the command line cut into an argument
// vector, the start in wait mode, and the shell's open operation.
#include <cstdint>
#include <string>
#include <vector>

// The environment variable through which the child receives the descriptor
// of the pipe for its full exit code.
constexpr const char* kResultFdVariable = "QUORVANT_RESULT_FD";
// Seconds a child may run before it is ended; 0 for no bound. Without it
// the bound fits the job: kCallBaseSeconds and one more second for every
// kCallBytesPerSecond bytes of input.
constexpr const char* kCallTimeoutVariable = "QUORVANT_CALL_TIMEOUT";
constexpr int64_t kCallBaseSeconds = 120;
constexpr uint64_t kCallBytesPerSecond = 4u << 20;
// The bound in milliseconds for a job over that many input bytes; 0: none.
int64_t callTimeoutMillis(uint64_t inputBytes);

class CommandLine2Argv {
 public:
  // keepQuotes: a quoted word keeps its quotation marks.
  void parse(const std::string& text, bool keepQuotes);
  int argc() const noexcept { return static_cast<int>(words_.size()); }
  const std::vector<std::string>& argv() const noexcept { return words_; }

 private:
  std::vector<std::string> words_;
};

// The text with the word after every "-pin" masked, for traces.
std::string maskPinWords(const std::string& text);

class SpawnParams {
 public:
  std::string program;
  std::string parameters;
  int32_t mode = 0;  // 0: wait for the child
  int32_t errorCode = 0;
  int32_t exitCode = 0;
};

class Spawn : public SpawnParams {
 public:
  explicit Spawn(bool reportErrorCode) : reportErrorCode_(reportErrorCode) {}
  bool setParams(const SpawnParams& params);
  // True when the child ran and returned 0. A child that cannot start, dies
  // from a signal or runs past the time-out gives the exit code -1.
  bool execute();
  bool getParams(SpawnParams& out) const;
  // Milliseconds the child may run (0: no bound); ended when it runs longer.
  void setTimeout(int64_t millis) noexcept { timeoutMillis_ = millis; }
  bool timedOut() const noexcept { return timedOut_; }
  // A descriptor the child keeps open (the parameter file's).
  void inherit(int fd) { inherited_.push_back(fd); }
  // The signal that ended the child before it reported, 0 when none did.
  int endedBySignal() const noexcept { return signal_; }

 private:
  bool reportErrorCode_;
  int64_t timeoutMillis_ = 0;
  bool timedOut_ = false;
  int signal_ = 0;
  std::vector<int> inherited_;
};

class Execute {
 public:
  Execute() = default;
  virtual ~Execute() = default;
  bool setParams(const Execute& params);
  bool execute();
  bool getParams(Execute& out) const;

  std::string directory;
  std::string file;
  int32_t action = 1;
  int32_t showCommand = 5;
  int32_t errorCode = 0;
};
