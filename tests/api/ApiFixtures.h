#pragma once
// Work directories, the registry and the installation directory of the C
// interface tests, and the certificates made by make_api_fixtures.sh.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api/QuorvantAPI.h"
#include "api/QuorvantAPIContext.h"
#include "support/FixtureDir.h"

// Waits for a call that a dialog holds to return; one that does not within
// the deadline means the dialog froze, and the test program ends at once
// (a frozen modal loop would otherwise keep it until ctest's timeout).
inline void exitUnlessReturned(const std::atomic<bool>& returned, std::chrono::seconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!returned.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!returned.load()) {
    std::fprintf(stderr, "QuorvantAPIVerify did not return: the result dialog froze\n");
    std::_Exit(3);
  }
}

inline std::string apiFixture(const std::string& name) {
  static const std::string dir = makeFixtureDir("api", "make_api_fixtures.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

// The standard output of a shell command.
inline std::string readCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Every XML file below the folder, sorted.
inline std::vector<std::string> xmlFilesBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().extension() == ".xml") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A directory of its own for each running test, with a registry of its own
// (set before the process's first acquisition).
inline std::string apiWorkDir() {
  static const std::string dir = [] {
    std::string base = std::string(QV_BINARY_DIR) + "/tests/api/work";
    std::filesystem::create_directories(base);
    std::string templ = base + "/run.XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    std::string made = mkdtemp(buffer.data());
    std::filesystem::create_directories(made + "/registry");
    setenv("QUORVANT_REGISTRY_DIR", (made + "/registry").c_str(), 1);
    // Gone with the test process: installed trees make it large.
    static std::string removeAtExit = made;
    static pid_t owner = getpid();
    std::atexit([] {
      std::error_code ignored;
      if (getpid() == owner) std::filesystem::remove_all(removeAtExit, ignored);
    });
    return made;
  }();
  return dir;
}

// A file in the work directory holding the text.
inline std::string workFile(const std::string& name, const std::string& text = "content\n") {
  std::string path = apiWorkDir() + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  writeText(path, text);
  return path;
}

// An installation directory in the work directory whose main application is
// the program at target (linked, so that each test has its own settings).
inline std::string installationWith(const std::string& name, const std::string& target) {
  std::string dir = apiWorkDir() + "/" + name;
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir + "/Quorvant");
  if (!target.empty()) std::filesystem::create_symlink(target, dir + "/Quorvant");
  return dir + "/";
}

inline std::string recorderProgram() { return std::string(QV_BINARY_DIR) + "/tests/api/recorder/Quorvant"; }
inline std::string mainProgram() { return std::string(QV_BINARY_DIR) + "/tools/mainapp/Quorvant"; }

inline std::string makePob(const std::string& path, const std::string& args) {
  run("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/mainapp/make_pob.py' '" + path + "' " + args);
  return path;
}

// A context whose main application is the one in the installation directory.
struct ApiContext {
  explicit ApiContext(const std::string& installation, bool silent = false) {
    apiWorkDir();
    ctx = silent ? QuorvantAPIAcquireSilentContext() : QuorvantAPIAcquireContext();
    ctx->setAppParam("Quorvant", installation, apiWorkDir() + "/");
  }
  ~ApiContext() { QuorvantAPIFreeContext(ctx); }
  ApiContext(const ApiContext&) = delete;
  ApiContext& operator=(const ApiContext&) = delete;
  operator QuorvantAPIContext*() const { return ctx; }
  QuorvantAPIContext* operator->() const { return ctx; }

  std::string errorMsg() const {
    int size = 0;
    QuorvantAPIGetErrorMsg(ctx, nullptr, &size);
    std::string text(static_cast<size_t>(size), '\0');
    QuorvantAPIGetErrorMsg(ctx, text.data(), &size);
    return text;
  }
  std::string statusMsg(int index) const {
    int size = 0;
    QuorvantAPIFileStatusMsg(ctx, index, nullptr, &size);
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0) QuorvantAPIFileStatusMsg(ctx, index, text.data(), &size);
    return text;
  }

  QuorvantAPIContext* ctx;
};

