// The shared library as a host sees it: exactly the 28 functions in its
// dynamic symbol table, and a C program built with pkg-config against an
// installed tree that runs.
#include <gtest/gtest.h>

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
  std::string program = apiWorkDir() + "/host.c";
  writeText(program,
            "#include <QuorvantAPI.h>\n#include <stdio.h>\n"
            "int main(void) {\n"
            "  QuorvantAPIContext* ctx = QuorvantAPIAcquireSilentContext();\n"
            "  int size = 0;\n"
            "  if (ctx == NULL) return 3;\n"
            "  if (QuorvantAPIVerify(ctx, \"/no/such/file.p7m\", 0) != -1) return 4;\n"
            "  QuorvantAPIGetErrorMsg(ctx, NULL, &size);\n"
            "  printf(\"%d %d\\n\", QuorvantAPIBatchSignFileCount(ctx), size);\n"
            "  QuorvantAPIFreeContext(ctx);\n"
            "  return 0;\n}\n");
  std::string exe = apiWorkDir() + "/host";
  std::string env = "PKG_CONFIG_PATH='" + libdir + "/pkgconfig' ";
  ASSERT_EQ(run(env + "sh -c 'cc -fsanitize=address,undefined -o \"" + exe + "\" \"" + program +
                "\" $(pkg-config --cflags --libs quorvant-api) -Wl,-rpath," + libdir + "' 2>&1"),
            0);
  std::string out = apiWorkDir() + "/host.out";
  EXPECT_EQ(run("ASAN_OPTIONS=detect_leaks=0 '" + exe + "' > '" + out + "'"), 0);
  EXPECT_EQ(readText(out), "0 40\n");  // no file entry; "File \"/no/such/file.p7m\" does not exist."
  // The installed host runs as well.
  EXPECT_EQ(run("ASAN_OPTIONS=detect_leaks=0 '" + prefix + "/bin/quorvant' --help > /dev/null"), 0);
}
