#pragma once
// Work of a benchmark run in a child process, so that its peak memory is its
// own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Runs the work in a child; true when it exited with 0, its peak RSS in
// bytes in peakBytes.
template <class Work>
bool inChild(Work work, long& peakBytes) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  peakBytes = usage.ru_maxrss * 1024L;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder with a self-signed root (installed as issuer certificate) and
// f.p7m, an enveloping SignedData of 100 MB of random data; the folder named
// by the environment variable when set. Empty when openssl fails.
inline std::string makeSignedBenchDir(const char* envName, const char* prefix, bool keepData) {
  if (const char* given = std::getenv(envName)) return std::string(given);
  std::string d = std::string("/tmp/") + prefix + "." + std::to_string(getpid());
  mkdir(d.c_str(), 0700);
  std::string script =
      "cd '" + d +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 10 -subj /CN=BenchRoot "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign,digitalSignature "
      ">/dev/null 2>&1 && mkdir -p install/certificates/issuer_certificates && openssl x509 -in root.pem -outform "
      "DER -out install/certificates/issuer_certificates/root.cer && head -c 104857600 /dev/urandom > data.bin && "
      "openssl cms -sign -binary -nodetach -md sha256 -outform DER -in data.bin -signer root.pem -inkey root.key "
      "-out f.p7m";
  if (!keepData) script += " && rm data.bin";
  if (std::system(script.c_str()) != 0) return std::string();
  return d;
}
