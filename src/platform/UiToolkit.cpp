/*
 * Models windows, message queues, icons and modal runs in memory, in one State kept for the whole
 * process. Callers hold numeric handles; find turns one into a Window pointer that is good only
 * until destroyWindow takes that handle. Posted messages wait in the queue of the thread that
 * created the window until peekMessage takes them there, while sendMessage runs the window's proc
 * at once on the caller's thread. runModal hands a window to the installed driver and endModal
 * records its result. The input functions change controls and notify procs, and the shell
 * functions start an outside command.
 */
#include "platform/UiToolkit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Thread.h"

extern char** environ;

namespace ui {

namespace {

// The posted messages of one thread. Its lock is taken only after the State lock has been
// released, so the two are never held together.
struct Queue {
  std::mutex lock;
  std::deque<Message> messages;
};

// The lock guards the maps and the plain fields, not what is inside a Window. It is not recursive,
// and find takes it, so code that holds it must look in the maps directly.
struct State {
  std::mutex lock;
  std::map<Handle, std::unique_ptr<Window>> windows;
  std::map<uint32_t, std::shared_ptr<Queue>> queues;
  // Window handles count up from here and are not reused; 0 means no window.
  Handle next = 0x100;
  Handle mainWindow = 0;
  Handle focus = 0;
  Rect workArea{0, 0, 1280, 984};
  std::map<int, IconInfo> icons;
  int nextIcon = 1;
};

State& state() {
  static State* s = new State();  // lives to the end of the process
  return *s;
}

// Null in any of these selects the built-in behaviour. The objects pointed to are not owned and
// must outlive their use here.
std::atomic<Driver*> gDriver{nullptr};
std::atomic<Backend*> gBackend{nullptr};
std::atomic<ShellOpener*> gOpener{nullptr};

// Creates the queue on first use, so a message can be posted to a thread before that thread has
// ever peeked. Queues stay in the map after their thread ends.
std::shared_ptr<Queue> queueOf(uint32_t thread) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto& q = s.queues[thread];
  if (!q) q = std::make_shared<Queue>();
  return q;
}

// Encodes one 16-bit unit at a time: U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Drops each ampersand, so "&Save" becomes "Save"; a doubled one loses both.
std::u16string withoutMarks(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u'&') out.push_back(c);
  return out;
}

// Writes one line for the window and then its children, two spaces deeper for each level, for
// example: BUTTON id=1 "OK" (10,20,60,34). States such as hidden or disabled are added only when
// they apply.
void dumpInto(Handle h, int depth, std::string& out) {
  Window* w = find(h);
  if (w == nullptr) return;
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += w->className;
  out += " id=" + std::to_string(w->id);
  // A password edit shows that it is one, never its text.
  bool password = (w->style & ES_PASSWORD) != 0 && w->className == "EDIT";
  if (password) out += " password";
  else if (!w->text.empty()) out += " \"" + utf8(w->text) + "\"";
  out += " (" + std::to_string(w->rect.left) + "," + std::to_string(w->rect.top) + "," +
         std::to_string(w->rect.right) + "," + std::to_string(w->rect.bottom) + ")";
  if (!w->visible()) out += " hidden";
  if (!w->enabled()) out += " disabled";
  if (w->checked) out += " checked";
  if ((w->style & ES_READONLY) != 0 && w->className == "EDIT") out += " readonly";
  if (!w->entries.empty()) {
    out += " entries=[";
    for (size_t i = 0; i < w->entries.size(); ++i) out += (i ? "|" : "") + utf8(w->entries[i]);
    out += "]";
  }
  if (w->curSel >= 0) out += " sel=" + std::to_string(w->curSel);
  if (w->icon != 0) {
    IconInfo info;
    // An icon already destroyed has no info and is left out of the line.
    if (iconInfo(w->icon, info)) out += " icon=" + std::to_string(info.resourceId);
  }
  out += "\n";
  std::vector<Handle> children = w->children;
  for (Handle c : children) dumpInto(c, depth + 1, out);
}

bool usable(Window* w) { return w != nullptr && w->visible() && w->enabled(); }

// Runs the parent's proc before it returns, so that proc may change or destroy the control
// meanwhile. A control without a parent notifies nobody, because sendMessage finds no window for
// 0.
void notifyParent(Window* w, int code) {
  sendMessage(w->parent, WM_COMMAND, makeWParam(w->id, code), static_cast<intptr_t>(w->handle));
}

}  // namespace

