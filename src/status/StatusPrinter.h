#pragma once
// Status printers: the sink every verifying object writes its report into.
//
// A printer stores one StatusLine per print call, tagged with the mode it was
// printed with, and keeps one accumulating current line of short texts with
// the OR of their error flags (getLineStatus). Each printed line may also go
// to a StatusOutput; which output every printer uses is decided process-wide
// by StatusOutputSettings.
//
// Printers trace through the thread's current trace scope. They report no
// errors: a print whose mode is not selected answers null and stores nothing.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "core/ByteBuffer.h"
#include "core/Singleton.h"
#include "core/UniString.h"

// One report line, copied by value.
struct StatusLine {
  UniString text;
  // Printed line: its mode; separator: -1; current line: the OR of its flags.
  int32_t status = 0;
  bool separator = false;

  void clear() {
    text = UniString();
    status = 0;
    separator = false;
  }
};

// Text, status and flag of the separator line that splits a node into sections.
inline constexpr const char* kStatusSeparatorText = "SEPERATOR";
inline constexpr int32_t kStatusSeparatorStatus = -1;
// Mode -1 selects every line; a mode mask of -1 stores every mode.
inline constexpr int32_t kStatusAllModes = -1;

// Owned lines in arrival order. Appending keeps the addresses of the lines
// already stored; a bad index reads an empty line.
class StatusLineList {
 public:
  int32_t count() const noexcept { return static_cast<int32_t>(lines_.size()); }
  bool empty() const noexcept { return lines_.empty(); }
  const StatusLine& at(int index) const noexcept;
  StatusLine* add(const StatusLine& line);
  StatusLine* add(StatusLine&& line);
  // Keeps the first n lines and fills up with empty ones; n <= 0 empties.
  void resize(int n);
  void clear() noexcept { lines_.clear(); }

 private:
  std::deque<StatusLine> lines_;
};

// The current line: short texts joined by blanks, with their flags.
class StatusLineWriter {
 public:
  StatusLineWriter() = default;
  virtual ~StatusLineWriter();
  StatusLineWriter(const StatusLineWriter&) = delete;
  StatusLineWriter& operator=(const StatusLineWriter&) = delete;

  // Joins the text to the current line with one blank. A non-empty text ORs
  // its flags into the status; an empty text sets the status to flags.
  virtual void appendText(const UniString& text, int32_t flags);
  // label is a format with one wide-string placeholder, filled with the
  // 8-bit text; an empty text appends the label itself, unformatted.
  virtual void appendLabeledText(const UniString& label, const std::string& text, int32_t flags);

  UniString getText() const { return currentLine_.text; }
  int32_t getLineStatus() const noexcept { return currentLine_.status; }
  void clearLine() noexcept { currentLine_.clear(); }
  StatusLine* getCurrentLine() noexcept { return &currentLine_; }
  const StatusLine* getCurrentLine() const noexcept { return &currentLine_; }

 protected:
  StatusLine currentLine_;
};

// Where printed lines go besides the printer.
class StatusOutput {
 public:
  virtual ~StatusOutput();
  virtual bool isOpen() = 0;
  // Asked before each document verification; true has the output restarted.
  virtual bool wantsRestart() = 0;
  virtual bool write(UniString text) = 0;
  // An output that throws every text away is not handed the 8-bit copy of
  // each line while the calling thread traces nothing.
  virtual bool discardsText() const { return false; }
};

// An output that writes each text as a UTF-8 line to a file.
class StatusFileOutput : public StatusOutput {
 public:
  explicit StatusFileOutput(const UniString& fileName, bool enabled = true);
  ~StatusFileOutput() override;
  StatusFileOutput(const StatusFileOutput&) = delete;
  StatusFileOutput& operator=(const StatusFileOutput&) = delete;

