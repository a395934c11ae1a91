// A ten-page printed document at 300 dpi read back and verified from one
// multi-page TIFF (SecureReader, then the container reader and the
// signature check), per page; against zbarimg reading an A4 page with a QR
// code (qrencode) of the same payload size, a process per page. The count
// of readMatrixCode calls per read is reported (one per page read; the
// reading stops once enough pages decode). Pages are made in
// $QV_PRINTED_BENCH_DIR (default /tmp/qv-printed-bench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/PrintedPackets.h"
#include "container/QvtPrintedInput.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "matrixcode/M01PageTools.h"
#include "messages/MsgTextData.h"

namespace {
// Measures reading a signed letter back from page images. bench() prepares everything once: it
// signs a text, reads the signed file, saves the item as a container, splits that into page
// payloads, draws each as a matrix code and joins the pages into a TIFF. It also makes a QR page
// from the first payload. Both benchmarks share the resulting Bench and skip themselves if its ok
// flag is false.
constexpr int kPages = 10;
constexpr int kNeeded = 8;

std::string benchDir() {
  const char* env = std::getenv("QV_PRINTED_BENCH_DIR");
  return env != nullptr ? env : "/tmp/qv-printed-bench";
}

struct Bench {
  std::string tiff;
  std::string qrPage;
  ByteVec letter;
  int payloadBytes = 0;
  // Set as the very last step; while it is false, other fields may already be filled.
  bool ok = false;
};

const Bench& bench() {
  static const Bench* built = [] {
    auto* b = new Bench();
    const std::string dir = benchDir();
    // Wipes the directory with all its contents at the start, so the environment variable must
    // name one that holds nothing else.
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    // A signed text of about 9 KB.
    std::string text;
    // Lines are 43 to 45 bytes long, so the loop stops after 203 of them, at 9,025 bytes.
    for (int i = 0; text.size() < 9000; ++i) text += "Clause " + std::to_string(i) + ": the parties agree on this line.\r\n";
    b->letter.assign(text.begin(), text.end());
    writeFile(b->letter, dir + "/letter.txt");
    // -binary keeps the letter's bytes unchanged and -nodetach embeds them in letter.p7m, so the
    // text read back can be compared with letter byte for byte.
    const std::string sign =
        "cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -subj '/CN=Print Bench' " +
        "-days 30 -addext keyUsage=critical,digitalSignature,nonRepudiation -out cert.pem >/dev/null 2>&1 && " +
        "mkdir -p install/certificates/issuer_certificates && " +
        "openssl x509 -in cert.pem -outform DER -out install/certificates/issuer_certificates/root.cer && " +
        "openssl cms -sign -binary -nodetach -in letter.txt -signer cert.pem -inkey key.pem -md sha256 " +
        "-outform DER -out letter.p7m";
    if (std::system(sign.c_str()) != 0) return b;
    initMsgMaps(3005);
    connectCertStore();
    // The self-signed certificate is new on each run, so its folder is added before anything is
    // read.
    X509Manager::getInstance()->addIssuerCertificateFolder(dir + "/install");
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(dir + "/letter.p7m");
    if (!reader.read() || reader.items.count() != 1) return b;
    VXBCreator creator;
    if (!creator.save(SecureString(), {}, *reader.items.getData(0), true)) return b;
    ByteVec container;
    creator.getData(container);
    const std::vector<ByteVec> pages = printedtest::printoutPages(container, 99, kNeeded, kPages);
    // Guards the indexing of pages in the loop below.
    if (pages.size() != kPages) return b;
    b->payloadBytes = static_cast<int>(pages[0].size());
    std::string list;
    for (int i = 0; i < kPages; ++i) {
      m01test::RenderParams params;
      params.markerSize = 4;
      params.spotSize = 4;
      params.spotGap = 2;
      m01test::RenderedCode code;
      if (!m01test::renderM01(pages[static_cast<size_t>(i)], params, code)) return b;
      // A4 at 300 dpi is 2480 x 3508 pixels. The code is centred across the page, 500 pixels from
      // the top: one 1,200 wide would start at column 640.
      MatrixImage page = m01test::onWhitePage(code.page, 2480, 3508, (2480 - code.page.width) / 2, 500);
      const std::string name = dir + "/page-" + std::to_string(i) + ".pgm";
      if (!m01test::writePgm(page, name)) return b;
      list += " '" + name + "'";
    }
    b->tiff = dir + "/printout.tif";
    if (std::system(("convert" + list + " -compress group4 '" + b->tiff + "'").c_str()) != 0) return b;
    // The temporary stream closes at the end of this statement, so the payload is fully written
    // before qrencode reads it.
    std::ofstream(dir + "/qr-payload.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(pages[0].data()), static_cast<std::streamsize>(pages[0].size()));
    b->qrPage = dir + "/qr-page.png";
    // -8 encodes the payload as raw bytes. The QR code gets the same place as the matrix code,
    // centred and 500 pixels down.
    if (std::system(("qrencode -8 -l M -s 4 -o '" + dir + "/qr.png' < '" + dir +
                     "/qr-payload.bin' && convert -size 2480x3508 xc:white '" + dir +
                     "/qr.png' -gravity north -geometry +0+500 -composite -colorspace Gray -depth 8 '" + b->qrPage + "'")
                        .c_str()) != 0)
      return b;
    b->ok = true;
    return b;
  }();
  return *built;
}

void BM_PrintedReadTiff(benchmark::State& state) {
  TRACE_SCOPE("BM_PrintedReadTiff");
  const Bench& b = bench();
  if (!b.ok) return state.SkipWithError("bench pages not made");
  int64_t reads = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // The count runs on across reads, so only the difference belongs to this one.
    const int64_t before = QvtPrintedInput::codeReadCount();
    QvtReadIO reader(nullptr, nullptr);
    reader.setFileName(b.tiff);
    // The item count is tested first because getData(0) needs an item. A read counts only if the
    // text matches the letter and the signature verifies.
    if (!reader.read() || reader.items.count() != 1 || reader.items.getData(0)->dataBytes != b.letter ||
        !reader.items.getData(0)->verify())
      state.SkipWithError("printout not read");
    reads += QvtPrintedInput::codeReadCount() - before;
    ++runs;
  }
  // Per read; the time of one page is the read's time over codeReads.
  state.counters["codeReads"] = runs > 0 ? static_cast<double>(reads) / static_cast<double>(runs) : 0;
  state.counters["payloadBytes"] = b.payloadBytes;
}
BENCHMARK(BM_PrintedReadTiff)->Unit(benchmark::kMillisecond);

// One zbarimg process per page.
void BM_ZbarimgQrPage(benchmark::State& state) {
  const Bench& b = bench();
  if (!b.ok) return state.SkipWithError("bench pages not made");
  // The measured time includes starting the shell and zbarimg.
  const std::string cmd = "zbarimg -q --raw '" + b.qrPage + "' > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zbarimg found no code");
}
BENCHMARK(BM_ZbarimgQrPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