Font defaultGuiFont() { return Font{u"MS Shell Dlg", 80, 6, 13}; }
Font fixedFont() { return Font{u"Courier New", 90, 7, 12}; }

// An estimate with one width for all characters: three characters at charWidth 7 and height 12
// give 21 by 12. Line breaks in the text add no height.
TextExtent textExtent(const std::u16string& text, const Font& font) {
  return TextExtent{static_cast<int>(text.size()) * font.charWidth, font.height};
}

Rect workArea() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.workArea;
}

void setWorkArea(const Rect& area) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.workArea = area;
}

Handle createWindow(const std::string& className, const std::u16string& text, uint32_t style, uint32_t exStyle,
                    const Rect& rect, Handle parent, int id) {
  auto w = std::make_unique<Window>();
  w->className = className;
  w->text = text;
  w->style = style;
  w->exStyle = exStyle;
  w->rect = rect;
  w->id = id;
  w->font = defaultGuiFont();
  // Ties the window to the creating thread: postMessage puts its messages in that thread's queue.
  w->thread = platform::currentThreadId();
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // An unknown parent is replaced by 0, so the window becomes a top-level one instead of failing.
  // This also keeps the children lookup below from inserting an empty entry.
  if (parent != 0 && s.windows.count(parent) == 0) parent = 0;
  w->parent = parent;
  w->handle = s.next++;
  Handle h = w->handle;
  if (parent != 0) s.windows[parent]->children.push_back(h);
  s.windows.emplace(h, std::move(w));
  return h;
}

void destroyWindow(Handle window) {
  std::vector<Handle> children;
  std::unique_ptr<Window> gone;
  // The backend hears of it while the handle still resolves, and outside the lock, so it can look
  // the window up.
  if (Backend* b = gBackend.load(); b != nullptr && isWindow(window)) b->windowDestroyed(window);
  {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return;
    // Copied because the children can only be destroyed after the lock is released: the recursive
    // call takes it again.
    children = it->second->children;
    Handle parent = it->second->parent;
    if (parent != 0) {
      auto p = s.windows.find(parent);
      if (p != s.windows.end()) std::erase(p->second->children, window);
    }
    if (s.focus == window) s.focus = 0;
    Window* w = it->second.get();
    if ((w->style & ES_PASSWORD) != 0) std::fill(w->text.begin(), w->text.end(), u'\0');
    if (s.mainWindow == window) s.mainWindow = 0;
    // Moved out of the map so that the Window itself is freed at the end of the function, without
    // the lock held.
    gone = std::move(it->second);
    s.windows.erase(it);
  }
  // By now the parent is out of the map, so each child skips unlinking itself. The backend is told
  // of each child in turn; no message goes to any proc.
  for (Handle c : children) destroyWindow(c);
}

Window* find(Handle window) {
  if (window == 0) return nullptr;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? nullptr : it->second.get();
}

bool isWindow(Handle window) { return find(window) != nullptr; }

void setProc(Handle window, WindowProc proc) {
  if (Window* w = find(window)) w->proc = std::move(proc);
}

Rect clientRect(Handle window) {
  Window* w = find(window);
  if (w == nullptr) return Rect{};
  int width = w->rect.width();
  int height = w->rect.height();
  // Compared as a whole because WS_CAPTION combines several bits; a plain border alone must not
  // count as a caption.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    width -= kFrameWidth;
    height -= kFrameHeight;
  }
  // A bar takes its space whether the style asks for it or it was shown later, but only once if
  // both hold.
  if ((w->style & WS_VSCROLL) != 0 || w->vbar.shown) width -= kScrollBarWidth;
  if ((w->style & WS_HSCROLL) != 0 || w->hbar.shown) height -= kScrollBarHeight;
  // A window smaller than its frame and bars gets an empty client area, never a negative size.
  return Rect{0, 0, width < 0 ? 0 : width, height < 0 ? 0 : height};
}

void moveWindow(Handle window, const Rect& rect, bool repaint) {
  if (Window* w = find(window)) {
    w->rect = rect;
    if (repaint) ++w->repaints;
  }
}

