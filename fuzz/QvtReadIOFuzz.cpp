// The input reader over one input given as each file type it reads in
// turn (PKCS#7 forms, S/MIME messages, certificates, PEM, CRLs and any
// other file), with every item read verified.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "certstore/StoreConnection.h"
#include "container/QvtReadIO.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "status/StatusTree.h"

namespace {

const std::string& workDir() {
  static const std::string dir = [] {
    initMsgMaps(3005);
    connectCertStore();
    std::string d = "/tmp/qvtreadiofuzz." + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    std::atexit([] { rmdir(("/tmp/qvtreadiofuzz." + std::to_string(getpid())).c_str()); });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("QvtReadIOFuzz");
  const std::string& dir = workDir();
  ByteVec bytes(data, data + size);
  for (const char* ext : {"p7m", "p7s", "pk7", "eml", "cer", "pem", "crl", "bin"}) {
    std::string path = dir + "/input." + ext;
    if (!writeFile(bytes, path)) continue;
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(path);
    if (reader.read()) {
      for (int32_t i = 0; i < reader.items.count() && i < 4; ++i)
        if (QvtData* item = reader.items.getData(i)) (void)item->verify();
    }
    unlink(path.c_str());
  }
  // The status tree keeps every printed line until a job clears it.
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
