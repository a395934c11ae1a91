#include "status/StatusPrinter.h"

#include <cstdint>
#include <utility>

#include "asn1/WrapWords.h"
#include "core/Trace.h"
#include "core/WideFormat.h"

namespace {

const StatusLine& emptyLine() {
  static const StatusLine line;
  return line;
}

unsigned long addressOf(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// The calling thread traces nothing: no trace line can show how a text was
// made, so a text no one else reads need not be made.
bool untraced(const TraceScope& scope) noexcept {
  return scope.keywords == nullptr && (scope.context == nullptr || scope.context->dispatch->options->mode == kTraceOff);
}

// The label with its one wide-string placeholder filled.
UniString formatLabel(const UniString& label, const std::u16string& value) {
  return UniString(wformat(label.wc_str(), value.c_str()));
}

}  // namespace

// ---- StatusLineList ---------------------------------------------------------------

const StatusLine& StatusLineList::at(int index) const noexcept {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return emptyLine();
  return lines_[static_cast<size_t>(index)];
}

StatusLine* StatusLineList::add(const StatusLine& line) {
  lines_.push_back(line);
  return &lines_.back();
}

StatusLine* StatusLineList::add(StatusLine&& line) {
  lines_.push_back(std::move(line));
  return &lines_.back();
}

void StatusLineList::resize(int n) {
  if (n <= 0) {
    lines_.clear();
    return;
  }
  lines_.resize(static_cast<size_t>(n));
}

// ---- StatusLineWriter --------------------------------------------------------------

StatusLineWriter::~StatusLineWriter() = default;

void StatusLineWriter::appendText(const UniString& text, int32_t flags) {
  if (!currentLine_.text.empty()) currentLine_.text.append(u' ');
  currentLine_.text.append(text);
  if (text.empty())
    currentLine_.status = flags;
  else
    currentLine_.status |= flags;
}

void StatusLineWriter::appendLabeledText(const UniString& label, const std::string& text, int32_t flags) {
  if (text.empty()) {
    StatusLineWriter::appendText(label, flags);
    return;
  }
  StatusLineWriter::appendText(formatLabel(label, UString(text)), flags);
}

// ---- outputs -------------------------------------------------------------------------

StatusOutput::~StatusOutput() = default;

StatusFileOutput::StatusFileOutput(const UniString& fileName, bool enabled) : fileName_(fileName), enabled_(enabled) {}

StatusFileOutput::~StatusFileOutput() { close(); }

void StatusFileOutput::close() noexcept {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

bool StatusFileOutput::isOpen() { return stream_ != nullptr; }

bool StatusFileOutput::wantsRestart() { return enabled_; }

bool StatusFileOutput::write(UniString text) {
  TRACE_SCOPE("StatusFileOutput::write");
  if (!enabled_) return false;
  if (stream_ == nullptr) {
    stream_ = std::fopen(fileName_.toString().c_str(), "a");
    if (stream_ == nullptr) {
      TRACE("cannot open %s", fileName_.toString().c_str());
      return false;
    }
  }
  std::string bytes = text.toString();
  bytes.push_back('\n');
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  return std::fflush(stream_) == 0 && written;
}

bool StatusFileOutput::restart() {
  TRACE_SCOPE("StatusFileOutput::restart");
  if (!enabled_) return false;
  close();
  std::string name = fileName_.toString();
  std::remove(name.c_str());
  stream_ = std::fopen(name.c_str(), "w+");
  return stream_ != nullptr;
}

// ---- StatusOutputSettings ------------------------------------------------------------

std::atomic<StatusOutputSettings*> StatusOutputSettings::instance_{nullptr};

StatusOutputSettings* StatusOutputSettings::getInstance() { return singletonInstance(instance_); }

void StatusOutputSettings::releaseAtExit() { singletonRelease(instance_); }

bool StatusOutputSettings::set(StatusOutput* output, bool printAll) {
  std::lock_guard<std::mutex> lock(mutex_);
  output_ = output;
  printAll_ = printAll;
  return true;
}

StatusOutput* StatusOutputSettings::getOutput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

bool StatusOutputSettings::isPrintAll() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return printAll_;
}

// ---- StatusPrinter ----------------------------------------------------------------------

StatusPrinter::StatusPrinter(StatusOutput* output) { setOutput(output); }

StatusPrinter::~StatusPrinter() { output_ = nullptr; }

void StatusPrinter::setOutput(StatusOutput* output) {
  StatusOutputSettings* settings = StatusOutputSettings::getInstance();
  output_ = settings != nullptr ? settings->getOutput() : output;
}

bool StatusPrinter::isModeSet(int32_t mode) const {
  StatusOutputSettings* settings = StatusOutputSettings::getInstance();
  if (settings != nullptr && settings->isPrintAll()) return true;
  if (modeMask_ == kStatusAllModes || mode == kStatusAllModes) return true;
  return (modeMask_ & mode) == mode;
}

void StatusPrinter::clear() {
  TRACE_SCOPE("StatusPrinter::clear");
  currentLine_.clear();
  lines_.clear();
}

StatusLine* StatusPrinter::print(const UniString& text, int32_t mode) {
  TRACE_SCOPE("StatusPrinter::print");
  bool selected = isModeSet(mode);
  TRACE("Printer: %lx Txt: %s Mode: %d/%d IsSet: %s", addressOf(output_), text.toString().c_str(), mode, modeMask_,
        selected ? "yes" : "no");
  if (output_ == nullptr) setOutput(nullptr);
  if (!isModeSet(mode)) return nullptr;
  TRACE("print %lx...", addressOf(output_));
  // The output gets what survives the 8-bit code page.
  if (output_ != nullptr && !(output_->discardsText() && untraced(traceScope_.scope)))
    output_->write(UniString(text.toString()));
  return lines_.add(StatusLine{text, mode, false});
}

StatusLine* StatusPrinter::printText(const UniString& label, const UniString& text, int32_t mode) {
  TRACE_SCOPE("StatusPrinter::printText");
  UniString line = formatLabel(label, text.empty() ? std::u16string(u" ") : text.wstr());
  return StatusPrinter::print(line, mode);
}

StatusLine* StatusPrinter::printNumber(const UniString& label, int32_t value, int32_t mode) {
  TRACE_SCOPE("StatusPrinter::printNumber");
  return StatusPrinter::print(formatLabel(label, intToWString(value)), mode);
}

StatusLine* StatusPrinter::printAnsiText(const UniString& label, const std::string& text, int32_t mode) {
  TRACE_SCOPE("StatusPrinter::printAnsiText");
  return StatusPrinter::printText(label, UniString(UString(text)), mode);
}

StatusLine* StatusPrinter::printBytes(const UniString& label, const ByteVec& bytes, int32_t mode) {
  TRACE_SCOPE("StatusPrinter::printBytes");
  // Traced: the text goes the way of every 8-bit text, so the trace shows it.
  if (!untraced(traceScope_.scope)) return StatusPrinter::printAnsiText(label, statusBytesText(bytes), mode);
  return StatusPrinter::printText(label, UniString(statusBytesWideText(bytes)), mode);
}

StatusLine* StatusPrinter::printSeparator() {
  return lines_.add(StatusLine{UniString(kStatusSeparatorText), kStatusSeparatorStatus, true});
}

std::string statusBytesText(const ByteVec& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (uchar byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
    hex.push_back(' ');
  }
  return wrapWords(0, hex, 16, "\n");
}

std::u16string statusBytesWideText(const ByteVec& bytes) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  // Written into place: every signer's key, signature and digests.
  std::u16string hex(bytes.size() * 3 + (bytes.empty() ? 0 : (bytes.size() - 1) / 16), u' ');
  char16_t* at = hex.data();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 16 == 0) *at++ = u'\n';
    at[0] = kDigits[bytes[i] >> 4];
    at[1] = kDigits[bytes[i] & 0x0F];
    at += 3;  // the blank is there already
  }
  return hex;
}