void setWindowSize(Handle window, int width, int height) {
  if (Window* w = find(window)) {
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
  }
}

void showWindow(Handle window, bool show) {
  Window* w = find(window);
  if (w == nullptr) return;
  bool was = w->visible();
  if (show) {
    // Counts only changes from hidden to visible; showing a visible window again adds nothing.
    if (!was) ++w->shows;
    w->style |= WS_VISIBLE;
  } else {
    w->style &= ~WS_VISIBLE;
  }
  Backend* b = gBackend.load();
  // Only a real change of a top-level window is reported. One in a modal run is left out, since
  // the driver's runModal was given that window already.
  if (b != nullptr && w->parent == 0 && was != show && !w->modal) b->topLevelShown(window, show);
}

void enableWindow(Handle window, bool enable) {
  if (Window* w = find(window)) {
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
}

void setPixels(Handle window, int width, int height, std::vector<uint32_t> pixels) {
  Window* w = find(window);
  // The signs are tested before the casts, as a negative size would turn into a huge unsigned one.
  // A buffer of 12 pixels fits 4 by 3 and nothing larger; on a mismatch the old picture and its
  // serial stay.
  if (w == nullptr || width < 0 || height < 0 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return;
  w->pixels = std::move(pixels);
  w->pixelWidth = width;
  w->pixelHeight = height;
  // The serial changes with each accepted picture, so a reader that remembers the last one can
  // tell that there is a new one.
  ++w->pixelSerial;
}

bool isWindowEnabled(Handle window) {
  Window* w = find(window);
  return w != nullptr && w->enabled();
}

void invalidate(Handle window) {
  if (Window* w = find(window)) ++w->repaints;
}

void setText(Handle window, const std::u16string& text) {
  if (Window* w = find(window)) w->text = text;
}

std::u16string getText(Handle window) {
  Window* w = find(window);
  return w == nullptr ? std::u16string() : w->text;
}

// Looks at direct children only; findById searches the whole tree below.
Handle childById(Handle parent, int id) {
  Window* p = find(parent);
  if (p == nullptr) return 0;
  for (Handle c : p->children) {
    Window* w = find(c);
    if (w != nullptr && w->id == id) return c;
  }
  return 0;
}

// Goes round the direct children at most twice: the first round takes the first usable tab stop
// after from, the second wraps to the start. With stops 10, 11 and 12, from 12 gives 10, or 11
// with previous set. The item itself is never returned, so a lone stop gives 0.
Handle nextTabItem(Handle parent, Handle from, bool previous) {
  Window* p = find(parent);
  if (p == nullptr) return 0;
  std::vector<Handle> order = p->children;
  if (previous) std::reverse(order.begin(), order.end());
  // With no starting item, the first usable stop in the order is taken.
  bool passed = from == 0;
  for (int round = 0; round < 2; ++round) {
    for (Handle c : order) {
      if (c == from) {
        passed = true;
        continue;
      }
      Window* w = find(c);
      if (passed && w != nullptr && (w->style & WS_TABSTOP) != 0 && usable(w)) return c;
    }
    passed = true;
  }
  return 0;
}

namespace {

void collectTabStops(Handle parent, std::vector<Handle>& out) {
  Window* p = find(parent);
  if (p == nullptr) return;
  for (Handle c : std::vector<Handle>(p->children)) {
    Window* w = find(c);
    // A hidden window hides its whole subtree from the search, while a disabled one is only
    // skipped itself and its children are still visited.
    if (w == nullptr || !w->visible()) continue;
    if ((w->style & WS_TABSTOP) != 0 && w->enabled()) out.push_back(c);
    collectTabStops(c, out);
  }
}

}  // namespace

std::vector<Handle> tabStops(Handle dialog) {
  std::vector<Handle> out;
  collectTabStops(dialog, out);
  return out;
}

// Works on the stops of the whole tree, unlike nextTabItem. A from that is last or not among the
// stops leads to the first in the chosen direction, so a lone stop is returned again.
Handle nextTabStop(Handle dialog, Handle from, bool previous) {
  std::vector<Handle> order = tabStops(dialog);
  if (order.empty()) return 0;
  if (previous) std::reverse(order.begin(), order.end());
  auto at = std::find(order.begin(), order.end(), from);
  if (at == order.end() || ++at == order.end()) return order.front();
  return *at;
}

void setFocus(Handle window) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // A handle that is not a window clears the focus. No focus message is sent either way.
  s.focus = s.windows.count(window) ? window : 0;
}

Handle focus() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.focus;
}

