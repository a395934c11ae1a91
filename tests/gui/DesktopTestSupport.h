#pragma once
// Someone at a desktop for the GTK backend's tests: a private X server, an
// optional window manager on it, the X tools that find, photograph, type
// into and click on the windows of this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/UiToolkit.h"

// GTK, GLib and fontconfig keep their caches to the end of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libgio-2\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libatk\nleak:libatk-bridge\nleak:libdbus\n"
         "leak:libX11\nleak:libxkbcommon\nleak:libgdk_pixbuf\nleak:librsvg\nleak:libepoxy\nleak:libfreetype\n"
         "leak:libpixman\n";
}

namespace desktop {

inline const char* kModule = QV_BINARY_DIR "/libQuorvantUiGtk.so";

// An X server of its own on a free display; -displayfd tells the number
// once the server takes clients. Without auto-repeat: on a loaded machine
// the release of a typed key can reach the server after the repeat delay,
// and the key would then be typed again.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-r", nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp("Xvfb", const_cast<char**>(argv));
      _exit(127);
    }
    if (pid_ < 0) pid_ = 0;
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ != 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
    }
  }
  ~Xvfb() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Runs a command line of the X tools; its standard output.
inline std::string sh(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int s = pclose(p);
  if (status != nullptr) *status = s;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The first visible window that an xdotool search names, asked again until
// the deadline: a search may fail on a window that goes while it looks.
inline std::string findWindow(const std::string& search) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string id;
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    id = sh("xdotool search --onlyvisible " + search + " 2>/dev/null | head -n 1");
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return id;
}

// The window of this process once its run answers input.
inline std::string waitForWindow(int runsBefore) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ui::backend()->runsUp.load() <= runsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return findWindow("--pid " + std::to_string(getpid()));
}

inline std::string artefact(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "artefacts" / "gtk";
  std::filesystem::create_directories(dir);
  return (dir / (name + ".png")).string();
}

struct Shot {
  int width = 0, height = 0;
  double deviation = 0;  // of the window's part of the screen
};

// A picture of the whole screen, kept; the window's size and how much its
// part of the picture varies. The picture is taken into a file of this
// process's own and only then put in place, so that test programs running
// side by side in one build tree never read each other's half-written file.
inline Shot screenshot(const std::string& window, const std::string& file) {
  Shot shot;
  std::filesystem::path target(file);
  std::string own = (target.parent_path() / ("." + target.stem().string() + "-XXXXXX.png")).string();
  int fd = mkstemps(own.data(), 4);
  if (fd < 0) return shot;
  close(fd);
  sh("import -window root " + own);
  std::string geometry = sh("xwininfo -id " + window + " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} "
                            "/Width:/{w=$2} /Height:/{h=$2} END{print w, h, x, y}'");
  int x = 0, y = 0;
  std::sscanf(geometry.c_str(), "%d %d %d %d", &shot.width, &shot.height, &x, &y);
  std::string crop = std::to_string(shot.width) + "x" + std::to_string(shot.height) + "+" + std::to_string(x) + "+" +
                     std::to_string(y);
  shot.deviation = std::atof(sh("convert " + own + " -crop " + crop + " +repage -format '%[fx:standard_deviation]' info:").c_str());
  std::error_code ec;
  if (std::filesystem::file_size(own, ec) > 0 && !ec) std::filesystem::rename(own, target, ec);
  std::filesystem::remove(own, ec);
  return shot;
}



// The window manager on the server of DISPLAY for the object's life; up once
// it has put its check window on the root (the managing probe).
class Openbox {
 public:
  Openbox() {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) pid_ = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ != 0 && !up_ && std::chrono::steady_clock::now() < deadline) {
      up_ = sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
      if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Openbox() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    // Gone from the root: the next run has no manager.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool up() const { return up_; }

 private:
  pid_t pid_ = 0;
  bool up_ = false;
};

// The visible windows of this process.
inline std::set<std::string> windowsOfProcess() {
  std::set<std::string> out;
  std::istringstream lines(sh("xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

// The window of the next run after runsBefore that was not among before.
inline std::string waitForNewWindow(int runsBefore, const std::set<std::string>& before) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ui::backend()->runsUp.load() <= runsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& w : windowsOfProcess())
      if (before.count(w) == 0) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::string();
}

// Where the widgets of a backend dump stand in their top-level's client
// area: every line (below the top-level) that holds the part, its rectangle
// added to those of its parents.
struct WidgetSpot {
  bool found = false;
  int x = 0, y = 0, width = 0, height = 0;
};
inline std::vector<WidgetSpot> widgetsWith(const std::string& dump, const std::string& part,
                                           const std::string& className = "") {
  std::vector<WidgetSpot> spots;
  std::vector<std::pair<int, int>> origins;  // per depth: the left and top of the line's widget
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    size_t depth = line.find_first_not_of(' ') / 2;
    size_t open = line.rfind(" (");
    int l = 0, t = 0, r = 0, b = 0;
    if (open == std::string::npos || std::sscanf(line.c_str() + open, " (%d,%d,%d,%d)", &l, &t, &r, &b) != 4)
      continue;
    origins.resize(depth + 1);
    origins[depth] = {l, t};
    if (depth == 0) continue;
    std::string head = line.substr(depth * 2);
    bool classMatches = className.empty() || head.compare(0, className.size() + 1, className + " ") == 0;
    if (!classMatches || line.find(part) == std::string::npos) continue;
    int x = 0, y = 0;
    for (size_t d = 1; d < depth; ++d) {
      x += origins[d].first;
      y += origins[d].second;
    }
    spots.push_back(WidgetSpot{true, x + l, y + t, r - l, b - t});
  }
  return spots;
}

// The first widget whose text (as the records carry it, "&" marks included) is the one asked for.
inline WidgetSpot widgetIn(const std::string& dump, const std::string& text, const std::string& className = "") {
  std::vector<WidgetSpot> spots = widgetsWith(dump, "\"" + text + "\"", className);
  return spots.empty() ? WidgetSpot{} : spots.front();
}

// The window's client origin on the screen.
inline std::pair<int, int> windowOrigin(const std::string& window) {
  std::string at = sh("xwininfo -id " + window +
                      " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'");
  int x = 0, y = 0;
  std::sscanf(at.c_str(), "%d %d", &x, &y);
  return {x, y};
}

// A click with the mouse into the middle of the widget of the dump.
inline bool clickOn(const std::string& window, const std::string& dump, const std::string& text,
                    const std::string& className = "BUTTON") {
  WidgetSpot spot = widgetIn(dump, text, className);
  if (!spot.found) return false;
  auto [x, y] = windowOrigin(window);
  sh("xdotool mousemove --sync " + std::to_string(x + spot.x + spot.width / 2) + " " +
     std::to_string(y + spot.y + spot.height / 2) + " click 1");
  return true;
}

}  // namespace desktop
