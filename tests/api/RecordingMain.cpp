// A recording stand-in for the main application: writes its arguments, its
// command line as the kernel holds it (and its caller's, parent_cmdline.bin), the parameter file and that file's
// mode and what its path leads to into the directory QV_RECORD_DIR, then answers the code of
// QV_RECORD_CODE on the result pipe (or, with QV_RECORD_STATUS, only as its
// exit status). QV_RECORD_SLEEP makes it wait that many seconds first.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  const char* dir = std::getenv("QV_RECORD_DIR");
  if (dir == nullptr) return 99;
  std::string base(dir);
  {
    std::ofstream args(base + "/argv.txt", std::ios::binary);
    for (int i = 0; i < argc; ++i) args << argv[i] << '\n';
  }
  {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::ofstream copy(base + "/cmdline.bin", std::ios::binary);
    copy << cmdline.rdbuf();
  }
  {
    std::ifstream cmdline("/proc/" + std::to_string(getppid()) + "/cmdline", std::ios::binary);
    std::ofstream copy(base + "/parent_cmdline.bin", std::ios::binary);
    copy << cmdline.rdbuf();
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-paramFile") != 0) continue;
    std::ifstream param(argv[i + 1], std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(param)), std::istreambuf_iterator<char>());
    std::ofstream(base + "/param.txt", std::ios::binary) << content;
    struct stat st {};
    if (stat(argv[i + 1], &st) == 0) std::ofstream(base + "/param.mode") << (st.st_mode & 0777);
    // What the path leads to: a descriptor's file, named or not.
    char target[4096];
    ssize_t n = readlink(argv[i + 1], target, sizeof target - 1);
    std::ofstream(base + "/param.target") << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    std::ofstream(base + "/param.path") << argv[i + 1];
  }
  if (const char* wait = std::getenv("QV_RECORD_SLEEP")) sleep(static_cast<unsigned>(std::atoi(wait)));
  const char* code = std::getenv("QV_RECORD_CODE");
  std::string text = code != nullptr ? code : "0";
  if (std::getenv("QV_RECORD_STATUS") != nullptr) return std::atoi(text.c_str()) & 0xFF;
  if (const char* fdText = std::getenv("QUORVANT_RESULT_FD")) {
    int fd = std::atoi(fdText);
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
  }
  return std::atoi(text.c_str()) == 0 ? 0 : 1;
}