Handle mainWindow() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.mainWindow;
}

void setMainWindow(Handle window) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.mainWindow = window;
}

int windowCount() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<int>(s.windows.size());
}

// Calls the proc directly, whatever thread the window belongs to, and bypasses the queue. Without
// a window or a proc the answer is 0, the same as a proc that returns 0.
intptr_t sendMessage(Handle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Window* w = find(window);
  if (w == nullptr || !w->proc) return 0;
  WindowProc proc = w->proc;  // the window may go while it answers
  bool handled = false;
  return proc(msg, wParam, lParam, handled);
}

bool postMessage(Handle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Window* w = find(window);
  if (w == nullptr) return false;
  auto q = queueOf(w->thread);
  std::lock_guard<std::mutex> guard(q->lock);
  q->messages.push_back(Message{window, msg, wParam, lParam});
  return true;
}

// Window 0 marks a thread message: peekMessage returns it, but dispatchMessage ignores it.
void postThreadMessage(uint32_t thread, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  auto q = queueOf(thread);
  std::lock_guard<std::mutex> guard(q->lock);
  q->messages.push_back(Message{0, msg, wParam, lParam});
}

void postQuitMessage(int exitCode) {
  postThreadMessage(platform::currentThreadId(), WM_QUIT, static_cast<uintptr_t>(exitCode), 0);
}

bool peekMessage(Message& out, bool remove) {
  // Polled before the queue's lock is taken, so that a backend which posts to this thread while
  // polling does not block on that lock.
  if (Backend* b = gBackend.load()) b->poll();
  auto q = queueOf(platform::currentThreadId());
  std::lock_guard<std::mutex> guard(q->lock);
  if (q->messages.empty()) return false;
  out = q->messages.front();
  if (remove) q->messages.pop_front();
  return true;
}

void dispatchMessage(const Message& message) {
  if (message.window != 0) sendMessage(message.window, message.msg, message.wParam, message.lParam);
}

// Looks at each message before removing it, so that WM_QUIT stays in the queue for the loop that
// is meant to end on it. Messages behind it wait too.
void pumpMessages() {
  Message m;
  while (peekMessage(m, false) && m.msg != WM_QUIT) {
    peekMessage(m, true);
    dispatchMessage(m);
  }
}

// ---- icons ------------------------------------------------------------------

namespace {

// The icon groups of the library and their sizes, the first being the own size.
const std::map<int, std::vector<int>>& libraryIcons() {
  static const std::map<int, std::vector<int>> icons = {
      {3001, {32}}, {3002, {32}}, {3003, {16, 32}}, {3004, {32}}, {3007, {16}},
      {3008, {16}}, {3009, {16, 32}}, {3010, {16}}, {3011, {32}}};
  return icons;
}

int addIcon(const IconInfo& info) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Icon handles start at 1, which leaves 0 to mean no icon.
  int h = s.nextIcon++;
  s.icons[h] = info;
  return h;
}

}  // namespace

// Each successful load makes a new handle that counts in liveIconCount until destroyIcon, even for
// the same resource.
int loadIcon(uint32_t module, int resourceId, int width, int height) {
  if (module != kLibraryModule) return 0;
  auto it = libraryIcons().find(resourceId);
  if (it == libraryIcons().end()) return 0;
  IconInfo info;
  info.resourceId = resourceId;
  // A size of 0 or less takes the first listed one: 3003 loads as 16 by 16 by default. A positive
  // size is used as given, without a check against the list.
  info.width = width > 0 ? width : it->second.front();
  info.height = height > 0 ? height : it->second.front();
  return addIcon(info);
}

int loadSystemIcon(int id) {
  if (id < 32512 || id > 32517) return 0;
  IconInfo info;
  info.resourceId = id;
  info.width = info.height = 32;
  info.system = true;
  return addIcon(info);
}

bool iconInfo(int icon, IconInfo& out) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.icons.find(icon);
  if (it == s.icons.end()) return false;
  out = it->second;
  return true;
}

void destroyIcon(int icon) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.icons.erase(icon);
}

int liveIconCount() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<int>(s.icons.size());
}

