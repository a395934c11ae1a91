/*
 * Builds a directory of fixture PDFs on first use and hands out paths into it. The first call in a
 * process takes a file lock and runs the script if no finished directory exists; later calls reuse
 * the stored path. The printed fixtures are made before that, as their directory is the script's
 * input.
 */
#pragma once
// The printable-shell PDFs of tests/fixtures/make_pdfcode_fixtures.sh, made
// from the printed-document fixture's code pages once per build tree and
// script version.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "container/PrintedFixtures.h"
#include "support/FixtureDir.h"

namespace printedtest {

inline const std::string& shellDir() {
  static const std::string dir = [] {
    const std::string printed = printedFixtureDir();
    const std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
    const std::string final = base + "/pdfcode-" + fixtureScriptHash("make_pdfcode_fixtures.sh") +
                              fixtureScriptHash("pdfcode_shell.py") + "-" +
                              printed.substr(printed.rfind('/') + 1);
    const int lock = open((final + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    struct stat st;
    // Checked under the lock, so a process that waited finds the other's result and skips the
    // script.
    if (stat((final + "/done").c_str(), &st) != 0) {
      const std::string tmp = final + ".tmp." + std::to_string(getpid());
      const std::string run = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/make_pdfcode_fixtures.sh' '" +
                              printed + "' '" + tmp + "' >/dev/null 2>&1 && touch '" + tmp + "/done'";
      // The rename comes after done is written, so the final name never shows a half-made
      // directory.
      if (std::system(run.c_str()) != 0 || std::rename(tmp.c_str(), final.c_str()) != 0)
        (void)std::system(("rm -rf '" + tmp + "'").c_str());
    }
    if (lock >= 0) close(lock);
    return final;
  }();
  return dir;
}

inline std::string shell(const std::string& name) { return shellDir() + "/" + name; }

}  // namespace printedtest
