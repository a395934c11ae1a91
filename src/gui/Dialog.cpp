/*
 * Runs modal dialogs whose contents are a column of items. DoModal drives it: it builds the item
 * tree, numbers the items, puts the dialog on the shared stack, creates the window, lets
 * OnInitDialog create, measure, centre and show everything, and then blocks in runModal. Input
 * comes back through windowProc, which ends the run by way of OnOK or OnCancel and endDialog. The
 * items have to be set before the run, since the tree is built from them at its start. Tree and
 * window last for one run, while the item references stay with the dialog.
 */
#include "gui/Dialog.h"

#include <algorithm>
#include <cstdlib>

#include "core/DirectoryQT05.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "gui/Controls.h"
#include "platform/FileSystem.h"

using namespace ui;

namespace {

// A size calculation runs once at a time per thread; one started from a
// message handled during it is skipped.
thread_local bool tCalculating = false;

constexpr uint32_t kDialogStyle = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;  // 0x00C80080

}  // namespace

Dialog::Dialog() { textUnit = getTextUnit(); }

Dialog::~Dialog() {
  bottom_.reset();
  middle_.reset();
  top_.reset();
  root_.reset();
  scrolling_.reset();
  // DoModal sets wnd_ to 0 after destroying the window, so a finished run is not destroyed a
  // second time here.
  if (wnd_ != 0) destroyWindow(wnd_);
  if (ownsIcon_ && icon_ != 0) destroyIcon(icon_);
}

void Dialog::setTitle(const UniString& title) {
  title_ = title;
  if (isWindow(wnd_)) ui::setText(wnd_, title.wstr());
}

void Dialog::setIcon(int icon) {
  // An owned icon is destroyed when another replaces it, but not when the same handle comes in
  // again, as that handle is about to be stored.
  if (ownsIcon_ && icon_ != 0 && icon_ != icon) destroyIcon(icon_);
  ownsIcon_ = false;
  icon_ = icon;
  if (icon != 0 && isWindow(wnd_)) {
    if (Window* w = find(wnd_)) w->icon = icon;
    setTitle(title_);
  }
}

void Dialog::setIconFromResource(int resourceId) {
  setIcon(loadIcon(kLibraryModule, resourceId, 16, 16));
  // Ownership is claimed after setIcon, because setIcon clears the flag; the other way round the
  // loaded icon would not be destroyed. A failed load gives 0 and nothing to own.
  ownsIcon_ = icon_ != 0;
}

void Dialog::setIconOfItem(const RefPtr<Icon>& item) {
  if (item) setIconFromResource(item->resourceId());
}

void Dialog::setMiddleItem(DlgItem* item) {
  if (middle_.get() != item) middle_ = item;
}

void Dialog::setBottomItem(DlgItem* item) {
  if (bottom_.get() != item) bottom_ = item;
}

void Dialog::setTopItem(DlgItem* item) {
  if (top_.get() != item) top_ = item;
}

void Dialog::setLayoutFlags(bool spreadH, bool spreadV, bool equalWidths, bool equalHeights) {
  flags_[0] = spreadH;
  flags_[1] = spreadV;
  flags_[2] = equalWidths;
  flags_[3] = equalHeights;
}

DlgItem* Dialog::findItem(int id) { return root_ ? root_->findById(id) : nullptr; }

void Dialog::buildRoot() {
  root_ = new ItemBox(false, false, false, false, false);
  scrolling_ = new MfcGuiWindow();
  scrolling_->addStyle(WS_CLIPCHILDREN);
  // The order of the add calls is the order in the column. Top and bottom are optional; the
  // scrolling window is added in any case, as OnInitDialog uses it without a check.
  if (top_) root_->add(top_.get());
  scrolling_->setItem(middle_.get());
  root_->add(scrolling_.get());
  if (bottom_) root_->add(bottom_.get());
}

