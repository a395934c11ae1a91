// The shared library as a host sees it: exactly the 28 functions in its
// dynamic symbol table, and a C program built with pkg-config against an
// installed tree that runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <set>

#include "ApiFixtures.h"

namespace {

const std::set<std::string> kExports = {
    "QuorvantAPIAcquireContext",     "QuorvantAPIAcquireSilentContext", "QuorvantAPIBatchSign",
    "QuorvantAPIBatchSignAddFile",   "QuorvantAPIBatchSignAddFileExpl", "QuorvantAPIBatchSignFileCount",
    "QuorvantAPIBatchSignFileName",  "QuorvantAPIEncrypt",              "QuorvantAPIEncryptAsymetric",
    "QuorvantAPIEncryptSymetric",    "QuorvantAPIExport",               "QuorvantAPIExportSignerCert",
    "QuorvantAPIFileStatus",         "QuorvantAPIFileStatusMsg",        "QuorvantAPIFreeContext",
    "QuorvantAPIGetErrorMsg",        "QuorvantAPIGetSignerCert",        "QuorvantAPIGetSignerCertName",
    "QuorvantAPIGetSignerCount",     "QuorvantAPIGetSignerTime",        "QuorvantAPIResetContext",
    "QuorvantAPISetInvocationChain", "QuorvantAPISign",                 "QuorvantAPISignAndEncrypt",
    "QuorvantAPISignAndEncryptExpl", "QuorvantAPISignExpl",             "QuorvantAPIVerify",
    "QuorvantAPIVerifyDocumentation"};

}  // namespace

TEST(ApiExports, ExactlyTheTwentyEightFunctions) {
  std::string listing = apiWorkDir() + "/nm.txt";
  ASSERT_EQ(run("nm -D --defined-only '" + std::string(QV_BINARY_DIR) + "/libQuorvantAPI.so' > '" + listing + "'"), 0);
  std::set<std::string> names;
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) {
    size_t blank = line.rfind(' ');
    std::string type = line.size() > 17 ? line.substr(17, 1) : "";
    EXPECT_EQ(type, "T") << line;
    names.insert(line.substr(blank + 1));
  }
  EXPECT_EQ(names, kExports);
}

namespace {

// The shared objects the library names (NEEDED entries).
std::vector<std::string> neededLibraries() {
  std::string listing = apiWorkDir() + "/needed.txt";
  EXPECT_EQ(run("objdump -p '" + std::string(QV_BINARY_DIR) + "/libQuorvantAPI.so' > '" + listing + "'"), 0);
  std::vector<std::string> needed;
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);)
    if (line.find("NEEDED") != std::string::npos) needed.push_back(line.substr(line.rfind(' ') + 1));
  return needed;
}

}  // namespace

// The directory client, TIFF, TLS and crypto libraries (and what they
// bring) are loaded on first use, not when a host loads the library.
TEST(ApiExports, LibrariesOnlySomeInputsNeedAreNotLinked) {
  std::vector<std::string> needed = neededLibraries();
  ASSERT_FALSE(needed.empty());
  for (const std::string& name : needed)
    for (const char* lazy : {"libldap", "liblber", "libtiff", "libjpeg", "libwebp", "libsasl2", "libgnutls", "libssl",
                             "libcrypto.so"})
      EXPECT_NE(name.rfind(lazy, 0), 0u) << name;
}

// crypto++ is linked into the library, so the loader has none of its symbols
// to look up.
TEST(ApiExports, CryptoLibraryIsBoundInside) {
  std::vector<std::string> needed = neededLibraries();
  ASSERT_FALSE(needed.empty());
  for (const std::string& name : needed) {
    EXPECT_NE(name.rfind("libcrypto++", 0), 0u) << name;
    EXPECT_NE(name.rfind("libcryptopp", 0), 0u) << name;
  }
  std::string listing = apiWorkDir() + "/undefined.txt";
  ASSERT_EQ(run("nm -D --undefined-only '" + std::string(QV_BINARY_DIR) + "/libQuorvantAPI.so' > '" + listing + "'"),
            0);
  std::ifstream in(listing);
  size_t undefined = 0;
  for (std::string line; std::getline(in, line); ++undefined) EXPECT_EQ(line.find("CryptoPP"), std::string::npos) << line;
  EXPECT_GT(undefined, 0u);
}

