// PDF bytes through the reader's pdf row: signature items, attachments and
// the verification of every item over its byte ranges.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "certstore/StoreConnection.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtPdfInput.h"
#include "container/QvtReadIO.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "status/StatusTree.h"

namespace {

// Each run writes its input to input.pdf in a directory named after the process, reads it back
// through QvtReadIO and hands the items that are QvtExtendedData to verifyPdfItem. The first call
// of workDir does the one-time setup, so message maps, certificate store and pdf row are in place
// before a reader exists.
const std::string& workDir() {
  static const std::string dir = [] {
    initMsgMaps(3005);
    connectCertStore();
    QvtPdfInput::install();
    std::string d = "/tmp/qvtpdfinputfuzz." + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    // Builds the path again because atexit takes a plain function, which a lambda with captures
    // cannot become.
    std::atexit([] { rmdir(("/tmp/qvtpdfinputfuzz." + std::to_string(getpid())).c_str()); });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("QvtPdfInputFuzz");
  std::string path = workDir() + "/input.pdf";
  if (!writeFile(ByteVec(data, data + size), path)) return 0;
  {
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(path);
    if (reader.read()) {
      for (int32_t i = 0; i < reader.items.count() && i < 8; ++i)
        if (auto* item = dynamic_cast<QvtExtendedData*>(reader.items.getData(i))) {
          PdfSignatureVerdict verdict;
          (void)verifyPdfItem(*item, verdict);
        }
    }
  }
  // rmdir at exit removes only an empty directory.
  unlink(path.c_str());
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