bool Dialog::DoModal(ui::Handle parent) {
  TRACE_SCOPE("Dialog::DoModal");
  parent_ = parent;
  buildRoot();
  {
    ItemList items;
    root_->collectItems(items);
    // Ids start at 1000, clear of IDOK (1) and IDCANCEL (2), which windowProc takes as a request
    // to close. Each setId returns the next free id, so an item may use up more than one.
    int next = 1000;
    for (auto& item : items) next = item->setId(next);
  }
  DlgContextHandler* context = DlgContextHandler::getDefaultContext();
  context->addDlg(this);
  // With no parent given, the dialog below this one on the stack is taken, then the main window.
  // This works only after addDlg, since getParent skips the top entry.
  if (parent_ == 0) parent_ = context->getParent();
  if (parent_ == 0) parent_ = mainWindow();
  std::vector<uint16_t> words;
  buildDialogTemplate(words, kDialogStyle, title_);
  if (wnd_ != 0) destroyWindow(wnd_);
  wnd_ = createWindow("#32770", title_.wstr(), kDialogStyle, 0, Rect{0, 0, 100, 100}, 0, 0);
  // The dialog is already on the stack here, so the failure path has to take it off again, or
  // later dialogs would find it as their parent.
  if (!isWindow(wnd_)) {
    TRACE("!initModalIndirect");
    context->exitDlg(this);
    return false;
  }
  if (Window* w = find(wnd_)) w->owner = parent_;
  // The procedure captures this, so the window must not outlive the dialog.
  setProc(wnd_, [this](uint32_t msg, uintptr_t w, intptr_t l, bool& handled) {
    return windowProc(msg, w, l, handled);
  });
  // The framework disables the owner for the run and enables it afterwards.
  bool ownerDisabled = isWindow(parent_) && isWindowEnabled(parent_);
  if (ownerDisabled) enableWindow(parent_, false);
  // The control that opened this dialog has the focus again afterwards.
  const Handle opener = focus();
  OnInitDialog();
  result_ = runModal(wnd_);
  // An owner that was already disabled before the run stays as it was. Enabling comes before the
  // focus goes back, because the opener may be a control inside the owner.
  if (ownerDisabled) enableWindow(parent_, true);
  context->exitDlg(this);
  // The item windows go with the dialog window.
  root_.reset();
  scrolling_.reset();
  destroyWindow(wnd_);
  wnd_ = 0;
  // The opener may have been destroyed during the run, so its handle is checked again.
  if (opener != 0 && isWindow(opener)) setFocus(opener);
  TRACE("result=%d", result_);
  return result_ == IDOK;
}

bool Dialog::DoModalLeavingParent() {
  // This has to come before DoModal puts the dialog on the stack; afterwards the top-most entry
  // would be this dialog itself. If the window found was disabled, it is disabled again at the
  // end, even when something enabled it during the run.
  Handle watched = findParentWindow();
  bool wasDisabled = isWindow(watched) && !isWindowEnabled(watched);
  bool result = DoModal(0);
  if (wasDisabled) enableWindow(watched, false);
  return result;
}

void Dialog::endDialog(int result) {
  result_ = result;
  endModal(wnd_, result);
}

bool Dialog::OnInitDialog() {
  TRACE_SCOPE("Dialog::OnInitDialog");
  if (icon_ != 0)
    if (Window* w = find(wnd_)) w->icon = icon_;
  scrolling_->setLimitsActive(limitToWorkArea_);
  scrolling_->setScrollBarsAllowed(limitToWorkArea_);
  scrolling_->setNoBackground(!limitToWorkArea_);
  // The items need the dialog window as their parent, and the size calculation comes after they
  // have been created. Centring then uses the final window size.
  root_->create(*this);
  CalculateDialogSizes();
  // Centred on the work area.
  if (Window* w = find(wnd_)) {
    Rect area = workArea();
    int width = w->rect.width(), height = w->rect.height();
    // Half of the spare room goes on each side: in an area from 0 to 1920, a window 400 wide gets
    // left 760 and right 1160.
    w->rect.left = area.left + (area.width() - width) / 2;
    w->rect.top = area.top + (area.height() - height) / 2;
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
  }
  // The first focus is posted as the window is about to show: on a desktop
  // the window takes input once shown, and a key typed then belongs to the
  // control the focus went to first.
  if (focusItem != nullptr && isWindow(focusItem->windowHandle())) {
    TRACE("SetFocus auf %x", focusItem->windowHandle());
    // The 1 in lParam says that wParam is a window handle; windowProc ignores the message when
    // lParam is 0.
    postMessage(wnd_, WM_NEXTDLGCTL, focusItem->windowHandle(), 1);
  }
  showWindow(wnd_, true);
  invalidate(wnd_);
  setTitle(title_);
  return true;
}

void Dialog::CalculateDialogSizes() {
  TRACE_SCOPE("Dialog::CalculateDialogSizes");
  if (!root_ || tCalculating) return;
  // No return may come between this line and the clearing at the end, or later calculations on
  // this thread would be skipped.
  tCalculating = true;
  if (textUnit == 0.0) textUnit = 13.0;
  double unit = textUnit;
  // A trial size shows how much the frame takes: if 200 x 200 leaves a client area of 194 x 171,
  // the frame is 6 wide and 29 high.
  setWindowSize(wnd_, 200, 200);
  Rect client = clientRect(wnd_);
  int frameX = 200 - client.width();
  int frameY = 200 - client.height();
  TRACE("client (%d, %d)", client.width(), client.height());
  if (limitToWorkArea_) {
    Rect area = workArea();
    ItemSize room{(area.width() - frameX) / unit, (area.height() - frameY) / unit};
    // A maximum of 0 or less means no limit in that direction, and a maximum larger than the work
    // area has no effect.
    if (maximumSize_.width > 0 && maximumSize_.width < room.width) room.width = maximumSize_.width;
    if (maximumSize_.height > 0 && maximumSize_.height < room.height) room.height = maximumSize_.height;
    ItemSize topSize = top_ ? top_->getSize(false) : ItemSize{};
    ItemSize bottomSize = bottom_ ? bottom_->getSize(false) : ItemSize{};
    scrolling_->setMinSize(ItemSize{});
    // Top and bottom keep their full height and the middle gets the rest: with room for 60 units,
    // a top of 4 and a bottom of 3, it may be 53 high.
    scrolling_->setMaxSize(ItemSize{room.width, room.height - topSize.height - bottomSize.height});
    TRACE("area (%.1f, %.1f) top (%.1f, %.1f) bottom (%.1f, %.1f)", room.width, room.height, topSize.width,
          topSize.height, bottomSize.width, bottomSize.height);
    root_->setPosition(ItemPoint{});
  }
  root_->setFlags(flags_[0], flags_[1], flags_[2], flags_[3]);
  ItemSize size = root_->getSize(false);
  root_->setSize(size);
  root_->setPosition(ItemPoint{});
  size = root_->getSize(false);
  // Items are measured in text units and windows in pixels. With a unit of 13 and a frame of 6 x
  // 29, a root of 30 x 10 units gives a window of 396 x 159.
  setWindowSize(wnd_, static_cast<int>(size.width * unit + frameX), static_cast<int>(size.height * unit + frameY));
  root_->resize(unit, true);
  root_->resize(unit, true);
  tCalculating = false;
}