// The stand-in linked into an installation directory of this test (a hard
// link: it finds its settings object beside the name it was started by).
inline std::string mainInstallation(const std::string& name, const std::string& p12, int signFormat = 1) {
  std::string dir = apiWorkDir() + "/" + name;
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir + "/Quorvant");
  std::error_code error;
  std::filesystem::create_hard_link(mainProgram(), dir + "/Quorvant", error);
  if (error) std::filesystem::copy_file(mainProgram(), dir + "/Quorvant");
  makePob(dir + "/Quorvant.pob",
          "Signing.SignFormat=int:" + std::to_string(signFormat) + " Signing.SoftAutoSignCertPath=str:" + p12);
  return dir + "/";
}

// A signer's name or time by the size-then-text protocol: empty when the
// size call fails, "<none>" for an empty text.
inline std::string signerText(QuorvantAPIContext* ctx, const std::string& file, int index, bool time) {
  char probe[1];
  int size = 0;
  int rc = time ? QuorvantAPIGetSignerTime(ctx, file.c_str(), index, probe, &size)
                : QuorvantAPIGetSignerCertName(ctx, file.c_str(), index, probe, &size);
  if (rc == 0) return std::string();
  if (size <= 0) return "<none>";
  std::string text(static_cast<size_t>(size), '\0');
  rc = time ? QuorvantAPIGetSignerTime(ctx, file.c_str(), index, text.data(), &size)
            : QuorvantAPIGetSignerCertName(ctx, file.c_str(), index, text.data(), &size);
  return rc == 0 ? text : "<failed>";
}

// A signer's certificate in DER; empty when there is none.
inline ByteVec signerCert(QuorvantAPIContext* ctx, const std::string& file, int index) {
  int size = 0;
  QuorvantAPIGetSignerCert(ctx, file.c_str(), index, nullptr, &size);
  if (size <= 0) return {};
  ByteVec der(static_cast<size_t>(size));
  int copied = size;  // the capacity on entry
  QuorvantAPIGetSignerCert(ctx, file.c_str(), index, der.data(), &copied);
  return copied == size ? der : ByteVec();
}

// The command-line host copied into an installation directory of its own
// whose issuer folder holds the one issuer certificate (DER); its registry
// is the test's.
inline std::string hostTrusting(const std::string& name, const std::string& issuerDer) {
  std::string dir = apiWorkDir() + "/" + name;
  std::filesystem::create_directories(dir + "/certificates/issuer_certificates");
  std::filesystem::copy_file(issuerDer, dir + "/certificates/issuer_certificates/issuer.cer",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(std::string(QV_BINARY_DIR) + "/tools/host/quorvant", dir + "/quorvant",
                             std::filesystem::copy_options::overwrite_existing);
  return dir + "/quorvant";
}

// A signing key and its certificate (PEM).
struct SigningKey {
  std::string pem;
  std::string key;
};
inline SigningKey fixtureKey(const std::string& name) { return {apiFixture(name + ".pem"), apiFixture(name + ".key")}; }

// The letter fixture signed by openssl with each of the keys (DER, content
// included) into out; out.
inline std::string opensslSignedBy(const std::string& out, const std::vector<SigningKey>& signers) {
  std::string command = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                        "' -out '" + out + "'";
  for (const SigningKey& s : signers) command += " -signer '" + s.pem + "' -inkey '" + s.key + "'";
  if (run(command + " 2>/dev/null") != 0) std::filesystem::remove(out);
  return out;
}

// The letter fixture under the name, signed by openssl with the test signer
// (DER, content included); the path of the signed file.
inline std::string opensslSignedLetter(const std::string& name) {
  std::string in = workFile(name, readText(apiFixture("letter.txt")));
  std::string out = in + ".p7m";
  run("openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + in + "' -signer '" +
      apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "' -out '" + out + "'");
  return out;
}

// A copy of the file with the first byte of the marker's first occurrence
// changed, written to out; out, or empty when the marker is not there.
inline std::string withByteChanged(const std::string& file, const std::string& marker, const std::string& out) {
  std::string bytes = readText(file);
  size_t at = bytes.find(marker);
  if (at == std::string::npos) return std::string();
  bytes[at] ^= 0x01;
  writeText(out, bytes);
  return out;
}

// Symbolic links to target under the names a documentation gives the folder
// of a file's items, NAME_TIMEZ00, for every second from just before now
// to half a minute after.
inline void plantItemFolderLinks(const std::string& target, const std::string& dir, const std::string& name) {
  const std::time_t now = std::time(nullptr);
  for (int i = -2; i <= 30; ++i) {
    std::time_t at = now + i;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", std::gmtime(&at));
    std::filesystem::create_symlink(target, dir + "/" + name + "_" + std::string(stamp) + "Z00");
  }
}
