#pragma once
// The printed-document fixtures, made once per build tree and script
// version: tests/fixtures/make_printed_fixtures.sh signs the documents,
// this header writes their containers and spreads each over pages with the
// library's erasure code and M01 layout, and the script prints, rasterises
// and degrades the pages. The DIC file is made from the G4 scan here, and
// codes whose page headers are hostile are written as small pages.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/PrintedPackets.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "image/dic/DicConvert.h"
#include "matrixcode/M01TestRenderer.h"
#include "messages/MsgTextData.h"
#include "support/FixtureDir.h"

namespace printedtest {

constexpr uint32_t kLetterId = 4711;
constexpr uint32_t kOtherId = 815;

// The code of one page's data as a bilevel page in an 8-bit PGM.
inline bool writeCodePgm(const ByteVec& data, const std::string& path) {
  m01test::RenderParams params;
  params.markerSize = 4;
  params.spotSize = 4;  // laid out for a 300-dpi printer
  params.spotGap = 2;
  m01test::RenderedCode code;
  if (!m01test::renderM01(data, params, code)) return false;
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << code.page.width << " " << code.page.height << "\n255\n";
  for (int y = 0; y < code.page.height; ++y)
    for (int x = 0; x < code.page.width; ++x) out.put(code.page.getPixel(x, y) == 0 ? '\0' : '\xFF');
  return static_cast<bool>(out);
}

// Catalogs and the store, with the fixture root as an installed issuer.
inline void setUpCatalogsAndStore() {
  static const bool done = [] {
    initMsgMaps(3005);
    connectCertStore();
    return true;
  }();
  (void)done;
}

// The signed container of a p7m file, as the container writer makes it.
inline ByteVec containerOf(const std::string& p7m) {
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(p7m);
  if (!reader.read() || reader.items.count() != 1) return {};
  VXBCreator creator;
  if (!creator.save(SecureString(), {}, *reader.items.getData(0), true)) return {};
  ByteVec der;
  creator.getData(der);
  return der;
}

inline bool writeBytes(const ByteVec& bytes, const std::string& path) { return writeFile(bytes, path); }

// Containers, code pages and the hostile codes into dir.
// Tells which step of the fixture failed.
inline bool step(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "printed fixture: %s failed (%s)\n", what, traceGetError());
  return ok;
}

inline bool makeCodes(const std::string& dir) {
  setUpCatalogsAndStore();
  mkdir((dir + "/codes").c_str(), 0755);
  const ByteVec letter = containerOf(dir + "/letter.p7m");
  const ByteVec other = containerOf(dir + "/other.p7m");
  if (!step(!letter.empty() && !other.empty(), "container writer") || !writeBytes(letter, dir + "/letter.qvt") ||
      !writeBytes(other, dir + "/other.qvt"))
    return false;
  const std::vector<ByteVec> pages = printoutPages(letter, kLetterId, 2, 3);
  const std::vector<ByteVec> others = printoutPages(other, kOtherId, 2, 3);
  if (!step(pages.size() == 3 && others.size() == 3, "erasure code")) return false;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!step(writeCodePgm(pages[i], dir + "/codes/page-" + std::to_string(i + 1) + ".pgm"), "code page")) return false;
  if (!writeCodePgm(others[0], dir + "/codes/other-1.pgm")) return false;
  // Hostile headers on a readable code.
  QvtPageHeader h;
  int32_t status = 0;
  if (!readPageHeader(pages[0], h, status)) return false;
  const ByteVec packet(pages[0].begin() + QvtCompletion::kHeaderSize, pages[0].end());
  struct Hostile {
    const char* name;
    std::function<void(QvtPageHeader&)> change;
  };
  const Hostile hostile[] = {
      {"pageid-past", [](QvtPageHeader& x) { x.pageID = 3; }},
      {"zero-pages", [](QvtPageHeader& x) { x.pagesTotal = 0; }},
      {"size-past", [](QvtPageHeader& x) { x.length += 100; }},
  };
  for (const Hostile& c : hostile) {
    QvtPageHeader changed = h;
    c.change(changed);
    if (!writeCodePgm(pageData(changed, packet), dir + "/hostile-" + c.name + ".pgm")) return false;
  }
  return true;
}

// The G4 scan as a DIC file.
inline bool makeDic(const std::string& dir) {
  ByteVec tiff;
  if (!readFile(tiff, dir + "/doc-g4.tif")) return false;
  DicImage dic;
  std::vector<int32_t> lossy;
  ByteVec bytes;
  return tiff2dic(tiff, dic, lossy) && dic.writeFile(bytes) && writeBytes(bytes, dir + "/doc.dic");
}

inline const std::string& printedFixtureDir() {
  static const std::string dir = [] {
    const std::string script = "make_printed_fixtures.sh";
    const std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
    const std::string final = base + "/printed-" + fixtureScriptHash(script) +
                              fixtureScriptHash("../container/PrintedFixtures.h");
    mkdir(base.c_str(), 0755);
    const int lock = open((final + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    struct stat st;
    if (stat((final + "/done").c_str(), &st) != 0) {
      TRACE_SCOPE("printedFixtureDir");
      const std::string tmp = final + ".tmp." + std::to_string(getpid());
      const std::string run = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/" + script + "' ";
      const bool ok = step(std::system((run + "sign '" + tmp + "' >/dev/null 2>&1").c_str()) == 0, "signing") &&
                      makeCodes(tmp) &&
                      step(std::system((run + "pages '" + tmp + "' >/dev/null 2>&1").c_str()) == 0, "pages") &&
                      step(makeDic(tmp), "DIC file") &&
                      std::system(("touch '" + tmp + "/done'").c_str()) == 0 &&
                      std::rename(tmp.c_str(), final.c_str()) == 0;
      // QV_PRINTED_KEEP=1 keeps a failed run's files for a look.
      if (!ok && std::getenv("QV_PRINTED_KEEP") == nullptr) (void)std::system(("rm -rf '" + tmp + "'").c_str());
    }
    if (lock >= 0) close(lock);
    setUpCatalogsAndStore();
    X509Manager::getInstance()->addIssuerCertificateFolder(final + "/install");
    return final;
  }();
  return dir;
}

inline std::string printedFixture(const std::string& name) { return printedFixtureDir() + "/" + name; }

}  // namespace printedtest
