#pragma once
// A call object carries one job of a context to the main application and
// back: checks, command line and parameter file, the run, the exit code and
// the per-file statuses.
#include <cstdint>
#include <memory>
#include <string>

#include "api/ProcessFileData.h"
#include "api/StatusMessage.h"
#include "platform/FileSystem.h"

class CallParams;

// The status of every file of a run that passed its bound and was ended.
constexpr int32_t kStatusTimedOut = 18;

class QvtCall {
 public:
  QvtCall() = default;
  virtual ~QvtCall();
  QvtCall(const QvtCall&) = delete;
  QvtCall& operator=(const QvtCall&) = delete;

  bool setParams(CallParams* params);
  bool call();

  virtual bool checkParams();
  virtual bool generateCall(std::string& exe, std::string& commandLine);
  virtual bool generateStatus(int32_t operationCode);

  // The in-library verification lends its own record.
  void lendResult(ProcessFileData* record) { lent_ = record; }
  ProcessFileData* result() const noexcept { return lent_ != nullptr ? lent_ : owned_.get(); }
  int32_t extraValue() const noexcept { return extra_; }
  void setExtraValue(int32_t value) noexcept { extra_ = value; }
  StatusMessage& message() noexcept { return message_; }
  CallParams* params() const noexcept { return params_; }
  // The path of the running job's parameter file, an unnamed file the child
  // inherits (closed after the run).
  std::string paramFile() const { return paramFile_.path(); }

 protected:
  // The base assembly of the executable path, command line and parameter file.
  bool generateBaseCall(std::string& exe, std::string& commandLine);
  // The size of the job's inputs, which the bound on the run grows with.
  uint64_t inputBytes() const;
  bool checkFiles(bool asError);
  // The reason a job without files gives, in the job's words.
  virtual std::string noFilesText() const;

  StatusMessage message_;
  CallParams* params_ = nullptr;
  std::unique_ptr<ProcessFileData> owned_;
  ProcessFileData* lent_ = nullptr;
  int32_t extra_ = -1;
  platform::UnnamedFile paramFile_;
  // The bound the last run passed, in seconds; 0 when it ended in time.
  int64_t timedOutAfter_ = 0;
  int endedBySignal_ = 0;
};

class CallVerify : public QvtCall {
 public:
  bool checkParams() override { return checkFiles(false); }
  bool generateCall(std::string& exe, std::string& commandLine) override;

 protected:
  std::string noFilesText() const override;
};

class CallSign : public QvtCall {
 public:
  bool checkParams() override { return checkFiles(true); }
  bool generateCall(std::string& exe, std::string& commandLine) override;

 protected:
  std::string noFilesText() const override;
};

class CallEncrypt : public QvtCall {
 public:
  bool checkParams() override { return checkFiles(true); }
  bool generateCall(std::string& exe, std::string& commandLine) override;

 protected:
  std::string noFilesText() const override;
};

class CallSignEncrypt : public QvtCall {
 public:
  bool checkParams() override { return checkFiles(false); }
  bool generateCall(std::string& exe, std::string& commandLine) override;

 protected:
  std::string noFilesText() const override;
};
