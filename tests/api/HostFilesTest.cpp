// What the command-line host leaves on disk: no parameter file after an
// interrupted call.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "HostFixtures.h"

extern char** environ;

namespace {

// Starts the host with these arguments and extra environment entries.
pid_t startHost(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argv = {hostProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = extraEnv;
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.rfind("QUORVANT_", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()), 0);
  return pid;
}

// Waits, up to a deadline, until the file exists.
bool appears(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Every file below dir, as relative paths.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    found.push_back(std::filesystem::relative(e.path(), dir).string());
  return found;
}

}  // namespace

TEST(HostFiles, InterruptedCallLeavesNoParameterFile) {
  // A main application that announces itself and then runs until killed,
  // so the signal reaches the host while the parameter file exists.
  std::string app = apiWorkDir() + "/hang_app";
  std::filesystem::create_directories(app);
  writeText(app + "/Quorvant", "#!/bin/sh\necho $$ > '" + app + "/started.tmp'\nmv '" + app + "/started.tmp' '" +
                                   app + "/started'\nexec sleep 120\n");
  std::filesystem::permissions(app + "/Quorvant", std::filesystem::perms::owner_all);
  std::string registry = registryFor("hang_registry", app + "/");
  std::string in = workFile("hang_secret.txt", "secret content\n");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string tmp = apiWorkDir() + "/hang_tmp" + std::to_string(sig);
    std::filesystem::create_directories(tmp);
    std::filesystem::remove(app + "/started");
    pid_t host = startHost({"encrypt", "--password", "very secret", in, apiWorkDir() + "/hang_out.p7m"},
                           {"QUORVANT_REGISTRY_DIR=" + registry, "TMPDIR=" + tmp});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(appears(app + "/started"));
    pid_t child = static_cast<pid_t>(std::stol(readText(app + "/started")));
    // The call is running: its parameter file is there.
    std::vector<std::string> during = filesBelow(tmp);
    EXPECT_EQ(during.size(), 2u);
    kill(host, sig);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    kill(child, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(filesBelow(tmp), std::vector<std::string>());
  }
}

namespace {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST(HostFiles, OutputsFollowTheUmaskAndNeverReplaceTheirInput) {
  std::string app = mainInstallation("hf_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hf_registry", app);
  std::string letter = readText(apiFixture("letter.txt"));
  std::string in = workFile("hf_letter.txt", letter);
  std::string signedFile = apiWorkDir() + "/hf_letter.txt.p7m";
  std::string encrypted = apiWorkDir() + "/hf_letter.txt.enc.p7m";
  std::string exported = apiWorkDir() + "/hf_exported.txt";
  for (const std::string& f : {signedFile, encrypted, exported}) std::filesystem::remove(f);

  HostRun r = runHost(registry, "sign --format p7m " + q(in) + " " + q(signedFile));
  ASSERT_EQ(r.status, 0) << r.output;
  r = runHost(registry, "encrypt --password 'pw 1' " + q(in) + " " + q(encrypted));
  ASSERT_EQ(r.status, 0) << r.output;
  r = runHost(registry, "export " + q(signedFile) + " " + q(exported));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readText(exported), letter);
  for (const std::string& f : {signedFile, encrypted, exported}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(modeOf(f), 0644u);
  }

  // The signed file given as its own output: refused, and still there.
  std::string before = readText(signedFile);
  r = runHost(registry, "export " + q(signedFile) + " " + q(signedFile));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("is the input file"), std::string::npos) << r.output;
  EXPECT_EQ(readText(signedFile), before);
  // No temporary file is left beside the outputs.
  for (const auto& e : std::filesystem::directory_iterator(apiWorkDir()))
    EXPECT_NE(e.path().filename().string().rfind(".hf_", 0), 0u) << e.path();
}

