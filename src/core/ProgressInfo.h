#pragma once
// Progress record handed down through long operations.
//
// A record names where progress goes (a double value, a handler, both or
// neither) and the interval [from, to] of the overall progress that the
// operation fills. A sub-range record covers a fraction of its parent's
// interval and reports to the parent's targets.

#include <algorithm>
#include <cstddef>

// Receives progress and answers whether the user asked to cancel.
class ProgressHandler {
 public:
  virtual ~ProgressHandler() = default;
  virtual bool shouldEscape() = 0;
  virtual void set(double fraction) = 0;
};

class ProgressInfo {
 public:
  ProgressInfo() = default;
  ProgressInfo(double* value, ProgressHandler* handler, double from = 0.0, double to = 1.0)
      : value_(value), handler_(handler), from_(from), to_(to) {}
  // The part a..b (fractions of 1) of the parent's interval, same targets.
  ProgressInfo(const ProgressInfo& parent, double a, double b);
  ProgressInfo(const ProgressInfo& other) = default;
  ProgressInfo& operator=(const ProgressInfo& other) = default;

  // Step `current` of `maximum`: reports from + (to - from) * current /
  // maximum; callers that count from 0 pass index + 1. Does nothing when
  // current exceeds maximum. Throws EscapeException when the handler asks to
  // cancel or, without a handler, when the value holds the cancel mark (not
  // >= 0).
  void set(unsigned current, unsigned maximum) const;

  double* value() const { return value_; }
  ProgressHandler* handler() const { return handler_; }
  double from() const { return from_; }
  double to() const { return to_; }
  // The value a step reports, without reporting it.
  double at(double fraction) const { return from_ + (to_ - from_) * fraction; }

 private:
  double* value_ = nullptr;
  ProgressHandler* handler_ = nullptr;
  double from_ = 0.0;
  double to_ = 1.0;
};

// The progress record of the thread's current long operation, set by a
// guard at the operation's head; work far below (hashing, ciphers) reports
// into it without a parameter. Guards nest; the inner one holds.
class ProgressScope {
 public:
  explicit ProgressScope(const ProgressInfo& info);
  // The part a..b (fractions of 1) of the current record, for one step of
  // several; reports go nowhere when there is no current record.
  ProgressScope(double a, double b);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  // Null when no operation of the thread reports progress.
  static const ProgressInfo* current();
  // Step `done` of `total` bytes into the current record, if any.
  static void reportBytes(size_t done, size_t total);
  // step(offset, n) over [0, length) in pieces of at most `piece` bytes,
  // each reported into the current record when there are several.
  template <class Step>
  static void inPieces(size_t length, size_t piece, Step&& step) {
    for (size_t done = 0; done < length;) {
      size_t n = std::min(piece, length - done);
      step(done, n);
      done += n;
      if (length > piece) reportBytes(done, length);
    }
  }

 private:
  ProgressInfo info_;
  const ProgressInfo* previous_;
};

// Writes whole percents, one line each ("42\n"), to a descriptor a caller
// handed down (QUORVANT_PROGRESS_FD); never asks to cancel.
class ProgressLineHandler final : public ProgressHandler {
 public:
  explicit ProgressLineHandler(int fd) : fd_(fd) {}
  bool shouldEscape() override { return false; }
  void set(double fraction) override;
  // The descriptor the environment names; -1 when none is usable.
  static int inheritedDescriptor();

 private:
  int fd_;
  int last_ = -1;
};
