// Verifying an enveloping SignedData (SHA-256) of 100 MB: our reader and
// signature check against `openssl cms -verify -binary -noverify`, same file,
// same run. The file comes from PK7_BENCH_FILE or is made once in a
// temporary directory with openssl.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "cms/PK7Parser.h"
#include "core/FileIO.h"

namespace {

class BenchItem : public PK7DocumentItem {
 public:
  std::string getItemName() const override { return "bench.bin"; }
  bool createVXB(ByteVec& out) override {
    out = dataBytes;
    return true;
  }
  bool isPDF() const override { return false; }
  bool splitQvt() override { return true; }
  bool readDicImage() override { return true; }
};

const std::string& benchFile() {
  static std::string path = [] {
    if (const char* given = std::getenv("PK7_BENCH_FILE")) return std::string(given);
    std::string dir = "/tmp/pk7bench." + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    std::string script = "cd '" + dir +
                         "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 10 "
                         "-subj /CN=Bench >/dev/null 2>&1 && head -c 104857600 /dev/urandom > data.bin && "
                         "openssl cms -sign -binary -nodetach -md sha256 -outform DER -in data.bin -signer c.pem "
                         "-inkey k.pem -out f.p7m && rm data.bin";
    if (std::system(script.c_str()) != 0) return std::string();
    return dir + "/f.p7m";
  }();
  return path;
}

// Read, parse, fill the item and check the one signature.
bool verifyOurs(const std::string& path) {
  BenchItem item;
  PK7Parser parser;
  {
    ASN1Object root;
    {
      ByteVec bytes;
      if (!readFile(bytes, path) || !root.parse(bytes)) return false;
    }
    if (!parser.parseByIfc(&root, &item, "bench.bin.p7m", nullptr, nullptr, nullptr)) return false;
  }
  return item.getCertItemCount() == 1 && parser.verifySignerInfo(0, false);
}

void BM_Pk7VerifyOurs(benchmark::State& state) {
  const std::string& path = benchFile();
  if (path.empty()) {
    state.SkipWithError("no benchmark file");
    return;
  }
  for (auto _ : state)
    if (!verifyOurs(path)) state.SkipWithError("verification failed");
}

// Peak memory of one reading in a process of its own, as a multiple of the
// file size (whole process, ru_maxrss).
void BM_Pk7VerifyOursPeakMemory(benchmark::State& state) {
  const std::string& path = benchFile();
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    state.SkipWithError("no benchmark file");
    return;
  }
  double ratio = 0;
  for (auto _ : state) {
    pid_t child = fork();
    if (child == 0) _exit(verifyOurs(path) ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("verification failed");
      return;
    }
    ratio = static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(st.st_size);
  }
  state.counters["peak_per_file_size"] = ratio;
}

void BM_OpensslCmsVerify(benchmark::State& state) {
  const std::string& path = benchFile();
  if (path.empty()) {
    state.SkipWithError("no benchmark file");
    return;
  }
  std::string command = "openssl cms -verify -binary -noverify -inform DER -in '" + path + "' -out /dev/null 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
}

}  // namespace

BENCHMARK(BM_Pk7VerifyOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Pk7VerifyOursPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpensslCmsVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