// ---- modal runs -------------------------------------------------------------

DefaultDriver& defaultDriver() {
  static DefaultDriver* d = new DefaultDriver();
  return *d;
}

void setDriver(Driver* d) { gDriver.store(d); }

// A backend is also the driver, so this replaces one set with setDriver; a null backend brings
// back the default driver. A later setDriver changes the modal runs only.
void setBackend(Backend* b) {
  gBackend.store(b);
  gDriver.store(b);
}

Backend* backend() { return gBackend.load(); }

Driver& driver() {
  Driver* d = gDriver.load();
  return d != nullptr ? *d : defaultDriver();
}

// Records how the window looks and answers at once with its cancelResult, so a modal run never
// waits here.
int DefaultDriver::runModal(Handle window) {
  Window* w = find(window);
  if (w == nullptr) return IDCANCEL;
  // The latest runs only: a host without display may show many.
  if (shown.size() >= 64) shown.erase(shown.begin());
  shown.push_back(dump(window));
  endModal(window, w->cancelResult);
  return w->cancelResult;
}

int runModal(Handle window) {
  Window* w = find(window);
  if (w == nullptr) return -1;
  w->modal = true;
  // Only a repeated run clears the flag. An endModal called before the first run, for instance
  // while the window is being set up, therefore still counts.
  if (w->ranModal) w->ended = false;
  w->ranModal = true;
  int result = driver().runModal(window);
  // Looked up again because the window may have been destroyed during the run. If it still exists,
  // its recorded result wins over what the driver returned.
  if (Window* after = find(window)) {
    after->modal = false;
    result = after->result;
  }
  return result;
}

// Only records the end and the result; the window stays, and the running driver has to notice the
// flag.
void endModal(Handle window, int result) {
  if (Window* w = find(window)) {
    w->ended = true;
    w->result = result;
  }
}

// Pumps first so that the dump shows the window after its waiting messages, then runs one script
// and pumps again for what the script posted. A run that nobody ended counts as unanswered and is
// cancelled.
int ScriptedDriver::runModal(Handle window) {
  ++runs;
  pumpMessages();
  shown.push_back(dump(window));
  if (!scripts_.empty()) {
    Script script = std::move(scripts_.front());
    // Removed before it runs, so a modal run opened from inside the script takes the next script
    // and not this one.
    scripts_.pop_front();
    script(window);
    pumpMessages();
  }
  Window* w = find(window);
  if (w == nullptr) return IDCANCEL;
  if (!w->ended) {
    ++unanswered;
    endModal(window, w->cancelResult);
  }
  return w->result;
}

std::string dump(Handle window) {
  std::string out;
  dumpInto(window, 0, out);
  return out;
}

// ---- input ------------------------------------------------------------------

Handle findById(Handle root, int id) {
  Window* w = find(root);
  if (w == nullptr) return 0;
  for (Handle c : w->children) {
    Window* cw = find(c);
    if (cw != nullptr && cw->id == id) return c;
    if (Handle below = findById(c, id)) return below;
  }
  return 0;
}

Handle findByCaption(Handle root, const std::u16string& caption) {
  Window* w = find(root);
  if (w == nullptr) return 0;
  for (Handle c : w->children) {
    Window* cw = find(c);
    // The caption matches with or without its marks: "Save" finds a button labelled "&Save".
    if (cw != nullptr && (cw->text == caption || withoutMarks(cw->text) == caption)) return c;
    if (Handle below = findByCaption(c, caption)) return below;
  }
  return 0;
}

// The index counts matches from 0 across the whole tree; the root itself is not considered, and an
// index out of range gives 0.
Handle findByClass(Handle root, const std::string& className, int index) {
  std::vector<Handle> todo{root};
  std::vector<Handle> order;
  // Depth first, in creation order.
  std::function<void(Handle)> walk = [&](Handle h) {
    Window* w = find(h);
    if (w == nullptr) return;
    for (Handle c : w->children) {
      Window* cw = find(c);
      if (cw != nullptr && cw->className == className) order.push_back(c);
      walk(c);
    }
  };
  walk(root);
  return index >= 0 && index < static_cast<int>(order.size()) ? order[static_cast<size_t>(index)] : 0;
}

