#pragma once
// The headless window toolkit: windows and controls are records that hold
// their state, found by handle; each thread has a message queue; a modal
// run is handed to a driver. Font metrics are fixed per character so that
// layouts come out the same everywhere.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ui {

using Handle = uint32_t;  // 0: none

// ---- messages, ids, styles (the values the dialogs compare) ---------------
enum : uint32_t {
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_SHOWWINDOW = 0x0018,
  WM_NEXTDLGCTL = 0x0028,
  WM_NOTIFY = 0x004E,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_VSCROLL = 0x0115,
  WM_HSCROLL = 0x0114,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_DROPFILES = 0x0233,
  WM_USER = 0x0400,
  // Posted to a window whose detached shell opening ended without a program taking the file.
  WM_SHELL_OPEN_FAILED = WM_USER + 0x5E,
  // Posted to a result dialog by a finished time-stamp work item (lParam) of its own.
  WM_TIMESTAMP_FINISHED = WM_USER + 0x5F,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
enum : int { VK_ESCAPE = 27, VK_RETURN = 13 };
enum : uint32_t {
  WS_CHILD = 0x40000000u,
  WS_VISIBLE = 0x10000000u,
  WS_DISABLED = 0x08000000u,
  WS_CLIPCHILDREN = 0x02000000u,
  WS_CAPTION = 0x00C00000u,
  WS_VSCROLL = 0x00200000u,
  WS_HSCROLL = 0x00100000u,
  WS_SYSMENU = 0x00080000u,
  WS_GROUP = 0x00020000u,
  WS_TABSTOP = 0x00010000u,
  DS_MODALFRAME = 0x80u,
  WS_EX_CLIENTEDGE = 0x200u,
  WS_EX_CONTROLPARENT = 0x10000u,
  BS_DEFPUSHBUTTON = 0x1u,
  BS_CHECKBOX = 0x2u,
  BS_GROUPBOX = 0x7u,
  BS_LEFTTEXT = 0x20u,
  CBS_DROPDOWNLIST = 0x3u,
  CBS_SORT = 0x100u,
  SS_CENTER = 0x1u,
  SS_RIGHT = 0x2u,
  SS_ICON = 0x3u,
  LBS_NOTIFY = 0x1u,
  LBS_MULTIPLESEL = 0x8u,
  ES_MULTILINE = 0x4u,
  ES_PASSWORD = 0x20u,
  ES_AUTOVSCROLL = 0x40u,
  ES_AUTOHSCROLL = 0x80u,
  ES_READONLY = 0x800u,
  ES_WANTRETURN = 0x1000u,
  LVS_REPORT = 0x1u,
  LVS_SINGLESEL = 0x4u,
  LVS_SHOWSELALWAYS = 0x8u,
};
// Notification codes in the high word of a WM_COMMAND.
enum : int {
  BN_CLICKED = 0,
  CBN_SELCHANGE = 1,
  CBN_DROPDOWN = 4,
  LBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
  LBN_KILLFOCUS = 5,
  EN_KILLFOCUS = 0x0200,
  EN_CHANGE = 0x0300,
  EN_UPDATE = 0x0400,
};
// WM_NOTIFY codes of a list view (lParam of the message).
enum : int { LVN_ITEMCHANGED = -101 };
enum : int { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5 };

inline uintptr_t makeWParam(int low, int high) {
  return (static_cast<uintptr_t>(static_cast<uint16_t>(high)) << 16) | static_cast<uint16_t>(low);
}
inline int lowWord(uintptr_t w) { return static_cast<int>(w & 0xFFFF); }
inline int highWord(uintptr_t w) { return static_cast<int>((w >> 16) & 0xFFFF); }

// ---- metrics ----------------------------------------------------------------
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};
struct TextExtent {
  int cx = 0, cy = 0;
};
// A font of fixed metrics: every character has the same advance.
struct Font {
  std::u16string face;
  int pointTenths = 0;
  int charWidth = 0;
  int height = 0;
};
Font defaultGuiFont();  // 6 x 13 pixels per character
Font fixedFont();       // "Courier New" 9 pt, 7 x 12
TextExtent textExtent(const std::u16string& text, const Font& font);
// Pixels of a dialog's frame and caption, and of the scroll bars.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 30;
constexpr int kScrollBarWidth = 17;
constexpr int kScrollBarHeight = 17;
constexpr int kBorderWidth = 1;
Rect workArea();
void setWorkArea(const Rect& area);  // tests; default 0, 0, 1280, 984