TEST(ApiExports, InstalledTreeServesACProgramBuiltWithPkgConfig) {
  std::string prefix = apiWorkDir() + "/prefix";
  ASSERT_EQ(run("cmake --install '" + std::string(QV_BINARY_DIR) + "' --prefix '" + prefix + "' > '" + prefix +
                ".log' 2>&1"),
            0)
      << readText(prefix + ".log");
  std::string app;
  for (const char* lib : {"lib", "lib64", "lib/x86_64-linux-gnu"})
    if (std::filesystem::exists(prefix + "/" + lib + "/quorvant/Quorvant")) app = prefix + "/" + lib + "/quorvant";
  ASSERT_FALSE(app.empty());
  for (const char* part : {"/quorvant", "/Quorvant.pob", "/RegTPFingerprints.txt", "/registry/local-machine.reg"})
    EXPECT_TRUE(std::filesystem::exists(app + part)) << part;
  EXPECT_TRUE(std::filesystem::is_directory(app + "/certificates/issuer_certificates"));
  EXPECT_EQ(readText(app + "/registry/local-machine.reg"), "[SOFTWARE\\Quorvant]\nQuorvant=" + prefix + "/" +
                                                               std::filesystem::path(app).parent_path().filename().string() +
                                                               "/quorvant/\n");
  EXPECT_TRUE(std::filesystem::exists(prefix + "/include/QuorvantAPI.h"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "/bin/quorvant"));
  std::string libdir = std::filesystem::path(app).parent_path().string();
  // The installation's trust, which the program finds through the library.
  std::filesystem::copy_file(apiFixture("root.cer"), app + "/certificates/issuer_certificates/root.cer",
                             std::filesystem::copy_options::overwrite_existing);
  std::string signedLetter = opensslSignedLetter("pc_letter.txt");
  std::string program = apiWorkDir() + "/host.c";
  writeText(program,
            "#include <QuorvantAPI.h>\n#include <stdio.h>\n"
            "static void verify(QuorvantAPIContext* ctx, const char* file) {\n"
            "  char name[64];\n"
            "  int size = sizeof name;\n"
            "  printf(\"%d\\n\", QuorvantAPIVerify(ctx, file, 0));\n"
            "  if (QuorvantAPIGetSignerCertName(ctx, file, 0, name, &size) == 0) printf(\"%s\\n\", name);\n"
            "}\n"
            "int main(int argc, char** argv) {\n"
            "  QuorvantAPIContext* ctx = QuorvantAPIAcquireSilentContext();\n"
            "  int size = 0;\n"
            "  if (ctx == NULL || argc < 2) return 3;\n"
            "  if (QuorvantAPIVerify(ctx, \"/no/such/file.p7m\", 0) != -1) return 4;\n"
            "  QuorvantAPIGetErrorMsg(ctx, NULL, &size);\n"
            "  printf(\"%d %d\\n\", QuorvantAPIBatchSignFileCount(ctx), size);\n"
            "  verify(ctx, argv[1]);\n"
            "  QuorvantAPIFreeContext(ctx);\n"
            "  ctx = QuorvantAPIAcquireContext();\n"
            "  verify(ctx, argv[1]);\n"
            "  QuorvantAPIFreeContext(ctx);\n"
            "  return 0;\n}\n");
  std::string exe = apiWorkDir() + "/host";
  std::string env = "PKG_CONFIG_PATH='" + libdir + "/pkgconfig' ";
  // The README's line; the sanitizer flag only because this library is built with them.
  ASSERT_EQ(run(env + "sh -c 'cc -fsanitize=address,undefined -o \"" + exe + "\" \"" + program +
                "\" $(pkg-config --cflags --libs quorvant-api)' 2>&1"),
            0);
  std::string out = apiWorkDir() + "/host.out";
  // No run-time environment of the library's own: no registry variable, no
  // library path; the user's configuration folder is one of the test's.
  std::string xdg = apiWorkDir() + "/pc_config";
  std::filesystem::create_directories(xdg);
  EXPECT_EQ(run("env -u QUORVANT_REGISTRY_DIR -u LD_LIBRARY_PATH XDG_CONFIG_HOME='" + xdg +
                "' ASAN_OPTIONS=detect_leaks=0 '" + exe + "' '" + signedLetter + "' > '" + out + "'"),
            0);
  // The missing file: no file entry, "File \"/no/such/file.p7m\" does not exist."; then the
  // signed letter verifies in the silent context that came first and in a normal one.
  EXPECT_EQ(readText(out), "0 40\n0\nErika Mustermann\n0\nErika Mustermann\n");
  // The installed host runs as well.
  EXPECT_EQ(run("ASAN_OPTIONS=detect_leaks=0 '" + prefix + "/bin/quorvant' --help > /dev/null"), 0);
}

