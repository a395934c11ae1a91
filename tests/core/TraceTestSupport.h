#pragma once
// Captures trace output in an unbuffered temporary file (read back by text())
// and gives each test a fresh trace control.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Trace.h"

// The whole lines of a trace text (a last line without its newline is left out).
inline std::vector<std::string> splitTraceLines(const std::string& all) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(all.substr(start, nl - start));
  return out;
}

class TraceCapture {
 public:
  explicit TraceCapture(const char* options = nullptr) {
    traceReplaceControl(nullptr);
    stream_ = std::tmpfile();
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    traceSetStream(stream_);
    if (options != nullptr) traceSetOptions(options);
  }
  ~TraceCapture() {
    traceReplaceControl(nullptr);
    std::fclose(stream_);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string text() {
    std::string out;
    long end = std::ftell(stream_);
    std::rewind(stream_);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream_)) > 0) out.append(chunk, n);
    std::fseek(stream_, end, SEEK_SET);
    return out;
  }
  std::vector<std::string> lines() { return splitTraceLines(text()); }

 private:
  FILE* stream_ = nullptr;
};
