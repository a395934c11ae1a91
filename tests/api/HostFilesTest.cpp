// What the command-line host leaves on disk: no parameter file ever (it has
// no name), no output or half-written file after an interrupted sign, nothing
// after a kill of the host's process group at any moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "HostFixtures.h"

extern char** environ;

namespace {

// Starts the host with these arguments and extra environment entries.
pid_t startHost(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const posix_spawn_file_actions_t* actions = nullptr, const posix_spawnattr_t* attributes = nullptr) {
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
  EXPECT_EQ(posix_spawn(&pid, argp[0], actions, attributes, argp.data(), envp.data()), 0);
  return pid;
}

// True once the condition holds, polled up to a deadline.
template <class Condition>
bool within(int seconds, Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// Waits, up to a deadline, until the file exists.
bool appears(const std::string& path) {
  return within(30, [&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; });
}

// Every file below dir, as relative paths.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    found.push_back(std::filesystem::relative(e.path(), dir).string());
  return found;
}

// A /proc file's text, empty when its process has gone (a stream's read of
// a vanished process throws).
std::string procText(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : text;
}

// The process whose parent is pid (the main application a host started),
// -1 while there is none.
pid_t childOf(pid_t parent) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = procText(it->path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = -1;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// True while the process exists and has not ended (a zombie has ended).
bool running(pid_t pid) {
  std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// True when the process is stopped by a signal.
bool stopped(pid_t pid) {
  std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// The targets of the process's open descriptors ("/dir/#123 (deleted)" for
// an unnamed file, "/memfd:NAME (deleted)" for a memory file).
std::vector<std::string> openFilesOf(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
    char target[4096];
    ssize_t n = readlink(it->path().c_str(), target, sizeof target - 1);
    if (n > 0) targets.emplace_back(target, static_cast<size_t>(n));
  }
  return targets;
}

// True when the process holds an open file that has no name in dir.
bool writesUnnamedIn(pid_t pid, const std::string& dir) {
  for (const std::string& target : openFilesOf(pid))
    if (target.rfind(dir + "/#", 0) == 0) return true;
  return false;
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
    // The call is running: its parameter file is open in the main
    // application, and no name on disk holds it.
    EXPECT_EQ(filesBelow(tmp), std::vector<std::string>());
    std::vector<std::string> open = openFilesOf(child);
    EXPECT_NE(std::find(open.begin(), open.end(), "/memfd:Quorvant.param (deleted)"), open.end());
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
    bool content = false;  // the output is the signed content itself
  };
  const Case cases[] = {
      {"verify", {"verify", signedBig}, true, ""},
      {"sign", {"sign", big, out}, true, ""},
      {"encrypt --to", {"encrypt", "--to", recipient, big, out}, true, byRecipient},
      {"encrypt --password", {"encrypt", "--password", "pw 1", big, out}, true, byPassword},
      {"verify --quiet", {"verify", "--quiet", signedBig}, false, ""},
      {"sign --quiet", {"sign", "--quiet", big, out}, false, ""},
      {"encrypt --quiet", {"encrypt", "--quiet", "--password", "pw 1", big, out}, false, byPassword},
      {"export", {"export", signedBig, out}, true, "", true},
      {"export --quiet", {"export", "--quiet", signedBig, out}, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    std::string seen = hostOnTerminal(registry, c.args);
    EXPECT_EQ(seen.find("] 100%") != std::string::npos, c.bar) << seen;
    EXPECT_EQ(seen.find('%') != std::string::npos, c.bar) << seen;
    // The bar is cleared at the end, and the main application's log line
    // does not run on in the bar's line.
    if (c.bar) {
      EXPECT_EQ(seen.rfind("\r\033[K"), seen.size() - 4) << seen;
    }
    EXPECT_EQ(seen.find("%Quorvant"), std::string::npos) << seen;
    if (c.content) {
      EXPECT_EQ(run("cmp -s '" + big + "' '" + out + "'"), 0);
    }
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

namespace {

}  // namespace

TEST(HostFiles, InterruptedSignLeavesNeitherOutputNorPartAndTheInputIntact) {
  std::string app = mainInstallation("hf_stop_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hf_stop_registry", app);
  std::string big = apiWorkDir() + "/hf_stop_big.bin";
  ASSERT_EQ(run("head -c 256000000 /dev/urandom > '" + big + "'"), 0);
  std::string before = readCommand("md5sum < '" + big + "'");
  std::string outDir = apiWorkDir() + "/hf_stop_out";
  struct Case {
    const char* name;
    bool killHost;             // else the main application itself
    std::vector<std::string> env;
    const char* text;          // what the host says, when it lives on
  };
  const Case cases[] = {
      {"the host is ended: its job ends with it", true, {}, nullptr},
      {"the main application is ended", false, {}, "was ended by signal 15 (Terminated) before it finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(outDir);
    std::filesystem::create_directories(outDir);
    std::string out = outDir + "/signed.p7m";
    std::vector<std::string> env = c.env;
    env.push_back("QUORVANT_PIN=1234");
    env.push_back("QUORVANT_REGISTRY_DIR=" + registry);
    std::string log = apiWorkDir() + "/hf_stop.log";
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(logFd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    pid_t host = startHost({"sign", "--quiet", big, out}, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(logFd);
    ASSERT_GT(host, 0);
    // Held still while its output is half written, in a file without a name.
    pid_t child = -1;
    ASSERT_TRUE(within(120, [&] {
      if (child < 0) child = childOf(host);
      return child > 0 && writesUnnamedIn(child, outDir);
    }));
    kill(child, SIGSTOP);
    EXPECT_EQ(filesBelow(outDir), std::vector<std::string>());
    int status = 0;
    if (c.killHost) {
      kill(host, SIGTERM);
      ASSERT_EQ(waitpid(host, &status, 0), host);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      kill(child, SIGTERM);
    }
    // The main application was asked to end (the kill that sent it has
    // returned); it goes on, takes it and leaves nothing, where it would
    // have finished its output if nobody had asked it.
    kill(child, SIGCONT);
    ASSERT_TRUE(within(120, [&] { return !running(child); }));
    if (!c.killHost) {
      ASSERT_EQ(waitpid(host, &status, 0), host);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_NE(readText(log).find(c.text), std::string::npos) << readText(log);
    }
    EXPECT_EQ(filesBelow(outDir), std::vector<std::string>());
    EXPECT_EQ(readCommand("md5sum < '" + big + "'"), before);
  }
  std::filesystem::remove(big);
  std::filesystem::remove_all(outDir);
}

TEST(HostFiles, AKillOfTheHostAtAnyMomentLeavesNothingAndEndsItsJob) {
  std::string app = mainInstallation("hf_kill_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hf_kill_registry", app);
  // The main application's moment between its start and the read of the
  // parameter file is too short to be caught by watching: this one stops
  // itself there, holding the file it was handed, and goes on into the
  // installation's main application when it is let go.
  std::string held = apiWorkDir() + "/hf_kill_held";
  std::filesystem::create_directories(held);
  writeText(held + "/Quorvant", "#!/bin/sh\nkill -STOP $$\nexec '" + app + "Quorvant' \"$@\"\n");
  std::filesystem::permissions(held + "/Quorvant", std::filesystem::perms::owner_all);
  std::string heldRegistry = registryFor("hf_kill_held_registry", held + "/");
  std::string big = apiWorkDir() + "/hf_kill_big.bin";
  ASSERT_EQ(run("head -c 96000000 /dev/urandom > '" + big + "'"), 0);
  std::string tmp = apiWorkDir() + "/hf_kill_tmp";
  std::string outDir = apiWorkDir() + "/hf_kill_out";
  enum class Moment { AtOnce, MainApplicationStarted, OutputHalfWritten };
  struct Case {
    const char* name;
    Moment moment;
    bool wholeGroup;  // else the host alone
  };
  const Case cases[] = {
      {"group killed at once", Moment::AtOnce, true},
      {"group killed as the main application holds the password", Moment::MainApplicationStarted, true},
      {"group killed in mid-write", Moment::OutputHalfWritten, true},
      {"host alone killed as the main application holds the password", Moment::MainApplicationStarted, false},
      {"host alone killed in mid-write", Moment::OutputHalfWritten, false},
  };
  // One run of the case; false when the job ended or moved past the output
  // before it was held (the run is then made again).
  auto runCase = [&](const Case& c) {
    for (const std::string& dir : {tmp, outDir}) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
    }
    std::string out = outDir + "/secret.p7m";
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    bool startHeld = c.moment == Moment::MainApplicationStarted;
    pid_t host = startHost({"encrypt", "--quiet", "--password", "kill me not", big, out},
                           {"QUORVANT_REGISTRY_DIR=" + (startHeld ? heldRegistry : registry), "TMPDIR=" + tmp},
                           nullptr, &attributes);
    posix_spawnattr_destroy(&attributes);
    EXPECT_GT(host, 0);
    if (host <= 0) return true;
    pid_t child = -1;
    if (c.moment != Moment::AtOnce) {
      auto atMoment = [&] {
        if (c.moment == Moment::OutputHalfWritten) return writesUnnamedIn(child, outDir);
        std::vector<std::string> open = openFilesOf(child);
        return stopped(child) &&
               std::find(open.begin(), open.end(), "/memfd:Quorvant.param (deleted)") != open.end();
      };
      // The job that ended before its output was seen cannot be held.
      bool ended = false;
      bool reached = within(60, [&] {
        if (child < 0) child = childOf(host);
        if (child > 0 && atMoment()) return true;
        ended = !running(host) || (child > 0 && !running(child));
        return ended;
      }) && !ended;
      EXPECT_TRUE(reached || (ended && !startHeld));
      // The main application is held still until the host is gone: a host
      // that takes long to die cannot let the job end in between.
      if (child > 0) {
        kill(child, SIGSTOP);
        EXPECT_TRUE(within(60, [&] { return stopped(child) || !running(child); }));
      }
      if (!reached || !atMoment()) {
        kill(-host, SIGKILL);
        if (child > 0) kill(child, SIGKILL);
        waitpid(host, nullptr, 0);
        if (child > 0) within(60, [&] { return !running(child); });
        return startHeld;
      }
    }
    kill(c.wholeGroup ? -host : host, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The main application ends with its host, and writes nothing after it.
    if (child > 0) {
      kill(child, SIGCONT);
      EXPECT_TRUE(within(60, [&] { return !running(child); }));
    }
    if (!c.wholeGroup) kill(-host, SIGKILL);  // nothing left running if it failed
    EXPECT_EQ(filesBelow(tmp), std::vector<std::string>());
    EXPECT_EQ(filesBelow(outDir), std::vector<std::string>());
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    for (int attempt = 0; attempt < 5 && !ran; ++attempt) ran = runCase(c);
    EXPECT_TRUE(ran) << "the job always moved past the moment before it was held";
  }
  std::filesystem::remove(big);
  std::filesystem::remove_all(tmp);
  std::filesystem::remove_all(outDir);
}

TEST(HostFiles, ACallPastItsBoundAsksTheMainApplicationToEndFirst) {
  // A main application that, asked to end, tidies up (here: says so) and
  // ends; killed at once it could not.
  std::string app = apiWorkDir() + "/bound_app";
  std::filesystem::create_directories(app);
  std::string marker = app + "/asked";
  std::filesystem::remove(marker);
  writeText(app + "/Quorvant", "#!/bin/sh\ntrap 'kill $! 2>/dev/null; echo yes > \"" + marker + "\"; exit 3' TERM\nsleep 60 &\nwait $!\n");
  std::filesystem::permissions(app + "/Quorvant", std::filesystem::perms::owner_all);
  std::string registry = registryFor("bound_registry", app + "/");
  std::string in = workFile("bound_letter.txt", "content\n");
  HostRun r = runHost(registry, "encrypt --password x " + q(in) + " " + q(apiWorkDir() + "/bound_out.p7m"),
                      "QUORVANT_CALL_TIMEOUT=1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("did not end within 1 s and was stopped"), std::string::npos) << r.output;
  EXPECT_EQ(readText(marker), "yes\n");
}
