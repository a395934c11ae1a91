// PDF bytes through the page-image export: every image object of a document
// of any producer as a BMP file in a folder of its own, emptied after each
// input. Files are capped at 16 MB, so a page that claims more fails on
// writing.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/FileIO.h"
#include "core/Trace.h"
#include "matrixcode/PageBitmapFiles.h"
#include "pdf/PdfDecompressor.h"
#include "pdf/PdfPageImages.h"

namespace {

std::string workDir;

void emptyFolder(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

void removeWorkDir() {
  emptyFolder(workDir + "/out");
  rmdir((workDir + "/out").c_str());
  emptyFolder(workDir);
  rmdir(workDir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  workDir = "/tmp/qv-pageimagesfuzz." + std::to_string(getpid());
  mkdir(workDir.c_str(), 0700);
  mkdir((workDir + "/out").c_str(), 0700);
  std::atexit(removeWorkDir);
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{16u << 20, 16u << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PdfPageImagesFuzz");
  PdfDecompressor::maxOutput = 4 << 20;
  std::string path = workDir + "/input.pdf";
  if (!writeFile(ByteVec(data, data + size), path)) return 0;
  int bmpCount = 0, pageCount = 0, isOwn = 0;
  std::unique_ptr<FileNameArray> paths;
  char producer[64] = {};  // empty: any producer is the product's own
  pdf2Bmps(path, bmpCount, paths, pageCount, isOwn, producer, sizeof producer, workDir + "/out", nullptr);
  emptyFolder(workDir + "/out");
  unlink(path.c_str());
  return 0;
}