namespace {

// The host with its stderr on a pseudo terminal: what it wrote there.
std::string hostOnTerminal(const std::string& registry, const std::vector<std::string>& args) {
  std::string script = apiWorkDir() + "/on_terminal.py";
  writeText(script,
            "import os, pty, subprocess, sys\n"
            "m, s = pty.openpty()\n"
            "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=s)\n"
            "os.close(s)\n"
            "seen = b''\n"
            "while True:\n"
            "    try:\n"
            "        d = os.read(m, 4096)\n"
            "    except OSError:\n"
            "        break\n"
            "    if not d:\n"
            "        break\n"
            "    seen += d\n"
            "p.wait()\n"
            "sys.stdout.write(seen.decode('latin-1'))\n");
  std::string command = "QUORVANT_PIN=1234 QUORVANT_REGISTRY_DIR='" + registry +
                        "' ASAN_OPTIONS=detect_leaks=0 python3 '" + script + "' '" + hostProgram() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  std::string out = apiWorkDir() + "/on_terminal.out";
  EXPECT_EQ(run(command + " > '" + out + "'"), 0);
  return readText(out);
}

}  // namespace

TEST(HostFiles, LongWorkShowsAProgressBarOnATerminalOnly) {
  std::string app = mainInstallation("hf_progress_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hf_progress_registry", app);
  // Large enough for the hash to report in several steps.
  std::string big = apiWorkDir() + "/hf_big.bin";
  ASSERT_EQ(run("head -c 48000000 /dev/urandom > '" + big + "'"), 0);
  std::string signedBig = big + ".p7m";
  ASSERT_EQ(run("openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + big + "' -signer '" +
                apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "' -out '" + signedBig + "'"),
            0);
  std::string out = apiWorkDir() + "/hf_big_out.p7m";
  std::string recipient = apiFixture("rcptA.cer");
  // openssl's way back to the input from an encrypted output (RC2 for recipients).
  std::string byRecipient = "openssl cms -decrypt -inform DER -binary -provider legacy -provider default -recip '" +
                            apiFixture("rcptA.pem") + "' -inkey '" + apiFixture("rcptA.key") + "'";
  std::string byPassword = "openssl cms -decrypt -inform DER -binary -pwri_password 'pw 1'";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool bar;
    std::string decrypt;  // empty: not encrypted
  };
  const Case cases[] = {
      {"verify", {"verify", signedBig}, true, ""},
      {"sign", {"sign", big, out}, true, ""},
      {"encrypt --to", {"encrypt", "--to", recipient, big, out}, true, byRecipient},
      {"encrypt --password", {"encrypt", "--password", "pw 1", big, out}, true, byPassword},
      {"verify --quiet", {"verify", "--quiet", signedBig}, false, ""},
      {"sign --quiet", {"sign", "--quiet", big, out}, false, ""},
      {"encrypt --quiet", {"encrypt", "--quiet", "--password", "pw 1", big, out}, false, byPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    std::string seen = hostOnTerminal(registry, c.args);
    EXPECT_EQ(seen.find("] 100%") != std::string::npos, c.bar) << seen;
    EXPECT_EQ(seen.find('%') != std::string::npos, c.bar) << seen;
    // The bar is cleared at the end, and the main application's log line
    // does not run on in the bar's line.
    if (c.bar) EXPECT_EQ(seen.rfind("\r\033[K"), seen.size() - 4) << seen;
    EXPECT_EQ(seen.find("%Quorvant"), std::string::npos) << seen;
    if (c.decrypt.empty()) continue;
    std::string plain = apiWorkDir() + "/hf_big_plain.bin";
    ASSERT_EQ(run(c.decrypt + " -in '" + out + "' -out '" + plain + "'"), 0);
    EXPECT_EQ(run("cmp -s '" + big + "' '" + plain + "'"), 0);
    std::filesystem::remove(plain);
  }
  // Not on a terminal: no bar.
  HostRun r = runHost(registry, "verify " + q(signedBig));
  EXPECT_EQ(r.output.find('%'), std::string::npos) << r.output;
}