bool click(Handle control) {
  Window* w = find(control);
  // Group boxes share the BUTTON class and differ only in the low four style bits, which hold the
  // button type.
  if (!usable(w) || w->className != "BUTTON" || (w->style & 0xF) == BS_GROUPBOX) return false;
  // Leaves checked as it is; changing it is up to the parent's proc.
  notifyParent(w, BN_CLICKED);
  return true;
}

bool type(Handle edit, const std::u16string& text) {
  Window* w = find(edit);
  if (!usable(w) || w->className != "EDIT" || (w->style & ES_READONLY) != 0) return false;
  // What a password field held goes before the new text comes.
  if ((w->style & ES_PASSWORD) != 0) std::fill(w->text.begin(), w->text.end(), u'\0');
  w->text = text;
  notifyParent(w, EN_UPDATE);
  // Looked up again because the EN_UPDATE handler may have destroyed the edit.
  if ((w = find(edit)) != nullptr) notifyParent(w, EN_CHANGE);
  return true;
}

bool select(Handle control, int index) {
  Window* w = find(control);
  if (!usable(w)) return false;
  if (w->className == "COMBOBOX") {
    if (index < 0 || index >= static_cast<int>(w->entries.size())) return false;
    w->curSel = index;
    notifyParent(w, CBN_SELCHANGE);
    return true;
  }
  if (w->className == "LISTBOX") {
    if (index < 0 || index >= static_cast<int>(w->entries.size())) return false;
    if ((w->style & LBS_MULTIPLESEL) != 0) {
      // Toggles: erase returns 0 when the row was not selected, and only then is it inserted.
      // Selecting row 2 twice leaves it unselected.
      if (!w->selected.erase(index)) w->selected.insert(index);
    } else {
      w->curSel = index;
    }
    notifyParent(w, LBN_SELCHANGE);
    return true;
  }
  if (w->className == "SysListView32") {
    if (index < 0 || index >= static_cast<int>(w->rows.size())) return false;
    if ((w->style & LVS_SINGLESEL) != 0) w->selected.clear();
    w->selected.insert(index);
    // The code itself travels in lParam, not a pointer to a notification structure, so the
    // receiving proc must read it as a number.
    sendMessage(w->parent, WM_NOTIFY, static_cast<uintptr_t>(w->id), LVN_ITEMCHANGED);
    return true;
  }
  return false;
}

bool doubleClick(Handle control, int index) {
  Window* w = find(control);
  if (!usable(w)) return false;
  if (w->className == "LISTBOX") {
    // The selection and its notification come before the double click. In a multiple-selection
    // list this toggles the row.
    if (!select(control, index)) return false;
    notifyParent(w, LBN_DBLCLK);
    return true;
  }
  if (w->className == "SysListView32") {
    // The row under the pointer travels in wParam; -1 is empty space.
    sendMessage(control, WM_LBUTTONDBLCLK, static_cast<uintptr_t>(static_cast<intptr_t>(index)), 0);
    return true;
  }
  return false;
}

// Sends the notification only; the handle that focus returns does not change.
bool killFocus(Handle control) {
  Window* w = find(control);
  if (w == nullptr) return false;
  if (w->className == "EDIT") notifyParent(w, EN_KILLFOCUS);
  else if (w->className == "LISTBOX") notifyParent(w, LBN_KILLFOCUS);
  else return false;
  return true;
}

// Acts on the first default push button in depth-first order, or on IDOK when there is none. If
// that button is hidden or disabled nothing is sent, and no other button is tried.
bool pressEnter(Handle dialog) {
  if (!isWindow(dialog)) return false;
  int id = IDOK;
  std::function<Handle(Handle)> findDefault = [&](Handle h) -> Handle {
    Window* w = find(h);
    if (w == nullptr) return 0;
    for (Handle c : w->children) {
      Window* cw = find(c);
      if (cw != nullptr && cw->className == "BUTTON" && (cw->style & 0xF) == BS_DEFPUSHBUTTON) return c;
      if (Handle below = findDefault(c)) return below;
    }
    return 0;
  };
  if (Handle def = findDefault(dialog)) {
    Window* b = find(def);
    if (!usable(b)) return false;
    id = b->id;
  }
  // Sent to the dialog even when the button lies deeper, with 0 in place of the control's handle,
  // unlike click.
  sendMessage(dialog, WM_COMMAND, makeWParam(id, BN_CLICKED), 0);
  return true;
}

