// QuorvantAPI.h as the only guide: its own example, taken out of the header,
// built as a C program and run does what the header says (so does the
// README's short host); so do the calls
// whose behaviour the header states (the PIN's ways in, the verdict grades,
// a batch after a verification, encryption with the main application's own
// settings).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>

#include "ApiFixtures.h"
#include "HostFixtures.h"

namespace {

// The example: the lines after "Example" up to the end of the comment,
// without the comment's margin.
std::string headerExample() {
  std::istringstream header(readText(std::string(QV_SOURCE_DIR) + "/src/api/QuorvantAPI.h"));
  std::string line, code;
  bool inExample = false;
  while (std::getline(header, line)) {
    if (!inExample) {
      inExample = line.rfind(" * Example", 0) == 0;
      continue;
    }
    if (line.rfind(" */", 0) == 0) break;
    if (line.rfind(" *   ", 0) == 0) code += line.substr(5) + "\n";
    else if (line == " *" && !code.empty()) code += "\n";
  }
  return code;
}

// The README's host: the indented lines after "A host in C" from its
// first #include to the end of main.
std::string readmeExample() {
  std::istringstream readme(readText(std::string(QV_SOURCE_DIR) + "/README.md"));
  std::string line, code;
  bool seen = false;
  while (std::getline(readme, line)) {
    if (!seen) {
      seen = line.rfind("A host in C", 0) == 0;
      continue;
    }
    if (code.empty() && line.rfind("    #include", 0) != 0) continue;
    if (!line.empty() && line.rfind("    ", 0) != 0) break;
    code += (line.empty() ? line : line.substr(4)) + "\n";
  }
  return code;
}

// Builds the C source as the header's line says, against the build tree
// (with its sanitizers); the program's path.
std::string buildC(const std::string& name, const std::string& code) {
  std::string source = apiWorkDir() + "/" + name + ".c";
  writeText(source, code);
  std::string program = apiWorkDir() + "/" + name;
  std::string log = apiWorkDir() + "/" + name + ".log";
  int rc = run("cc -Wall -Werror -fsanitize=address,undefined -I'" + std::string(QV_SOURCE_DIR) + "/src/api' -o '" +
               program + "' '" + source + "' -L'" + QV_BINARY_DIR + "' -lQuorvantAPI -Wl,-rpath,'" + QV_BINARY_DIR +
               "' > '" + log + "' 2>&1");
  EXPECT_EQ(rc, 0) << readText(log) << code;
  return program;
}

struct Example {
  std::string program;
  std::string installation;
  std::string registry;
};

const Example& example() {
  static const Example built = [] {
    Example e;
    e.program = buildC("header_example", headerExample());
    e.installation = mainInstallation("header_app", apiFixture("signer.p12"));
    std::filesystem::create_directories(e.installation + "certificates/issuer_certificates");
    std::filesystem::copy_file(apiFixture("root.cer"), e.installation + "certificates/issuer_certificates/root.cer",
                               std::filesystem::copy_options::overwrite_existing);
    e.registry = registryFor("header_registry", e.installation);
    return e;
  }();
  return built;
}

struct ExampleRun {
  int status;
  std::string output;
};

ExampleRun runExample(const std::string& env, const std::string& name) {
  const Example& e = example();
  std::string in = workFile(name + ".txt", "signed by the header's example\n");
  std::string out = apiWorkDir() + "/" + name + ".txt.p7m";
  std::string docs = apiWorkDir() + "/" + name + "_docs";
  std::filesystem::remove(out);
  std::filesystem::remove_all(docs);
  std::string log = apiWorkDir() + "/" + name + ".out";
  int status = run("env -u QUORVANT_PIN -u DISPLAY -u WAYLAND_DISPLAY QUORVANT_REGISTRY_DIR='" + e.registry + "' " +
                   env + " ASAN_OPTIONS=detect_leaks=0 '" + e.program + "' '" + in + "' '" + out + "' '" + docs +
                   "' > '" + log + "' 2>&1");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(log)};
}

}  // namespace

TEST(HeaderGuide, TheExampleIsInTheHeaderAndBuilds) {
  std::string code = headerExample();
  EXPECT_NE(code.find("#include <QuorvantAPI.h>"), std::string::npos) << code;
  EXPECT_NE(code.find("int main("), std::string::npos) << code;
  EXPECT_TRUE(std::filesystem::exists(example().program));
}

