// The causes of a failed system call: the common ones in the language of
// the run, the others as the system words them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "messages/MsgTextData.h"
#include "messages/SystemErrorText.h"

namespace {

struct Cause {
  int error;
  const char* english;
  const char* german;
};

// English as the system words it (but for ENOMEM), German the catalog's.
const Cause kCauses[] = {
    {ENOENT, "No such file or directory", "Datei oder Verzeichnis nicht gefunden"},
    {EACCES, "Permission denied", "Keine Berechtigung"},
    {EISDIR, "Is a directory", "Ist ein Verzeichnis"},
    {ENOTDIR, "Not a directory", "Ist kein Verzeichnis"},
    {ENOSPC, "No space left on device", "Auf dem Ger\xC3\xA4t ist kein Speicherplatz mehr verf\xC3\xBCgbar"},
    {EROFS, "Read-only file system", "Das Dateisystem ist nur lesbar"},
    {EIO, "Input/output error", "Eingabe-/Ausgabefehler"},
    {ENOMEM, "out of memory", "zu wenig Speicher"},
};

TEST(SystemErrorText, CommonCausesInTheRunsLanguageTheOthersAsTheSystemWordsThem) {
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    initMsgMaps(language);
    for (const Cause& c : kCauses) {
      SCOPED_TRACE(c.english);
      EXPECT_EQ(systemErrorText(c.error), language == kCatalogGerman ? c.german : c.english);
      if (c.error != ENOMEM) {
        EXPECT_EQ(std::string(c.english), std::strerror(c.error));
      }
    }
    // No text of its own: the system's, in either language (copied: the
    // system's text of an unknown number lasts until its next call).
    for (int error : {EDOM, -5}) {
      const std::string system = std::strerror(error);
      EXPECT_EQ(systemErrorText(error), system) << error;
    }
  }
  initMsgMaps(kCatalogEnglish);
}

}  // namespace