// ---- windows ----------------------------------------------------------------
struct ScrollBar {
  int range = 0, pos = 0, page = 0;
  bool shown = false;
};
struct ListColumnState {
  std::u16string title;
  int width = 0;
  bool left = true;
};

// Answers a message; `handled` false passes it on to the default processing.
using WindowProc = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled)>;

struct Window {
  Handle handle = 0;
  Handle parent = 0;
  Handle owner = 0;  // the window a top-level window stays in front of
  std::vector<Handle> children;
  uint32_t thread = 0;
  std::string className;
  std::u16string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int id = 0;
  Rect rect;  // in the parent's client area
  Font font;
  // Control state.
  std::vector<std::u16string> entries;  // combo box, list box
  int curSel = -1;
  std::set<int> selected;  // list box, list view
  int horizontalExtent = 0;
  bool checked = false;
  int selStart = -1, selEnd = -1;
  int icon = 0;
  std::vector<ListColumnState> columns;            // list view
  std::vector<std::vector<std::u16string>> rows;  // list view
  ScrollBar vbar, hbar;
  // Modal state.
  bool modal = false;
  bool ended = false;
  bool ranModal = false;  // an end before the first run stands (a dialog ended while it came up)
  int result = 0;
  int cancelResult = IDCANCEL;
  // What a window that paints itself shows: 0xRRGGBB, row by row.
  std::vector<uint32_t> pixels;
  int pixelWidth = 0, pixelHeight = 0;
  int pixelSerial = 0;  // counts the pictures set
  // Counts that tests read.
  int repaints = 0;
  int shows = 0;
  WindowProc proc;

  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool enabled() const { return (style & WS_DISABLED) == 0; }
};

Handle createWindow(const std::string& className, const std::u16string& text, uint32_t style, uint32_t exStyle,
                    const Rect& rect, Handle parent, int id);
// Destroys the window and its children.
void destroyWindow(Handle window);
Window* find(Handle window);
bool isWindow(Handle window);
void setProc(Handle window, WindowProc proc);
// The client rectangle: without frame for captioned windows, without shown scroll bars.
Rect clientRect(Handle window);
void moveWindow(Handle window, const Rect& rect, bool repaint);
// Keeps left and top; SetWindowPos with SWP_NOMOVE.
void setWindowSize(Handle window, int width, int height);
void showWindow(Handle window, bool show);
void enableWindow(Handle window, bool enable);
bool isWindowEnabled(Handle window);
void invalidate(Handle window);
// Sets the picture of a window that paints itself (0xRRGGBB, row by row).
void setPixels(Handle window, int width, int height, std::vector<uint32_t> pixels);
void setText(Handle window, const std::u16string& text);
std::u16string getText(Handle window);
Handle childById(Handle parent, int id);
// The next (or previous) enabled, visible WS_TABSTOP child after `from`.
Handle nextTabItem(Handle parent, Handle from, bool previous);
// The tab stops of a dialog in the order of its layout (the windows in the
// order they were made, depth first): WS_TABSTOP, enabled, visible with
// every parent up to the dialog.
std::vector<Handle> tabStops(Handle dialog);
// The tab stop after (or before) `from` among them, round the end; the
// first (last) when `from` is none of them; 0 without any.
Handle nextTabStop(Handle dialog, Handle from, bool previous);
void setFocus(Handle window);
Handle focus();
// The application's main window (none unless a host sets one).
Handle mainWindow();
void setMainWindow(Handle window);
// Every window that exists.
int windowCount();

// ---- messages ---------------------------------------------------------------
struct Message {
  Handle window = 0;
  uint32_t msg = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};