  // True while the file is open.
  bool isOpen() override;
  // An enabled output starts every verification with an empty file.
  bool wantsRestart() override;
  // Opens the file for appending on first need; false when disabled or the
  // text could not be written.
  bool write(UniString text) override;
  // Deletes the file and opens it afresh ("w+"); false when disabled or the
  // file could not be opened.
  bool restart();

  const UniString& getFileName() const noexcept { return fileName_; }
  bool isEnabled() const noexcept { return enabled_; }
  void setEnabled(bool enabled) noexcept { enabled_ = enabled; }

 private:
  void close() noexcept;

  UniString fileName_;
  FILE* stream_ = nullptr;
  bool enabled_;
};

// The output every printer adopts, and whether every mode counts as selected.
// Process-wide; guarded by its own mutex.
class StatusOutputSettings final : public Singleton {
 public:
  ~StatusOutputSettings() override = default;
  // Created on first use; null only when it cannot be allocated.
  static StatusOutputSettings* getInstance();
  void releaseAtExit() override;

  // The output is not owned: it must outlive every printer that adopted it.
  bool set(StatusOutput* output, bool printAll);
  StatusOutput* getOutput() const;
  bool isPrintAll() const;

 private:
  // Only the accessor creates one: a singleton registers for release at exit.
  StatusOutputSettings() = default;
  friend StatusOutputSettings* singletonInstance<StatusOutputSettings>(std::atomic<StatusOutputSettings*>&);

  static std::atomic<StatusOutputSettings*> instance_;
  mutable std::mutex mutex_;
  StatusOutput* output_ = nullptr;
  bool printAll_ = false;
};

// The printer. Every print operation answers the stored line, or null when
// the mode is not selected (isModeSet).
class StatusPrinter : public StatusLineWriter {
 public:
  // The settings' output wins over the argument (see setOutput).
  explicit StatusPrinter(StatusOutput* output = nullptr);
  ~StatusPrinter() override;

  // label formatted with the decimal value (its placeholder takes a text).
  virtual StatusLine* printNumber(const UniString& label, int32_t value, int32_t mode);
  // label is a format with one wide-string placeholder; an empty text is
  // put in as one blank.
  virtual StatusLine* printText(const UniString& label, const UniString& text, int32_t mode);
  // printText with the 8-bit text widened.
  virtual StatusLine* printAnsiText(const UniString& label, const std::string& text, int32_t mode);
  // The bytes as upper-case hex pairs, each followed by a blank, with a line
  // break after every 16th pair.
  virtual StatusLine* printBytes(const UniString& label, const ByteVec& bytes, int32_t mode);
  // Stores the text with the mode and passes it to the output.
  virtual StatusLine* print(const UniString& text, int32_t mode);
  // Stores "SEPERATOR" with status -1 and the separator flag, whatever the
  // mode mask; nothing goes to the output.
  virtual StatusLine* printSeparator();

  // Takes the settings' output (even a null one); the argument only when the
  // settings cannot be created.
  void setOutput(StatusOutput* output);
  StatusOutput* getOutput() const noexcept { return output_; }
  // Print-all setting, a mask or mode of -1, or every bit of mode in the mask.
  bool isModeSet(int32_t mode) const;
  int32_t getModeMask() const noexcept { return modeMask_; }
  void setModeMask(int32_t mask) noexcept { modeMask_ = mask; }

  // Empties the current line and deletes every stored line.
  void clear();
  int32_t lineCount() const noexcept { return lines_.count(); }
  const StatusLine& lineAt(int index) const noexcept { return lines_.at(index); }
  const StatusLineList& getLines() const noexcept { return lines_; }

 protected:
  StatusLineList lines_;
  int32_t modeMask_ = 0;
  StatusOutput* output_ = nullptr;  // not owned
};

// Hex pairs of the bytes for printBytes, wrapped after every 16th pair.
std::string statusBytesText(const ByteVec& bytes);
// The same text made in UTF-16 at once (wrapped as statusBytesText is).
std::u16string statusBytesWideText(const ByteVec& bytes);