TEST(HeaderGuide, TheExampleSignsWithThePinItIsGivenAndTellsTheGrade) {
  struct Case {
    const char* name;
    const char* env;
    int status;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      // No online answer for the fixture's signer: sound, revocation not
      // established.
      {"pin from QUORVANT_PIN", "QUORVANT_PIN=1234", 3,
       {"verified locally only, 1 signer(s)\n", "\nVerified locally only."}},
      {"no pin, no desktop", "", 2, {"not signed (status 16)\n", "error. Pin not initialized.\n"}},
      {"a wrong pin", "QUORVANT_PIN=4321", 2, {"not signed (status 15)\n", "error. Wrong pin.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExampleRun r = runExample(c.env, std::string("header_") + (c.status == 3 ? "signed" : "unsigned"));
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& text : c.said) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
  }
  // What it signed, openssl verifies; the documentation folder is written.
  std::string out = apiWorkDir() + "/header_signed.txt.p7m";
  std::string log = apiWorkDir() + "/header_openssl.log";
  EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in '" + out + "' -CAfile '" + apiFixture("root.pem") +
                "' -purpose any -out '" + out + ".content' > '" + log + "' 2>&1"),
            0)
      << readText(log);
  EXPECT_EQ(readText(out + ".content"), "signed by the header's example\n");
  EXPECT_FALSE(std::filesystem::is_empty(apiWorkDir() + "/header_signed_docs"));
}

TEST(HeaderGuide, ABatchAfterAVerificationSignsTheVerifiedFileToo) {
  const Example& e = example();
  std::string verified = opensslSignedLetter("header_verified_letter.txt");
  std::string queued = workFile("header_queued.txt", "queued\n");
  std::filesystem::remove(queued + ".p7m");
  std::filesystem::remove(verified + ".p7m");
  setenv("QUORVANT_PIN", "1234", 1);
  {
    ApiContext ctx(e.installation);
    // Its verdict does not matter (the installation does not trust it).
    QuorvantAPIVerify(ctx, verified.c_str(), 0);
    ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, queued.c_str(), "", "p7m"), 0);
    EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 2);
    EXPECT_EQ(QuorvantAPIBatchSign(ctx), 0) << ctx.errorMsg();
    EXPECT_TRUE(std::filesystem::exists(queued + ".p7m"));
    EXPECT_TRUE(std::filesystem::exists(verified + ".p7m"));
  }
  std::filesystem::remove(queued + ".p7m");
  std::filesystem::remove(verified + ".p7m");
  {
    // A reset between them: only the queued file.
    ApiContext ctx(e.installation);
    QuorvantAPIVerify(ctx, verified.c_str(), 0);
    QuorvantAPIResetContext(ctx);
    ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, queued.c_str(), "", "p7m"), 0);
    EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 1);
    EXPECT_EQ(QuorvantAPIBatchSign(ctx), 0) << ctx.errorMsg();
    EXPECT_TRUE(std::filesystem::exists(queued + ".p7m"));
    EXPECT_FALSE(std::filesystem::exists(verified + ".p7m"));
  }
  unsetenv("QUORVANT_PIN");
}

TEST(HeaderGuide, AResetKeepsTheLastVerificationAndMessage) {
  const Example& e = example();
  std::string verified = opensslSignedLetter("header_kept_letter.txt");
  const std::string missing = apiWorkDir() + "/header_no_such_file.p7m";
  {
    // Without a verification the signer calls read the file they name.
    ApiContext fresh(e.installation);
    EXPECT_EQ(QuorvantAPIGetSignerCount(fresh, missing.c_str()), -1);
  }
  ApiContext ctx(e.installation);
  QuorvantAPIVerify(ctx, verified.c_str(), 0);
  const std::string message = ctx.errorMsg();
  EXPECT_FALSE(message.empty());
  QuorvantAPIResetContext(ctx);
  EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 0);
  EXPECT_EQ(ctx.errorMsg(), message);
  // The verified file is described whatever file is named.
  EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, missing.c_str()), 1);
}

TEST(HeaderGuide, EncryptWithTheMainApplicationsOwnSettingsFailsWithTheStandIn) {
  const Example& e = example();
  std::string in = workFile("header_encrypt.txt", "to be encrypted\n");
  std::string out = apiWorkDir() + "/header_encrypt.p7m";
  std::filesystem::remove(out);
  ApiContext ctx(e.installation);
  EXPECT_EQ(QuorvantAPIEncrypt(ctx, in.c_str(), out.c_str(), 0), -1);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(ctx.errorMsg().empty());
  // The two forms the header names instead do encrypt.
  EXPECT_EQ(QuorvantAPIEncryptSymetric(ctx, in.c_str(), out.c_str(), 0, "a password"), 0) << ctx.errorMsg();
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(HeaderGuide, TheReadmesHostVerifiesWithTheInstallationsTrust) {
  const Example& e = example();
  std::string program = buildC("readme_host", readmeExample());
  std::string letter = opensslSignedLetter("readme_letter.txt");
  std::string log = apiWorkDir() + "/readme_host.out";
  int status = run("QUORVANT_REGISTRY_DIR='" + e.registry + "' ASAN_OPTIONS=detect_leaks=0 '" + program + "' '" +
                   letter + "' > '" + log + "' 2>&1");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readText(log);
  EXPECT_NE(readText(log).find(letter + ": valid, 1 signer(s)\n"), std::string::npos) << readText(log);
  EXPECT_NE(readText(log).find("signer 1: Erika Mustermann"), std::string::npos) << readText(log);
}