intptr_t sendMessage(Handle window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// To the queue of the window's thread; false for a window that is gone.
bool postMessage(Handle window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
void postThreadMessage(uint32_t thread, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
void postQuitMessage(int exitCode);
// The calling thread's queue.
bool peekMessage(Message& out, bool remove);
void dispatchMessage(const Message& message);
// Dispatches what the calling thread's queue holds now; a WM_QUIT stays.
void pumpMessages();

// ---- icons ------------------------------------------------------------------
enum : uint32_t { kHostModule = 1, kLibraryModule = 2 };
struct IconInfo {
  int resourceId = 0;
  int width = 0, height = 0;
  bool system = false;
};
// 0 when the module holds no icon of that id; size 0 takes the resource's own first size.
int loadIcon(uint32_t module, int resourceId, int width, int height);
int loadSystemIcon(int id);  // 32512 to 32517
bool iconInfo(int icon, IconInfo& out);
void destroyIcon(int icon);
int liveIconCount();

// ---- modal runs and the driver ----------------------------------------------
class Driver {
 public:
  virtual ~Driver() = default;
  // Runs the window until endModal; answers its result.
  virtual int runModal(Handle window) = 0;
};
// Ends every run at once with its cancel result; records what was shown.
class DefaultDriver : public Driver {
 public:
  int runModal(Handle window) override;
  std::vector<std::string> shown;  // the dumps of the latest 64 runs
};
// The driver in use; the default one when none is installed. Not owned.
void setDriver(Driver* driver);
Driver& driver();
DefaultDriver& defaultDriver();
int runModal(Handle window);
void endModal(Handle window, int result);

// A text dump of a window tree: one line per window.
std::string dump(Handle window);

// ---- a desktop backend ----------------------------------------------------------
// Shows the records on a real window system. The records stay what the
// dialogs read and write: the backend mirrors them and turns what the user
// does into the input calls below. It runs the modal runs as their driver.
class Backend : public Driver {
 public:
  // A top-level window was shown or hidden outside a modal run.
  virtual void topLevelShown(Handle window, bool shown) = 0;
  // Called before the record goes.
  virtual void windowDestroyed(Handle window) = 0;
  // From peekMessage: lets the window system work on the thread it runs on.
  virtual void poll() = 0;
  // The dump of a window tree read back from the window system's widgets.
  virtual std::string nativeDump(Handle window) = 0;
  // Each modal run as it came up, and as it ended: the records' dump and
  // the one read back from the widgets.
  std::vector<std::string> shown, shownNative;
  std::string endedRecords, endedNative;
  // Counts the runs whose window is up and answers input (other threads read it).
  std::atomic<int> runsUp{0};
};
// Installs the backend as the driver too; null returns to the headless layer.
void setBackend(Backend* backend);
Backend* backend();

// ---- user input, as a driver gives it -----------------------------------------
// By id anywhere below root; by caption with or without its '&' marks.
Handle findById(Handle root, int id);
Handle findByCaption(Handle root, const std::u16string& caption);
Handle findByClass(Handle root, const std::string& className, int index = 0);
// False for a disabled or hidden window or the wrong kind of control.
bool click(Handle control);
bool type(Handle edit, const std::u16string& text);
bool select(Handle control, int index);
bool doubleClick(Handle control, int index);
bool killFocus(Handle control);
bool pressEnter(Handle dialog);
bool pressEscape(Handle dialog);
bool close(Handle dialog);

// Answers each run with the next script; a run without script, or one the
// script leaves open, ends with its cancel result.
class ScriptedDriver : public Driver {
 public:
  using Script = std::function<void(Handle dialog)>;
  void add(Script script) { scripts_.push_back(std::move(script)); }
  int runModal(Handle window) override;
  int runs = 0;
  int unanswered = 0;
  std::vector<std::string> shown;

 private:
  std::deque<Script> scripts_;
};

// ---- the shell's "open" --------------------------------------------------------
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  virtual bool open(const std::string& path) = 0;
  // Starts the opener and returns without waiting for it: false when it
  // could not be started. ended is told, on a thread of its own, whether the
  // opener took the file once it ends. By default open's answer at once.
  virtual bool start(const std::string& path, std::function<void(bool taken)> ended) {
    (void)ended;
    return open(path);
  }
};
// Runs the command with the path as its one argument, no shell.
class SpawnShellOpener : public ShellOpener {
 public:
  explicit SpawnShellOpener(std::string command = "xdg-open") : command_(std::move(command)) {}
  bool open(const std::string& path) override;
  // The command in a session of its own, its input from /dev/null, waited
  // for by a thread of its own.
  bool start(const std::string& path, std::function<void(bool taken)> ended) override;

 private:
  bool spawn(const std::string& path, bool detached, pid_t& pid);
  std::string command_;
};
class RecordingShellOpener : public ShellOpener {
 public:
  bool open(const std::string& path) override {
    opened.push_back(path);
    return answer;
  }
  std::vector<std::string> opened;
  bool answer = true;
};
void setShellOpener(ShellOpener* opener);  // not owned; null: the spawning one
bool shellOpen(const std::string& path);
// The shell's "open" for a window, without waiting for the program: false
// when no opener could be started. When the opener ends without taking the
// file, the path is kept for the window and WM_SHELL_OPEN_FAILED posted to it.
bool shellOpenFor(Handle window, const std::string& path);
// The paths of the window's openings that failed since the last call.
std::vector<std::string> takeFailedOpenings(Handle window);

}  // namespace ui