// Sends IDCANCEL whether or not the dialog has a button with that id.
bool pressEscape(Handle dialog) {
  if (!isWindow(dialog)) return false;
  sendMessage(dialog, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
  return true;
}

bool close(Handle dialog) {
  if (!isWindow(dialog)) return false;
  // The proc decides what follows; nothing is destroyed or ended here.
  sendMessage(dialog, WM_CLOSE, 0, 0);
  return true;
}

// ---- shell open -------------------------------------------------------------

bool SpawnShellOpener::spawn(const std::string& path, bool detached, pid_t& pid) {
  if (path.empty() || command_.empty()) return false;
  // A path is never taken for an option of the command.
  std::string argument = path[0] == '-' ? "./" + path : path;
  // The array points into command_ and argument, which both live past the spawn call. No shell is
  // involved, so a path with spaces stays one argument.
  std::vector<char*> argv{const_cast<char*>(command_.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  if (detached) {
    // Away from the caller's terminal and its signals: a viewer that stays
    // in the foreground never reads the caller's input.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // The error comes back as the return value, and pid is meaningful only when that is 0. The child
  // must then be waited for once, which endedWell does.
  int failed = posix_spawnp(&pid, command_.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0;
}

namespace {

bool endedWell(pid_t pid) {
  int status = 0;
  pid_t got;
  // A signal can interrupt the wait while the child still runs, so the wait is repeated.
  while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // Only a normal exit with status 0 counts; a child killed by a signal has failed.
  return got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Blocks until the command has exited.
bool SpawnShellOpener::open(const std::string& path) {
  pid_t pid = 0;
  return spawn(path, false, pid) && endedWell(pid);
}

// Returns as soon as the command runs. When it could not start, the result is false and ended is
// never called; otherwise ended runs later on the waiting thread.
bool SpawnShellOpener::start(const std::string& path, std::function<void(bool taken)> ended) {
  pid_t pid = 0;
  if (!spawn(path, true, pid)) return false;
  // Captures the pid and the callback by value but not this, so the opener may be gone before the
  // command ends, as the local one in shellOpenFor is.
  std::thread([pid, ended = std::move(ended)] {
    bool taken = endedWell(pid);
    if (ended) ended(taken);
  }).detach();
  return true;
}

void setShellOpener(ShellOpener* opener) { gOpener.store(opener); }

bool shellOpen(const std::string& path) {
  ShellOpener* o = gOpener.load();
  if (o != nullptr) return o->open(path);
  SpawnShellOpener spawning;
  return spawning.open(path);
}

namespace {

struct FailedOpenings {
  std::mutex lock;
  std::map<Handle, std::vector<std::string>> paths;
};
// Outlives every thread that waits for an opener.
FailedOpenings& failedOpenings() {
  static FailedOpenings* kept = new FailedOpenings;
  return *kept;
}

}  // namespace

// True means only that the opening was started. A later failure reaches the window as
// WM_SHELL_OPEN_FAILED, and its handler fetches the paths with takeFailedOpenings.
bool shellOpenFor(Handle window, const std::string& path) {
  auto ended = [window, path](bool taken) {
    if (taken) return;
    FailedOpenings& failed = failedOpenings();
    std::lock_guard<std::mutex> guard(failed.lock);
    // Stored before the message is posted and under the same lock, so the handler finds the path
    // when it asks.
    failed.paths[window].push_back(path);
    // A window that is gone is told nothing.
    if (!postMessage(window, WM_SHELL_OPEN_FAILED)) failed.paths.erase(window);
  };
  ShellOpener* o = gOpener.load();
  if (o != nullptr) return o->start(path, ended);
  SpawnShellOpener spawning;
  return spawning.start(path, ended);
}

// Hands over all paths at once. After two failures the first message may fetch both, so the
// handler of the second must accept an empty list.
std::vector<std::string> takeFailedOpenings(Handle window) {
  FailedOpenings& failed = failedOpenings();
  std::lock_guard<std::mutex> guard(failed.lock);
  std::vector<std::string> out;
  if (auto it = failed.paths.find(window); it != failed.paths.end()) {
    out.swap(it->second);
    failed.paths.erase(it);
  }
  return out;
}

}  // namespace ui