intptr_t Dialog::windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  TRACE_SCOPE("Dialog::WindowProc");
  handled = true;
  switch (msg) {
    case WM_COMMAND: {
      TRACE("D message (%.8X) wParam (%.8X) lParam (%.8X)", msg, static_cast<unsigned>(wParam),
            static_cast<unsigned>(lParam));
      int id = lowWord(wParam);
      if (DlgItem* item = findItem(id)) {
        TRACE("WM_COMMAND item=%#lx, id=%d, hi=%d", reinterpret_cast<unsigned long>(item), id, highWord(wParam));
        // The item handles its notification first, so its handler has run before OnOK or OnCancel
        // can end the dialog.
        item->handleWMCommand(highWord(wParam));
      }
      if (id == IDOK) OnOK();
      if (id == IDCANCEL) OnCancel();
      return 0;
    }
    case WM_CLOSE:
      OnCancel();
      return 0;
    case WM_NEXTDLGCTL:
      if (lParam != 0) setFocus(static_cast<Handle>(wParam));
      return 0;
    case WM_ACTIVATE:
      if (wParam != 0) invalidate(wnd_);
      return 0;
    default:
      handled = false;
      return 0;
  }
}

void Dialog::OnOK() {
  // okAllowed and cancelAllowed are the hooks for subclasses: returning false keeps the dialog
  // open. The base versions call onClose and agree.
  if (okAllowed()) endDialog(IDOK);
}

void Dialog::OnCancel() {
  if (cancelAllowed()) endDialog(IDCANCEL);
}

// ---- DlgContextHandler --------------------------------------------------------

DlgContextHandler* DlgContextHandler::getDefaultContext() {
  static DlgContextHandler* context = [] {
    auto* c = new DlgContextHandler();
    // This reference is held for the rest of the process, so callers can use the pointer without
    // counting.
    c->addRef();
    return c;
  }();
  return context;
}

void DlgContextHandler::addDlg(Dialog* dialog) {
  std::lock_guard<std::mutex> guard(lock_);
  stack_.push_back(dialog);
}

ui::Handle DlgContextHandler::getTopMost() {
  std::lock_guard<std::mutex> guard(lock_);
  return stack_.empty() ? 0 : stack_.back()->getWnd();
}

ui::Handle DlgContextHandler::getParent() {
  std::lock_guard<std::mutex> guard(lock_);
  // With [A, B] on the stack this is the window of A; with a single entry there is no parent.
  return stack_.size() < 2 ? 0 : stack_[stack_.size() - 2]->getWnd();
}

void DlgContextHandler::exitDlg(Dialog* dialog) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
    if (*it == dialog) {
      // A reverse iterator's base() points one element further on, hence the next: in [A, B, C],
      // the iterator at B has base() at C, and next(it).base() is B. The search starts at the top,
      // so a dialog entered twice loses its latest entry; one not found changes nothing.
      stack_.erase(std::next(it).base());
      return;
    }
}

int DlgContextHandler::depth() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(stack_.size());
}

// ---- helpers ----------------------------------------------------------------

UniString toCString(const char16_t* text) { return text == nullptr ? UniString() : UniString(text); }

UniString ansiToCString(const std::string& text) { return UniString(text); }

std::string cStringToAnsi(const UniString& text) { return text.toString(); }

std::string getTempWorkDirectory() {
  std::string path = platform::temporaryDirectory();
  // The path ends in a separator, so a file name can be appended directly: "/tmp" and a module
  // "abc" give "/tmp/abc/".
  path += "/" + ModuleInfo::instance()->getModuleName() + "/";
  DirectoryQT05::createDirectoryRecursive(UniString(path));
  return path;
}

std::string getTempWorkDirectory(UniString& wide) {
  std::string path = getTempWorkDirectory();
  wide = UniString(path);
  return path;
}