// An installation copied elsewhere: its registry names the old place, and
// the copy still takes its own files where it stands, beside the original
// and after the original is removed; a registry that leads nowhere is told
// as such.
TEST(ApiExports, MovedInstallationSignsFromWhereItStands) {
  std::string prefix = apiWorkDir() + "/move_prefix";
  std::string moved = apiWorkDir() + "/move_moved";
  std::filesystem::remove_all(prefix);
  std::filesystem::remove_all(moved);
  ASSERT_EQ(run("cmake --install '" + std::string(QV_BINARY_DIR) + "' --prefix '" + prefix + "' > '" + prefix +
                ".log' 2>&1"),
            0)
      << readText(prefix + ".log");
  ASSERT_EQ(run("cp -a '" + prefix + "' '" + moved + "'"), 0);
  std::string app;
  for (const char* lib : {"lib", "lib64", "lib/x86_64-linux-gnu"})
    if (std::filesystem::exists(moved + "/" + lib + "/quorvant/Quorvant")) app = moved + "/" + lib + "/quorvant";
  ASSERT_FALSE(app.empty());
  ASSERT_NE(readText(app + "/registry/local-machine.reg").find(prefix), std::string::npos);
  // Only the copy's settings name a signing certificate, only the copy
  // trusts the root.
  ASSERT_EQ(run("python3 '" + app + "/make_pob.py' '" + app + "/Quorvant.pob' Signing.SignFormat=int:1 " +
                "'Signing.SoftAutoSignCertPath=str:" + apiFixture("signer.p12") + "'"),
            0);
  std::filesystem::copy_file(apiFixture("root.cer"), app + "/certificates/issuer_certificates/root.cer");
  std::string doc = workFile("move_doc.txt", "moved and signed\n");
  std::string log = apiWorkDir() + "/move_sign.log";
  std::string host = "env -u QUORVANT_REGISTRY_DIR QUORVANT_PIN=1234 ASAN_OPTIONS=detect_leaks=0 '" + moved +
                     "/bin/quorvant' ";
  for (bool originalThere : {true, false}) {
    SCOPED_TRACE(originalThere ? "beside the original" : "the original removed");
    if (!originalThere) std::filesystem::remove_all(prefix);
    std::string out = apiWorkDir() + "/move_doc.txt.p7m";
    std::filesystem::remove(out);
    EXPECT_EQ(run(host + "sign --quiet --format p7m '" + doc + "' '" + out + "' > '" + log + "' 2>&1"), 0)
        << readText(log);
    EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in '" + out + "' -CAfile '" + apiFixture("root.pem") +
                  "' -purpose any -out '" + out + ".content' > '" + log + "' 2>&1"),
              0)
        << readText(log);
    EXPECT_EQ(readText(out + ".content"), "moved and signed\n");
    // The copy's trust is its own.
    EXPECT_EQ(run(host + "trust list > '" + log + "' 2>&1"), 0);
    EXPECT_NE(readText(log).find(app + "/certificates/issuer_certificates"), std::string::npos) << readText(log);
    EXPECT_NE(readText(log).find("root.cer"), std::string::npos) << readText(log);
    EXPECT_NE(run(host + "verify '" + out + "' > '" + log + "' 2>&1"), 256) << readText(log);  // not "not valid"
  }
  std::filesystem::remove_all(moved);
}

TEST(ApiExports, RegistryNamingAGoneInstallationIsToldAsSuch) {
  // The build tree's library has no installation beside it.
  std::string registry = apiWorkDir() + "/gone_registry";
  std::filesystem::create_directories(registry);
  writeText(registry + "/local-machine.reg", "[SOFTWARE\\Quorvant]\nQuorvant=" + apiWorkDir() + "/gone_place/\n");
  std::string doc = workFile("gone_doc.txt", "text\n");
  std::string log = apiWorkDir() + "/gone.log";
  int status = run("QUORVANT_PIN=1234 QUORVANT_REGISTRY_DIR='" + registry + "' ASAN_OPTIONS=detect_leaks=0 '" +
                   std::string(QV_BINARY_DIR) + "/tools/host/quorvant' sign --quiet '" + doc + "' '" + apiWorkDir() +
                   "/gone_doc.p7m' > '" + log + "' 2>&1");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(readText(log).find("Main application \"" + apiWorkDir() + "/gone_place/Quorvant\" not found: the "
                               "installation directory \"" + apiWorkDir() + "/gone_place/\" has been moved or removed."),
            std::string::npos)
      << readText(log);
}
