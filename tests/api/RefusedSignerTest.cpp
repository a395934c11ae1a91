// A software certificate the main application refuses to sign with (expired,
// not yet valid, a key usage without signing) ends the job as a sign-file
// error with the cause "unknown error", the only one of the exit code's
// causes that fits: the C interface gives the status 13 and its texts, no
// output is written, and the main application's own line on the caller's
// stderr names the cause; `quorvant sign` shows both
// (tests/fixtures/make_refused_signers.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "HostFixtures.h"

namespace {

std::string signer(const std::string& name) {
  static const std::string dir =
      makeFixtureDir("refused_signers", "make_refused_signers.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name + ".p12";
}

// What the call leaves on this process's stderr, which the main
// application inherits.
template <class Call>
std::string stderrOf(Call call) {
  std::string path = apiWorkDir() + "/refused_stderr.txt";
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return readText(path);
}

}  // namespace

TEST(RefusedSigner, TheJobFailsAsAnUnknownSignErrorAndTheMainApplicationNamesTheCause) {
  setenv("QUORVANT_PIN", "1234", 1);
  std::string in = workFile("refused_letter.txt", readText(apiFixture("letter.txt")));
  struct Case {
    const char* name;
    std::string cause;  // empty: signed
  };
  const Case cases[] = {
      {"good", ""},
      {"expired", "the signing certificate expired on 2015-01-02 00:00:00 UTC"},
      {"future", "the signing certificate is not valid before 2099-01-01 00:00:00 UTC"},
      {"encipher", "the key usage of the signing certificate does not allow signing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string app = mainInstallation(std::string("refused_") + c.name, signer(c.name));
    bool refused = !c.cause.empty();
    std::string out = apiWorkDir() + "/refused_" + c.name + ".p7m";
    int rc = 0;
    std::string status, message;
    int statusValue = 0;
    std::string told = stderrOf([&] {
      ApiContext ctx(app);
      rc = QuorvantAPISign(ctx, in.c_str(), out.c_str(), "p7m", 0);
      statusValue = QuorvantAPIFileStatus(ctx, 0);
      status = ctx.statusMsg(0);
      message = ctx.errorMsg();
    });
    EXPECT_EQ(rc, refused ? -1 : 0) << message;
    EXPECT_EQ(std::filesystem::exists(out), !refused);
    if (!refused) {
      EXPECT_EQ(statusValue, 0) << status;
      continue;
    }
    EXPECT_EQ(statusValue, 13);
    EXPECT_EQ(status, "Sign file \"" + in + "\" error. Unknown error.");
    EXPECT_EQ(message, "Sign file error.");
    EXPECT_NE(told.find("Quorvant: sign " + in + ": " + c.cause), std::string::npos) << told;

    // The host: the cause from the main application, then the job's texts.
    std::string registry = registryFor(std::string("refused_registry_") + c.name, app);
    HostRun host = runHost(registry, "sign '" + in + "' '" + out + "'");
    EXPECT_EQ(host.status, 1) << host.output;
    for (const std::string& line : {c.cause, std::string("failed: Sign file error."),
                                    "Sign file \"" + in + "\" error. Unknown error."})
      EXPECT_NE(host.output.find(line), std::string::npos) << line << "\n" << host.output;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}
