// The window layer's records shown on GTK 3. The records stay what the
// dialogs read and write: every widget mirrors its record, and what the user
// does with a widget becomes the layer's input call for that record. All GTK
// work happens on the thread that started GTK.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DesktopUi.h"

namespace {

using ui::Handle;
using ui::Rect;
using ui::Window;

std::string utf8(const std::u16string& text) {
  gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), static_cast<glong>(text.size()),
                                     nullptr, nullptr, nullptr);
  if (converted == nullptr) return std::string();
  std::string out(converted);
  g_free(converted);
  return out;
}

std::u16string utf16(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  glong n = 0;
  gunichar2* converted = g_utf8_to_utf16(text, -1, nullptr, &n, nullptr);
  if (converted == nullptr) return out;
  out.assign(reinterpret_cast<const char16_t*>(converted), static_cast<size_t>(n));
  g_free(converted);
  return out;
}

// "&Save" names its access key as "_Save" does in GTK; "&&" is a plain "&".
std::string toMnemonic(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'&' && i + 1 < text.size()) {
      if (text[i + 1] == u'&') out += u'&';
      else out += u'_';
      ++i;
      if (text[i] != u'&') out += text[i];
    } else if (c == u'_') {
      out += u"__";
    } else {
      out += c;
    }
  }
  return utf8(out);
}

std::u16string fromMnemonic(const char* label) {
  std::u16string text = utf16(label), out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'_' && i + 1 < text.size()) {
      ++i;
      if (text[i] == u'_') out += u'_';
      else out += std::u16string(u"&") + text[i];
    } else if (c == u'&') {
      out += u"&&";
    } else {
      out += c;
    }
  }
  return out;
}

const char* iconName(const ui::IconInfo& info) {
  switch (info.resourceId) {
    case 32512: return "application-x-executable";
    case 32513: case 3001: return "dialog-error";
    case 32514: case 3002: return "dialog-question";
    case 32515: return "dialog-warning";
    case 32516: return "dialog-information";
    case 32517: return "computer";
    case 3004: return "emblem-default";
    case 3003: return "security-high";
    default: return "dialog-information";
  }
}

// The icons of the library's resources, drawn for this program: one SVG per
// resource number in the folder quorvant-icons beside this module. Theme
// icons may be missing or alike, so these never come from the theme.
std::string ownIconFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownIconFolder), &info) == 0 || info.dli_fname == nullptr) return std::string();
  std::string module(info.dli_fname);
  size_t slash = module.rfind('/');
  return slash == std::string::npos ? std::string() : module.substr(0, slash + 1) + "quorvant-icons/";
}

// The resource's own picture at the size, or null when the build carries none.
GdkPixbuf* ownIcon(int resourceId, int size) {
  static const std::string folder = ownIconFolder();
  static std::map<std::pair<int, int>, GdkPixbuf*> loaded;
  auto key = std::make_pair(resourceId, size);
  if (auto it = loaded.find(key); it != loaded.end()) return it->second;
  GdkPixbuf* picture = nullptr;
  if (!folder.empty()) {
    std::string path = folder + std::to_string(resourceId) + ".svg";
    picture = gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, nullptr);
  }
  loaded[key] = picture;
  return picture;
}

enum class Kind { TopLevel, Button, Check, Group, Label, Icon, Entry, Text, List, Combo, Report, Container };

struct Native {
  Handle handle = 0;
  Kind kind = Kind::Container;
  std::string className;
  GtkWidget* outer = nullptr;  // in the parent's fixed, or the top-level window
  GtkWidget* inner = nullptr;  // the widget that holds the state
  GtkWidget* fixed = nullptr;  // where the children go
  GtkWidget* picture = nullptr;
  GtkWidget* vbar = nullptr;
  GtkListStore* store = nullptr;
  int icon = 0;
  int iconResource = 0;
  // What was last set, so that only changes reach GTK.
  Rect rect{-1, -1, -1, -1};
  // A push button where it stands: its record's place, moved and widened
  // for its caption by the row fitting.
  Rect placed{-1, -1, -1, -1};
  int captionWidth = 0;
  // A window with children: the pixels its buttons' rows grew it by, and
  // what the fitting was last done for.
  int grow = 0, rowsGrow = 0;
  size_t fitKey = 0;
  // A list: the height of its rows and the pixels of its frame and header,
  // as GTK laid them out (0 until then).
  int rowHeight = 0, chrome = 0;
  bool snapping = false;  // given a new height that GTK has not laid out yet
  std::u16string text;
  bool textSet = false;
  int visible = -1, enabled = -1, checked = -1;
  std::vector<std::u16string> entries;
  bool entriesSet = false;
  int curSel = -2;
  std::set<int> selected;
  size_t rowsHash = 0;
  int pixelSerial = -1;
  int barRange = -1, barPos = -1, barPage = -1, barShown = -1;
};

class GtkBackend : public ui::Backend {
 public:
  explicit GtkBackend(const ui::HostCalls& calls) : calls_(calls), thread_(std::this_thread::get_id()) {}

  int runModal(Handle window) override {
    if (!onUiThread()) {
      // GTK runs on one thread: a dialog of another thread ends as cancel.
      Window* w = calls_.find(window);
      if (w == nullptr) return ui::IDCANCEL;
      calls_.endModal(window, w->cancelResult);
      return w->cancelResult;
    }
    calls_.pumpMessages();
    Window* w = calls_.find(window);
    if (w == nullptr) return ui::IDCANCEL;
    Native* top = ensureTopLevel(window);
    GtkWidget* ownerWidget = nullptr;
    if (auto it = natives_.find(w->owner); it != natives_.end() && it->second.kind == Kind::TopLevel) {
      ownerWidget = it->second.outer;
      gtk_window_set_transient_for(GTK_WINDOW(top->outer), GTK_WINDOW(ownerWidget));
    }
    gtk_window_set_modal(GTK_WINDOW(top->outer), TRUE);
    // The owner is greyed for the run only; its record's own state lives on
    // its client area, so the window itself gets back what it had.
    const bool ownerWasSensitive = ownerWidget != nullptr && gtk_widget_get_sensitive(ownerWidget);
    if (ownerWidget != nullptr) gtk_widget_set_sensitive(ownerWidget, FALSE);
    syncTree(window);
    // GTK focuses a first control as the window is shown: that is not the
    // user's choice, the records' focus replaces it before any input is
    // read. What the user does while the window comes up (typing, Tab, a
    // click) is the user's and reaches the records.
    ++quiet_;
    gtk_widget_show(top->outer);
    gtk_window_present(GTK_WINDOW(top->outer));
    --quiet_;
    applyFocus(top->outer);
    ++settling_;
    settle(top->outer);
    --settling_;
    shown.push_back(calls_.dump(window));
    shownNative.push_back(nativeDump(window));
    runsUp.fetch_add(1);
    guint tick = g_timeout_add(20, &GtkBackend::onTick, this);
    while ((w = calls_.find(window)) != nullptr && !w->ended) gtk_main_iteration_do(TRUE);
    g_source_remove(tick);
    int result = w != nullptr ? w->result : ui::IDCANCEL;
    if (w != nullptr) {
      syncTree(window);
      endedRecords = calls_.dump(window);
      endedNative = nativeDump(window);
    }
    forget(window);
    if (ownerWidget != nullptr && natives_.count(ownerOf(ownerWidget))) {
      gtk_widget_set_sensitive(ownerWidget, ownerWasSensitive);
      gtk_window_present(GTK_WINDOW(ownerWidget));
    }
    // The window leaves the screen now, not at the next dialog: the caller
    // may go on without running GTK for a long while.
    gdk_display_flush(gdk_display_get_default());
    return result;
  }

  void topLevelShown(Handle window, bool shown) override {
    if (!onUiThread()) return;
    if (shown) {
      Native* top = ensureTopLevel(window);
      syncTree(window);
      gtk_widget_show(top->outer);
      settle(top->outer);
    } else if (auto it = natives_.find(window); it != natives_.end()) {
      gtk_widget_hide(it->second.outer);
    }
  }

  void windowDestroyed(Handle window) override {
    if (!onUiThread()) return;
    forget(window);
  }

  void poll() override {
    if (!onUiThread() || busy_ > 0) return;
    ++busy_;
    std::vector<Handle> tops;
    for (auto& [h, n] : natives_)
      if (n.kind == Kind::TopLevel) tops.push_back(h);
    for (Handle h : tops) syncTree(h);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    --busy_;
  }

  std::string nativeDump(Handle window) override {
    requireUiThread();
    std::string out;
    dumpInto(window, 0, out);
    return out;
  }

 private:
  bool onUiThread() const { return std::this_thread::get_id() == thread_; }

  void requireUiThread() const {
    if (!onUiThread()) {
      std::fprintf(stderr, "window layer: GTK called from a thread that is not the dialogs' thread\n");
      std::abort();
    }
  }

  Handle ownerOf(GtkWidget* widget) const {
    for (auto& [h, n] : natives_)
      if (n.outer == widget) return h;
    return 0;
  }

  // Until the window is on the screen and GTK has laid it out; its lists
  // then show whole rows.
  void settle(GtkWidget* window) {
    gint64 deadline = g_get_monotonic_time() + 5 * G_TIME_SPAN_SECOND;
    while (!gtk_widget_get_mapped(window) && g_get_monotonic_time() < deadline) gtk_main_iteration_do(FALSE);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!snapLists(ownerOf(window))) return;
    // GTK lays the new heights out at its next frame.
    guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!listsLaidOut(ownerOf(window)) && g_get_monotonic_time() < deadline) gtk_main_iteration_do(TRUE);
    g_source_remove(wake);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  // Whether every list of the window that was given a new height has it.
  bool listsLaidOut(Handle h) {
    Window* w = calls_.find(h);
    auto it = natives_.find(h);
    if (w == nullptr || it == natives_.end()) return true;
    Native& n = it->second;
    if (n.snapping) {
      gint rw = 0, rh = 0;
      gtk_widget_get_size_request(n.outer, &rw, &rh);
      if (gtk_widget_get_mapped(n.outer) && gtk_widget_get_allocated_height(n.outer) != rh) return false;
      n.snapping = false;
    }
    if (n.fixed != nullptr)
      for (Handle c : w->children)
        if (!listsLaidOut(c)) return false;
    return true;
  }

  // The height of a list's rows once GTK has laid out its first one.
  static int laidOutRowHeight(Native& n) {
    GtkTreeIter iter;
    if (!gtk_widget_get_realized(n.inner) || !gtk_tree_model_get_iter_first(GTK_TREE_MODEL(n.store), &iter)) return 0;
    GtkTreePath* path = gtk_tree_path_new_first();
    GdkRectangle area{};
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(n.inner), path, nullptr, &area);
    gtk_tree_path_free(path);
    return area.height;
  }

  // A list's box cut down to the whole rows that fit its record's height.
  int snappedHeight(const Native& n, int height) const {
    if (n.rowHeight <= 0 || height - n.chrome < n.rowHeight) return height;
    return n.chrome + (height - n.chrome) / n.rowHeight * n.rowHeight;
  }

  // Learns the rows' and the frame's pixels of the window's laid-out lists
  // and gives each the height of its whole rows; true when one changed.
  bool snapLists(Handle h) {
    Window* w = calls_.find(h);
    auto it = natives_.find(h);
    if (w == nullptr || it == natives_.end()) return false;
    Native& n = it->second;
    bool changed = false;
    if ((n.kind == Kind::List || n.kind == Kind::Report) && gtk_widget_get_mapped(n.inner)) {
      GdkRectangle visible{};
      gtk_tree_view_get_visible_rect(GTK_TREE_VIEW(n.inner), &visible);
      GtkAllocation a;
      gtk_widget_get_allocation(n.outer, &a);
      if (int row = laidOutRowHeight(n); row > 0 && a.height >= visible.height) {
        n.rowHeight = row;
        n.chrome = a.height - visible.height;
        const int height = snappedHeight(n, std::max(w->rect.height(), 0));
        gint rw = 0, rh = 0;
        gtk_widget_get_size_request(n.outer, &rw, &rh);
        if (rh != height) {
          gtk_widget_set_size_request(n.outer, rw, height);
          n.snapping = changed = true;
        }
      }
    }
    if (n.fixed != nullptr)
      for (Handle c : std::vector<Handle>(w->children)) changed = snapLists(c) || changed;
    return changed;
  }

  // GTK's focus follows the record's: without a focused control of the
  // window there is none (GTK would take the first button, and Enter would
  // press it in place of the default one).
  void applyFocus(GtkWidget* window) {
    Handle f = calls_.focus();
    auto it = natives_.find(f);
    ++quiet_;
    if (it != natives_.end() && it->second.inner != nullptr && gtk_widget_get_can_focus(it->second.inner) &&
        gtk_widget_get_toplevel(it->second.inner) == window) {
      // Grabbed again, an entry would select what was typed already.
      if (gtk_window_get_focus(GTK_WINDOW(window)) != it->second.inner) gtk_widget_grab_focus(it->second.inner);
    } else
      gtk_window_set_focus(GTK_WINDOW(window), nullptr);
    focusShown_ = f;
    --quiet_;
  }

  static gboolean onTick(gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->busy_ == 0) {
      ++b->busy_;
      b->calls_.pumpMessages();
      std::vector<Handle> tops;
      for (auto& [h, n] : b->natives_)
        if (n.kind == Kind::TopLevel) tops.push_back(h);
      for (Handle h : tops) b->syncTree(h);
      // A focus the dialog gave back (to the control that opened a child).
      b->syncFocus();
      // Rows that came after the window: their lists show whole rows too.
      for (Handle h : tops) b->snapLists(h);
      b->syncFocus();
      --b->busy_;
    }
    return G_SOURCE_CONTINUE;
  }

  // ---- widgets ----------------------------------------------------------------

  Native* ensureTopLevel(Handle window) {
    requireUiThread();
    auto it = natives_.find(window);
    if (it != natives_.end()) return &it->second;
    Native& n = natives_[window];
    n.handle = window;
    n.kind = Kind::TopLevel;
    Window* w = calls_.find(window);
    n.className = w != nullptr ? w->className : "";
    n.outer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_resizable(GTK_WINDOW(n.outer), FALSE);
    n.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(n.outer), n.fixed);
    gtk_widget_show(n.fixed);
    tag(n.outer, window);
    g_signal_connect(n.outer, "key-press-event", G_CALLBACK(&GtkBackend::onKey), this);
    g_signal_connect(n.outer, "delete-event", G_CALLBACK(&GtkBackend::onDelete), this);
    return &n;
  }

  static void tag(GtkWidget* widget, Handle h) {
    g_object_set_data(G_OBJECT(widget), "qv-handle", GUINT_TO_POINTER(h));
  }
  static Handle tagOf(gpointer widget) {
    return static_cast<Handle>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "qv-handle")));
  }

  GtkWidget* scrolled(GtkWidget* child, bool frame) {
    GtkWidget* s = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), frame ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    // A list longer than its box shows its scrollbar, not only while the
    // pointer is over it: a row out of sight has a cue.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(s), FALSE);
    gtk_container_add(GTK_CONTAINER(s), child);
    gtk_widget_show(child);
    return s;
  }

  Native& createChild(Handle h, Window* w, GtkWidget* parentFixed) {
    Native& n = natives_[h];
    n.handle = h;
    n.className = w->className;
    const uint32_t type = w->style & 0xF;
    const bool edge = (w->exStyle & ui::WS_EX_CLIENTEDGE) != 0;
    if (w->className == "BUTTON" && type == ui::BS_GROUPBOX) {
      n.kind = Kind::Group;
      n.outer = gtk_frame_new(nullptr);
      n.inner = gtk_label_new(nullptr);
      gtk_frame_set_label_widget(GTK_FRAME(n.outer), n.inner);
      gtk_widget_show(n.inner);
    } else if (w->className == "BUTTON" && (type == ui::BS_CHECKBOX || type == 3 || type == 4 || type == 9)) {
      n.kind = Kind::Check;
      n.outer = n.inner = gtk_check_button_new_with_mnemonic("");
      g_signal_connect(n.inner, "toggled", G_CALLBACK(&GtkBackend::onClicked), this);
    } else if (w->className == "BUTTON") {
      n.kind = Kind::Button;
      n.outer = n.inner = gtk_button_new_with_mnemonic("");
      // The default push button shows that Enter presses it.
      if (type == ui::BS_DEFPUSHBUTTON) gtk_widget_set_can_default(n.inner, TRUE);
      g_signal_connect(n.inner, "clicked", G_CALLBACK(&GtkBackend::onClicked), this);
    } else if (w->className == "STATIC" && type == ui::SS_ICON) {
      n.kind = Kind::Icon;
      n.outer = n.inner = gtk_image_new();
    } else if (w->className == "STATIC") {
      n.kind = Kind::Label;
      n.outer = n.inner = gtk_label_new(nullptr);
      gtk_label_set_line_wrap(GTK_LABEL(n.inner), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(n.inner), PANGO_WRAP_WORD_CHAR);
      gtk_label_set_xalign(GTK_LABEL(n.inner), type == ui::SS_CENTER ? 0.5f : type == ui::SS_RIGHT ? 1.0f : 0.0f);
      gtk_label_set_yalign(GTK_LABEL(n.inner), 0.0f);
      gtk_label_set_justify(GTK_LABEL(n.inner), type == ui::SS_CENTER  ? GTK_JUSTIFY_CENTER
                                                : type == ui::SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                                       : GTK_JUSTIFY_LEFT);
    } else if (w->className == "EDIT" && (w->style & ui::ES_MULTILINE) != 0) {
      n.kind = Kind::Text;
      n.inner = gtk_text_view_new();
      // Lines wrap unless the field scrolls sideways: a path shown in one
      // line that scrolls stays one line.
      const bool sideways = (w->style & (ui::ES_AUTOHSCROLL | ui::WS_HSCROLL)) != 0;
      gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(n.inner), sideways ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
      n.outer = scrolled(n.inner, edge);
      g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(n.inner)), "changed",
                       G_CALLBACK(&GtkBackend::onBufferChanged), this);
      g_object_set_data(G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(n.inner))), "qv-handle",
                        GUINT_TO_POINTER(h));
      g_signal_connect(n.inner, "focus-out-event", G_CALLBACK(&GtkBackend::onFocusOut), this);
    } else if (w->className == "EDIT") {
      n.kind = Kind::Entry;
      n.outer = n.inner = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(n.inner), 1);
      gtk_entry_set_has_frame(GTK_ENTRY(n.inner), edge);
      if ((w->style & ui::ES_PASSWORD) != 0) {
        gtk_entry_set_visibility(GTK_ENTRY(n.inner), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(n.inner), GTK_INPUT_PURPOSE_PASSWORD);
      }
      g_signal_connect(n.inner, "changed", G_CALLBACK(&GtkBackend::onEntryChanged), this);
      g_signal_connect(n.inner, "focus-out-event", G_CALLBACK(&GtkBackend::onFocusOut), this);
    } else if (w->className == "COMBOBOX") {
      n.kind = Kind::Combo;
      n.outer = n.inner = gtk_combo_box_text_new();
      g_signal_connect(n.inner, "changed", G_CALLBACK(&GtkBackend::onComboChanged), this);
    } else if (w->className == "LISTBOX" || w->className == "SysListView32") {
      bool report = w->className == "SysListView32";
      n.kind = report ? Kind::Report : Kind::List;
      size_t columns = report ? std::max<size_t>(w->columns.size(), 1) : 1;
      std::vector<GType> types(columns, G_TYPE_STRING);
      n.store = gtk_list_store_newv(static_cast<gint>(columns), types.data());
      n.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(n.store));
      g_object_unref(n.store);
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(n.inner), report);
      for (size_t c = 0; c < columns; ++c) {
        GtkCellRenderer* cell = gtk_cell_renderer_text_new();
        std::string title = report && c < w->columns.size() ? utf8(w->columns[c].title) : "";
        GtkTreeViewColumn* col =
            gtk_tree_view_column_new_with_attributes(title.c_str(), cell, "text", static_cast<gint>(c), nullptr);
        // At least the width the record gives, wider where a cell needs it:
        // nothing is cut, the list scrolls.
        if (report && c < w->columns.size() && w->columns[c].width > 0) {
          gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
          gtk_tree_view_column_set_min_width(col, w->columns[c].width);
          gtk_tree_view_column_set_resizable(col, TRUE);
        }
        gtk_tree_view_append_column(GTK_TREE_VIEW(n.inner), col);
      }
      GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(n.inner));
      bool multiple = !report && (w->style & ui::LBS_MULTIPLESEL) != 0;
      gtk_tree_selection_set_mode(sel, multiple ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
      g_object_set_data(G_OBJECT(sel), "qv-handle", GUINT_TO_POINTER(h));
      g_signal_connect(sel, "changed", G_CALLBACK(&GtkBackend::onSelectionChanged), this);
      g_signal_connect(n.inner, "row-activated", G_CALLBACK(&GtkBackend::onRowActivated), this);
      n.outer = scrolled(n.inner, edge || report);
    } else {
      n.kind = Kind::Container;
      n.outer = n.fixed = gtk_fixed_new();
    }
    tag(n.outer, h);
    if (n.inner != nullptr) tag(n.inner, h);
    gtk_widget_set_can_focus(n.outer, n.inner != nullptr && n.outer == n.inner &&
                                          n.kind != Kind::Label && n.kind != Kind::Icon && n.kind != Kind::Group);
    if (n.inner != nullptr && n.kind != Kind::Label && n.kind != Kind::Icon && n.kind != Kind::Group)
      g_signal_connect(n.inner, "focus-in-event", G_CALLBACK(&GtkBackend::onFocusIn), this);
    gtk_fixed_put(GTK_FIXED(parentFixed), n.outer, w->rect.left, w->rect.top);
    if (n.kind == Kind::Button && gtk_widget_get_can_default(n.inner)) gtk_widget_grab_default(n.inner);
    return n;
  }

  void syncTree(Handle h) {
    requireUiThread();
    ++quiet_;
    syncWindow(h, nullptr);
    --quiet_;
  }

  // Returns the pixels the window grew by for the captions of its buttons.
  int syncWindow(Handle h, GtkWidget* parentFixed) {
    Window* w = calls_.find(h);
    if (w == nullptr) return 0;
    Native* n;
    auto it = natives_.find(h);
    if (it != natives_.end()) {
      n = &it->second;
    } else if (parentFixed == nullptr) {
      n = ensureTopLevel(h);
    } else {
      n = &createChild(h, w, parentFixed);
    }
    syncState(*n, *w, parentFixed);
    if (n->fixed == nullptr) return 0;
    // A child that grew makes room in its parent as well.
    int grow = 0;
    for (Handle c : std::vector<Handle>(w->children)) grow = std::max(grow, syncWindow(c, n->fixed));
    grow = std::max(grow, fitButtonRows(*n, *w));
    if (grow != n->grow) {
      n->grow = grow;
      applySize(*n, *w);
    }
    return grow;
  }

  // The size a window with children is given: its record's, and what its
  // buttons' rows grew it by.
  void applySize(Native& n, Window& w) {
    if (n.kind == Kind::TopLevel) {
      Rect client = calls_.clientRect(n.handle);
      gtk_widget_set_size_request(n.fixed, client.width() + n.grow, client.height());
    } else {
      gtk_widget_set_size_request(n.outer, std::max(w.rect.width(), 0) + n.grow, std::max(w.rect.height(), 0));
    }
  }

  // The width a push button needs for its whole caption, as GTK measures it.
  int captionWidth(Native& n) {
    gint rw = 0, rh = 0;
    gtk_widget_get_size_request(n.outer, &rw, &rh);
    gtk_widget_set_size_request(n.outer, -1, rh);
    gint needed = 0;
    gtk_widget_get_preferred_width(n.outer, &needed, nullptr);
    gtk_widget_set_size_request(n.outer, rw, rh);
    return needed;
  }

  void place(Native& n, GtkWidget* parentFixed, const Rect& r) {
    if (n.placed == r) return;
    gtk_fixed_move(GTK_FIXED(parentFixed), n.outer, r.left, r.top);
    gtk_widget_set_size_request(n.outer, std::max(r.width(), 0), std::max(r.height(), 0));
    n.placed = r;
  }

  // The push buttons among the window's children, row by row (buttons whose
  // records overlap in height), left to right: a button is at least as wide
  // as its caption needs, and where that brings it closer than kButtonGap to
  // the next button of its row (or closer than the records had them) the
  // row's following buttons move right. Returns the pixels the buttons went
  // past the rightmost edge of their records (the window keeps its margin).
  int fitButtonRows(Native& container, Window& w) {
    constexpr int kButtonGap = 6;
    struct Spot {
      Native* n;
      Rect record;
    };
    std::vector<Spot> buttons;
    size_t key = 1;
    int right = 0;
    for (Handle c : w.children) {
      auto it = natives_.find(c);
      Window* cw = calls_.find(c);
      if (it == natives_.end() || cw == nullptr || it->second.kind != Kind::Button || !cw->visible()) continue;
      right = std::max(right, cw->rect.right);
      buttons.push_back(Spot{&it->second, cw->rect});
      for (int v : {cw->rect.left, cw->rect.top, cw->rect.right, cw->rect.bottom})
        key = key * 31 + static_cast<size_t>(v);
      key = key * 31 + std::hash<std::u16string>()(cw->text);
    }
    if (key == container.fitKey) return container.rowsGrow;
    container.fitKey = key;
    std::sort(buttons.begin(), buttons.end(), [](const Spot& a, const Spot& b) {
      return a.record.left != b.record.left ? a.record.left < b.record.left : a.record.top < b.record.top;
    });
    std::vector<bool> done(buttons.size(), false);
    int grow = 0;
    for (size_t first = 0; first < buttons.size(); ++first) {
      if (done[first]) continue;
      // The row of the leftmost button not placed yet.
      const Rect& row = buttons[first].record;
      int shift = 0;
      const Spot* previous = nullptr;
      Rect previousPlaced;
      for (size_t i = first; i < buttons.size(); ++i) {
        const Rect& r = buttons[i].record;
        if (done[i] || r.top >= row.bottom || r.bottom <= row.top) continue;
        done[i] = true;
        Rect at{r.left + shift, r.top, r.right + shift, r.bottom};
        if (previous != nullptr) {
          const int gap = std::clamp(r.left - previous->record.right, 1, kButtonGap);
          if (at.left < previousPlaced.right + gap) {
            const int by = previousPlaced.right + gap - at.left;
            shift += by;
            at.left += by;
            at.right += by;
          }
        }
        Native& n = *buttons[i].n;
        n.captionWidth = captionWidth(n);
        if (at.width() < n.captionWidth) at.right = at.left + n.captionWidth;
        place(n, container.fixed, at);
        grow = std::max(grow, at.right - right);
        previous = &buttons[i];
        previousPlaced = at;
      }
    }
    container.rowsGrow = grow;
    return grow;
  }

  void syncState(Native& n, Window& w, GtkWidget* parentFixed) {
    // Geometry in the parent's client area; a top-level by its client size.
    if (!(n.rect == w.rect)) {
      if (n.kind == Kind::TopLevel) {
        Rect client = calls_.clientRect(n.handle);
        gtk_widget_set_size_request(n.fixed, client.width() + n.grow, client.height());
        gtk_window_move(GTK_WINDOW(n.outer), w.rect.left, w.rect.top);
      } else {
        gtk_fixed_move(GTK_FIXED(parentFixed), n.outer, w.rect.left, w.rect.top);
        // A combo box's rectangle holds its drop-down list; the box itself keeps its own height.
        int height = std::max(w.rect.height(), 0);
        if (n.kind == Kind::Combo) height = -1;
        if (n.kind == Kind::List || n.kind == Kind::Report) height = snappedHeight(n, height);
        gtk_widget_set_size_request(n.outer, std::max(w.rect.width(), 0) + n.grow, height);
        n.placed = w.rect;
      }
      n.rect = w.rect;
    }
    if (n.kind != Kind::TopLevel && n.visible != static_cast<int>(w.visible())) {
      gtk_widget_set_visible(n.outer, w.visible());
      n.visible = w.visible();
    }
    if (n.enabled != static_cast<int>(w.enabled())) {
      gtk_widget_set_sensitive(n.kind == Kind::TopLevel ? n.fixed : n.outer, w.enabled());
      n.enabled = w.enabled();
    }
    if (!n.textSet || n.text != w.text) {
      setWidgetText(n, w);
      n.text = w.text;
      n.textSet = true;
    }
    if (n.kind == Kind::Check && n.checked != static_cast<int>(w.checked)) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(n.inner), w.checked);
      n.checked = w.checked;
    }
    if (n.kind == Kind::Entry) gtk_editable_set_editable(GTK_EDITABLE(n.inner), (w.style & ui::ES_READONLY) == 0);
    if (n.kind == Kind::Text) gtk_text_view_set_editable(GTK_TEXT_VIEW(n.inner), (w.style & ui::ES_READONLY) == 0);
    if (n.kind == Kind::Combo) syncCombo(n, w);
    if (n.kind == Kind::List) syncList(n, w);
    if (n.kind == Kind::Report) syncReport(n, w);
    if (n.icon != w.icon) syncIcon(n, w);
    if (n.kind == Kind::Container && n.pixelSerial != w.pixelSerial) syncPicture(n, w);
    if (n.kind == Kind::Container) syncScrollBar(n, w);
  }

  void setWidgetText(Native& n, Window& w) {
    switch (n.kind) {
      case Kind::TopLevel: gtk_window_set_title(GTK_WINDOW(n.outer), utf8(w.text).c_str()); break;
      case Kind::Button:
      case Kind::Check: gtk_button_set_label(GTK_BUTTON(n.inner), toMnemonic(w.text).c_str()); break;
      case Kind::Group:
      case Kind::Label: gtk_label_set_text_with_mnemonic(GTK_LABEL(n.inner), toMnemonic(w.text).c_str()); break;
      case Kind::Entry: {
        std::u16string shown = utf16(gtk_entry_get_text(GTK_ENTRY(n.inner)));
        if (shown != w.text) gtk_entry_set_text(GTK_ENTRY(n.inner), utf8(w.text).c_str());
        break;
      }
      case Kind::Text: {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(n.inner));
        if (textOf(buffer) != w.text) {
          std::string text = utf8(w.text);
          gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<gint>(text.size()));
        }
        break;
      }
      default: break;
    }
  }

  static std::u16string textOf(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::u16string out = utf16(text);
    g_free(text);
    return out;
  }

  void syncCombo(Native& n, Window& w) {
    if (!n.entriesSet || n.entries != w.entries) {
      gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(n.inner));
      for (const auto& e : w.entries) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(n.inner), utf8(e).c_str());
      n.entries = w.entries;
      n.entriesSet = true;
      n.curSel = -2;
    }
    if (n.curSel != w.curSel) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(n.inner), w.curSel);
      n.curSel = w.curSel;
    }
  }

  void syncList(Native& n, Window& w) {
    if (!n.entriesSet || n.entries != w.entries) {
      gtk_list_store_clear(n.store);
      for (const auto& e : w.entries) gtk_list_store_insert_with_values(n.store, nullptr, -1, 0, utf8(e).c_str(), -1);
      n.entries = w.entries;
      n.entriesSet = true;
      n.curSel = -2;
      n.selected.clear();
    }
    bool multiple = (w.style & ui::LBS_MULTIPLESEL) != 0;
    if (multiple ? n.selected != w.selected : n.curSel != w.curSel) {
      selectRows(n, multiple ? w.selected : std::set<int>{w.curSel});
      n.curSel = w.curSel;
      n.selected = w.selected;
    }
  }

  void syncReport(Native& n, Window& w) {
    size_t hash = w.rows.size();
    for (const auto& row : w.rows)
      for (const auto& cell : row) hash = hash * 31 + std::hash<std::u16string>()(cell);
    if (hash != n.rowsHash || n.curSel == -2) {
      gtk_list_store_clear(n.store);
      gint columns = gtk_tree_model_get_n_columns(GTK_TREE_MODEL(n.store));
      for (const auto& row : w.rows) {
        GtkTreeIter it;
        gtk_list_store_append(n.store, &it);
        for (gint c = 0; c < columns && static_cast<size_t>(c) < row.size(); ++c)
          gtk_list_store_set(n.store, &it, c, utf8(row[static_cast<size_t>(c)]).c_str(), -1);
      }
      n.rowsHash = hash;
      n.curSel = -1;
      n.selected.clear();
    }
    if (n.selected != w.selected) {
      selectRows(n, w.selected);
      n.selected = w.selected;
    }
  }

  void selectRows(Native& n, const std::set<int>& rows) {
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(n.inner));
    gtk_tree_selection_unselect_all(sel);
    for (int r : rows) {
      if (r < 0) continue;
      GtkTreePath* path = gtk_tree_path_new_from_indices(r, -1);
      gtk_tree_selection_select_path(sel, path);
      gtk_tree_path_free(path);
    }
  }

  void syncIcon(Native& n, Window& w) {
    n.icon = w.icon;
    ui::IconInfo info;
    n.iconResource = (w.icon != 0 && calls_.iconInfo(w.icon, info)) ? info.resourceId : 0;
    if (n.kind == Kind::TopLevel) {
      if (GdkPixbuf* own = n.iconResource != 0 ? ownIcon(n.iconResource, 32) : nullptr)
        gtk_window_set_icon(GTK_WINDOW(n.outer), own);
      else if (n.iconResource != 0)
        gtk_window_set_icon_name(GTK_WINDOW(n.outer), iconName(info));
    } else if (n.kind == Kind::Icon) {
      if (n.iconResource != 0) {
        int size = info.width > 0 ? info.width : 32;
        if (GdkPixbuf* own = ownIcon(n.iconResource, size)) {
          gtk_image_set_from_pixbuf(GTK_IMAGE(n.inner), own);
        } else {
          gtk_image_set_from_icon_name(GTK_IMAGE(n.inner), iconName(info), GTK_ICON_SIZE_DIALOG);
          gtk_image_set_pixel_size(GTK_IMAGE(n.inner), size);
        }
      } else {
        gtk_image_clear(GTK_IMAGE(n.inner));
      }
    }
  }

  void syncPicture(Native& n, Window& w) {
    n.pixelSerial = w.pixelSerial;
    if (w.pixels.empty()) return;
    if (n.picture == nullptr) {
      n.picture = gtk_drawing_area_new();
      g_object_set_data(G_OBJECT(n.picture), "qv-handle", GUINT_TO_POINTER(n.handle));
      g_signal_connect(n.picture, "draw", G_CALLBACK(&GtkBackend::onDraw), this);
      gtk_fixed_put(GTK_FIXED(n.fixed), n.picture, 0, 0);
      gtk_widget_show(n.picture);
    }
    gtk_widget_set_size_request(n.picture, w.pixelWidth, w.pixelHeight);
    gtk_widget_queue_draw(n.picture);
  }

  void syncScrollBar(Native& n, Window& w) {
    int shown = w.vbar.shown ? 1 : 0;
    if (n.barShown == shown && n.barRange == w.vbar.range && n.barPos == w.vbar.pos && n.barPage == w.vbar.page &&
        (n.vbar == nullptr || n.rect == w.rect))
      return;
    if (shown && n.vbar == nullptr) {
      n.vbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
      g_object_set_data(G_OBJECT(n.vbar), "qv-handle", GUINT_TO_POINTER(n.handle));
      g_signal_connect(n.vbar, "value-changed", G_CALLBACK(&GtkBackend::onScrolled), this);
      gtk_fixed_put(GTK_FIXED(n.fixed), n.vbar, 0, 0);
    }
    if (n.vbar != nullptr) {
      gtk_widget_set_visible(n.vbar, shown);
      Rect client = calls_.clientRect(n.handle);
      gtk_fixed_move(GTK_FIXED(n.fixed), n.vbar, client.width(), 0);
      gtk_widget_set_size_request(n.vbar, ui::kScrollBarWidth, client.height());
      GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(n.vbar));
      gtk_adjustment_configure(a, w.vbar.pos, 0, w.vbar.range + 1, 1, w.vbar.page, w.vbar.page);
    }
    n.barShown = shown;
    n.barRange = w.vbar.range;
    n.barPos = w.vbar.pos;
    n.barPage = w.vbar.page;
  }

  void forget(Handle h) {
    auto it = natives_.find(h);
    if (it == natives_.end()) return;
    std::vector<Handle> below;
    collect(h, below);
    GtkWidget* outer = it->second.outer;
    for (Handle b : below) natives_.erase(b);
    ++quiet_;
    gtk_widget_destroy(outer);
    --quiet_;
  }

  void collect(Handle h, std::vector<Handle>& out) {
    out.push_back(h);
    if (Window* w = calls_.find(h))
      for (Handle c : w->children) collect(c, out);
  }

  // ---- the widgets read back ---------------------------------------------------

  void dumpInto(Handle h, int depth, std::string& out) {
    Window* w = calls_.find(h);
    auto it = natives_.find(h);
    if (w == nullptr || it == natives_.end()) return;
    Native& n = it->second;
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += n.className + " id=" + std::to_string(w->id);
    std::u16string text;
    bool password = false;
    switch (n.kind) {
      case Kind::TopLevel: text = utf16(gtk_window_get_title(GTK_WINDOW(n.outer))); break;
      case Kind::Button:
      case Kind::Check: text = fromMnemonic(gtk_button_get_label(GTK_BUTTON(n.inner))); break;
      case Kind::Group:
      case Kind::Label: text = fromMnemonic(gtk_label_get_label(GTK_LABEL(n.inner))); break;
      case Kind::Entry:
        password = !gtk_entry_get_visibility(GTK_ENTRY(n.inner));
        if (!password) text = utf16(gtk_entry_get_text(GTK_ENTRY(n.inner)));
        break;
      case Kind::Text: text = textOf(gtk_text_view_get_buffer(GTK_TEXT_VIEW(n.inner))); break;
      default: break;
    }
    if (password) out += " password";
    else if (!text.empty()) out += " \"" + utf8(text) + "\"";
    Rect r = geometry(n, w->parent);
    // A combo box reads as its record (the box with its drop-down list); the
    // box's own height follows.
    // A list reads as its record too: its box holds whole rows only.
    const int boxHeight = r.bottom - r.top;
    const bool list = n.kind == Kind::List || n.kind == Kind::Report;
    if (n.kind == Kind::Combo || list) r.bottom = r.top + w->rect.height();
    out += " (" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
    bool visible = n.kind == Kind::TopLevel ? gtk_widget_get_visible(n.outer) : gtk_widget_get_visible(n.outer);
    bool sensitive = gtk_widget_get_sensitive(n.kind == Kind::TopLevel ? n.fixed : n.outer);
    if (!visible) out += " hidden";
    if (!sensitive) out += " disabled";
    if (n.kind == Kind::Check && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(n.inner))) out += " checked";
    if (n.kind == Kind::Entry && !gtk_editable_get_editable(GTK_EDITABLE(n.inner))) out += " readonly";
    if (n.kind == Kind::Text && !gtk_text_view_get_editable(GTK_TEXT_VIEW(n.inner))) out += " readonly";
    std::vector<std::string> entries;
    int sel = -1;
    if (n.kind == Kind::Combo || n.kind == Kind::List) {
      GtkTreeModel* model = n.kind == Kind::Combo ? gtk_combo_box_get_model(GTK_COMBO_BOX(n.inner))
                                                  : GTK_TREE_MODEL(n.store);
      GtkTreeIter iter;
      for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar* value = nullptr;
        gtk_tree_model_get(model, &iter, 0, &value, -1);
        entries.push_back(value != nullptr ? value : "");
        g_free(value);
      }
      if (n.kind == Kind::Combo) {
        sel = gtk_combo_box_get_active(GTK_COMBO_BOX(n.inner));
      } else if ((w->style & ui::LBS_MULTIPLESEL) == 0) {
        sel = selectedRow(n);
      } else {
        sel = w->curSel;  // a multiple-choice list's caret row is not a GTK state
      }
    } else {
      sel = w->curSel;  // only lists and combo boxes have a GTK selection to show
    }
    if (!entries.empty()) {
      out += " entries=[";
      for (size_t i = 0; i < entries.size(); ++i) out += (i ? "|" : "") + entries[i];
      out += "]";
    }
    if (sel >= 0) out += " sel=" + std::to_string(sel);
    if (n.kind == Kind::Combo || list) out += " box-height=" + std::to_string(boxHeight);
    if (list) out += rowsShown(n);
    if (n.kind == Kind::Text) out += linesShown(n);
    if (n.kind == Kind::Report) out += " columns=[" + columnWidths(n) + "]";
    if (n.iconResource != 0) out += " icon=" + std::to_string(n.iconResource);
    if (n.kind == Kind::Button) out += " caption-width=" + std::to_string(n.captionWidth);
    // A label's text as laid out against its room: " text-height=needed/allocated".
    if (n.kind == Kind::Label && visible && gtk_widget_get_mapped(n.inner)) {
      int width = 0, height = 0;
      pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(n.inner)), &width, &height);
      out += " text-height=" + std::to_string(height) + "/" + std::to_string(gtk_widget_get_allocated_height(n.inner));
    }
    out += "\n";
    for (Handle c : std::vector<Handle>(w->children)) dumpInto(c, depth + 1, out);
  }

  // Each column's width as laid out and the width its widest cell needs:
  // "width/needed|...".
  std::string columnWidths(Native& n) {
    std::string out;
    GtkTreeModel* model = GTK_TREE_MODEL(n.store);
    for (guint c = 0; c < gtk_tree_view_get_n_columns(GTK_TREE_VIEW(n.inner)); ++c) {
      GtkTreeViewColumn* col = gtk_tree_view_get_column(GTK_TREE_VIEW(n.inner), static_cast<gint>(c));
      gint needed = 0;
      GtkTreeIter iter;
      for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        gtk_tree_view_column_cell_set_cell_data(col, model, &iter, FALSE, FALSE);
        gint width = 0;
        gtk_tree_view_column_cell_get_size(col, nullptr, nullptr, nullptr, &width, nullptr);
        needed = std::max(needed, width);
      }
      out += (c ? "|" : "") + std::to_string(gtk_tree_view_column_get_width(col)) + "/" + std::to_string(needed);
    }
    return out;
  }

  // The height of the list's rows and of the part of the list that shows
  // rows, as laid out, and whether its scrollbars show:
  // " row-height=R view-height=V vbar=shown|none hbar=shown|none".
  std::string rowsShown(Native& n) {
    GdkRectangle visible{};
    if (gtk_widget_get_mapped(n.inner)) gtk_tree_view_get_visible_rect(GTK_TREE_VIEW(n.inner), &visible);
    std::string out =
        " row-height=" + std::to_string(laidOutRowHeight(n)) + " view-height=" + std::to_string(visible.height);
    // Whether the scrollbars are on the screen.
    GtkScrolledWindow* box = GTK_SCROLLED_WINDOW(n.outer);
    for (auto [name, bar] : {std::pair{" vbar=", gtk_scrolled_window_get_vscrollbar(box)},
                             std::pair{" hbar=", gtk_scrolled_window_get_hscrollbar(box)}})
      out += std::string(name) + (bar != nullptr && gtk_widget_get_mapped(bar) ? "shown" : "none");
    return out;
  }

  // How a multi-line field shows its text: the lines it is laid out in and
  // where it scrolls sideways, " display-lines=N hscroll=value/upper/page".
  std::string linesShown(Native& n) {
    GtkTextView* view = GTK_TEXT_VIEW(n.inner);
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &at);
    int lines = 1;
    while (gtk_text_view_forward_display_line(view, &at)) ++lines;
    GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
    auto px = [&](double v) { return std::to_string(static_cast<int>(v)); };
    return " display-lines=" + std::to_string(lines) + " hscroll=" + px(gtk_adjustment_get_value(h)) + "/" +
           px(gtk_adjustment_get_upper(h)) + "/" + px(gtk_adjustment_get_page_size(h));
  }

  int selectedRow(Native& n) {
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(n.inner));
    GList* rows = gtk_tree_selection_get_selected_rows(sel, nullptr);
    int row = -1;
    if (rows != nullptr) row = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(rows->data))[0];
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return row;
  }

  // Where the widget stands: a shown one as GTK laid it out, a hidden one by
  // what it was given.
  Rect geometry(Native& n, Handle parent) {
    if (n.kind == Kind::TopLevel) {
      gint x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(n.outer), &x, &y);
      GtkAllocation a;
      gtk_widget_get_allocation(n.fixed, &a);
      Window* w = calls_.find(n.handle);
      int fw = 0, fh = 0;
      if (w != nullptr) {
        Rect client = calls_.clientRect(n.handle);
        fw = w->rect.width() - client.width();
        fh = w->rect.height() - client.height();
      }
      if (!gtk_widget_get_mapped(n.outer)) {
        gint rw = 0, rh = 0;
        gtk_widget_get_size_request(n.fixed, &rw, &rh);
        a.width = rw;
        a.height = rh;
      }
      return Rect{x, y, x + a.width + fw, y + a.height + fh};
    }
    auto p = natives_.find(parent);
    GtkWidget* parentFixed = p != natives_.end() ? p->second.fixed : nullptr;
    gint rw = 0, rh = 0;
    gtk_widget_get_size_request(n.outer, &rw, &rh);
    if (rh < 0) gtk_widget_get_preferred_height(n.outer, nullptr, &rh);
    // GTK turns a request of 0 into 1 pixel: an empty widget is read by what it was given.
    if (rw == 1 && n.rect.width() == 0) rw = 0;
    if (rh == 1 && n.rect.height() == 0) rh = 0;
    if (parentFixed != nullptr && gtk_widget_get_mapped(n.outer) && rw > 0 && rh > 0) {
      gint x = 0, y = 0;
      GtkAllocation a;
      gtk_widget_get_allocation(n.outer, &a);
      if (gtk_widget_translate_coordinates(n.outer, parentFixed, 0, 0, &x, &y))
        return Rect{x, y, x + a.width, y + a.height};
    }
    gint x = 0, y = 0;
    if (parentFixed != nullptr) gtk_container_child_get(GTK_CONTAINER(parentFixed), n.outer, "x", &x, "y", &y, nullptr);
    return Rect{x, y, x + rw, y + rh};
  }

  // ---- what the user does --------------------------------------------------------

  // After an input call the records may have changed everywhere.
  void after() {
    std::vector<Handle> tops;
    for (auto& [h, n] : natives_)
      if (n.kind == Kind::TopLevel) tops.push_back(h);
    for (Handle h : tops) syncTree(h);
    syncFocus();
  }

  // A focus the records moved (a dialog's own WM_NEXTDLGCTL) reaches GTK.
  void syncFocus() {
    Handle f = calls_.focus();
    if (f == focusShown_) return;
    focusShown_ = f;
    auto it = natives_.find(f);
    if (it == natives_.end() || it->second.inner == nullptr || !gtk_widget_get_can_focus(it->second.inner)) return;
    // Grabbed again, an entry would select what was typed already.
    GtkWidget* top = gtk_widget_get_toplevel(it->second.inner);
    if (GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) == it->second.inner) return;
    ++quiet_;
    gtk_widget_grab_focus(it->second.inner);
    --quiet_;
  }

  // What the dialogs posted goes before the user's input, in the order the
  // window system keeps (a dialog's first focus is posted as it comes up,
  // and keys typed at once belong to that control).
  void before() {
    if (busy_ > 0) return;
    ++busy_;
    calls_.pumpMessages();
    --busy_;
    after();
  }

  bool quietNow() const { return quiet_ > 0; }
  // A scroll position GTK clamps by itself while a window comes up.
  bool gtkMovesNow() const { return quiet_ > 0 || settling_ > 0; }

  static void onClicked(GtkWidget* widget, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return;
    b->before();
    Handle h = tagOf(widget);
    ++b->busy_;
    b->calls_.click(h);
    --b->busy_;
    b->after();
  }

  static void onEntryChanged(GtkEditable* editable, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return;
    Handle h = tagOf(editable);
    std::u16string text = utf16(gtk_entry_get_text(GTK_ENTRY(editable)));
    auto it = b->natives_.find(h);
    if (it != b->natives_.end()) it->second.text = text;
    ++b->busy_;
    b->calls_.type(h, text);
    --b->busy_;
    std::fill(text.begin(), text.end(), u'\0');
    b->after();
  }

  static void onBufferChanged(GtkTextBuffer* buffer, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return;
    Handle h = tagOf(buffer);
    std::u16string text = textOf(buffer);
    auto it = b->natives_.find(h);
    if (it != b->natives_.end()) it->second.text = text;
    ++b->busy_;
    b->calls_.type(h, text);
    --b->busy_;
    b->after();
  }

  static void onComboChanged(GtkComboBox* combo, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return;
    Handle h = tagOf(combo);
    int index = gtk_combo_box_get_active(combo);
    if (index < 0) return;
    ++b->busy_;
    b->calls_.select(h, index);
    --b->busy_;
    b->after();
  }

  static void onSelectionChanged(GtkTreeSelection* sel, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return;
    Handle h = tagOf(sel);
    Window* w = b->calls_.find(h);
    auto it = b->natives_.find(h);
    if (w == nullptr || it == b->natives_.end()) return;
    GtkTreeModel* model = GTK_TREE_MODEL(it->second.store);
    std::set<int> now;
    GtkTreeIter iter;
    int i = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter), ++i)
      if (gtk_tree_selection_iter_is_selected(sel, &iter)) now.insert(i);
    ++b->busy_;
    if (it->second.kind == Kind::List && (w->style & ui::LBS_MULTIPLESEL) != 0) {
      // The layer toggles a row per selection: every row that changed.
      std::set<int> before = w->selected;
      for (int r = 0; r < i; ++r)
        if (before.count(r) != now.count(r)) b->calls_.select(h, r);
    } else if (!now.empty() && (it->second.kind == Kind::Report ? w->selected != now : w->curSel != *now.begin())) {
      b->calls_.select(h, *now.begin());
    }
    --b->busy_;
    b->after();
  }

  static void onRowActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return;
    ++b->busy_;
    b->calls_.doubleClick(tagOf(view), gtk_tree_path_get_indices(path)[0]);
    --b->busy_;
    b->after();
  }

  static gboolean onFocusIn(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (!b->quietNow()) b->calls_.setFocus(tagOf(widget));
    return FALSE;
  }

  static gboolean onFocusOut(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->quietNow()) return FALSE;
    ++b->busy_;
    b->calls_.killFocus(tagOf(widget));
    --b->busy_;
    b->after();
    return FALSE;
  }

  static void onScrolled(GtkRange* range, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->gtkMovesNow()) return;
    Handle h = tagOf(range);
    int pos = static_cast<int>(gtk_range_get_value(range));
    ++b->busy_;
    b->calls_.sendMessage(h, ui::WM_VSCROLL, ui::makeWParam(ui::SB_THUMBPOSITION, pos), 0);
    --b->busy_;
    b->after();
  }

  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    Window* w = b->calls_.find(tagOf(widget));
    if (w == nullptr || w->pixels.empty()) return FALSE;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w->pixelWidth);
    std::vector<unsigned char> data(static_cast<size_t>(stride) * static_cast<size_t>(w->pixelHeight));
    for (int y = 0; y < w->pixelHeight; ++y)
      for (int x = 0; x < w->pixelWidth; ++x) {
        uint32_t p = w->pixels[static_cast<size_t>(y) * static_cast<size_t>(w->pixelWidth) + static_cast<size_t>(x)];
        auto* px = reinterpret_cast<uint32_t*>(data.data() + static_cast<size_t>(y) * static_cast<size_t>(stride)) + x;
        *px = p & 0xFFFFFFu;
      }
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_RGB24, w->pixelWidth, w->pixelHeight, stride);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(s);
    return TRUE;
  }

  // Esc and Enter as the dialogs' messages say: Esc cancels, Enter is the
  // default button, or the focused push button itself.
  static gboolean onKey(GtkWidget* window, GdkEventKey* event, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    b->before();
    Handle dialog = tagOf(window);
    if (event->keyval == GDK_KEY_Escape) {
      ++b->busy_;
      b->calls_.pressEscape(dialog);
      --b->busy_;
      b->after();
      return TRUE;
    }
    if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab || event->keyval == GDK_KEY_KP_Tab) {
      // Tab walks the dialog's controls in the order of its layout, as the
      // records give it: GTK's own chain stops in nested containers and in
      // the parts of a combo box.
      const bool back = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK) != 0;
      Handle from = b->calls_.focus();
      for (GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(window)); f != nullptr && f != window;
           f = gtk_widget_get_parent(f))
        if (Handle h = tagOf(f); h != 0) {
          from = h;
          break;
        }
      if (Handle next = b->calls_.nextTabStop(dialog, from, back); next != 0) {
        ++b->busy_;
        b->calls_.setFocus(next);
        --b->busy_;
        b->after();
      }
      return TRUE;
    }
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
      GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window));
      if (focused != nullptr && GTK_IS_TEXT_VIEW(focused)) {
        Window* w = b->calls_.find(tagOf(focused));
        if (w != nullptr && (w->style & ui::ES_WANTRETURN) != 0) return FALSE;
      }
      // The records' focus decides, as GTK's may lag behind a focus the
      // dialog set itself: a focused push button of this dialog is pressed,
      // anything else presses the default button.
      Handle f = b->calls_.focus();
      // Once the posted messages are in (busy_ 0), GTK's focus is the later
      // one: a Tab before the window held the keyboard focus moved it
      // without telling the records.
      if (b->busy_ == 0 && focused != nullptr && tagOf(focused) != 0) f = tagOf(focused);
      auto it = b->natives_.find(f);
      bool pushButton = it != b->natives_.end() && it->second.kind == Kind::Button &&
                        gtk_widget_get_toplevel(it->second.inner) == window;
      ++b->busy_;
      if (pushButton)
        b->calls_.click(f);
      else
        b->calls_.pressEnter(dialog);
      --b->busy_;
      b->after();
      return TRUE;
    }
    return FALSE;
  }

  static gboolean onDelete(GtkWidget* window, GdkEvent*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    ++b->busy_;
    b->calls_.close(tagOf(window));
    --b->busy_;
    b->after();
    return TRUE;  // the record decides whether the window goes
  }

  ui::HostCalls calls_;
  std::thread::id thread_;
  std::map<Handle, Native> natives_;
  int quiet_ = 0;  // our own changes to widgets: their signals are not the user's
  int settling_ = 0;  // a window coming up
  Handle focusShown_ = 0;  // the records' focus GTK was last given
  int busy_ = 0;   // inside an input call: no polling from within
};

// Widgets keep the layout's text-unit geometry: a fixed-advance font of the
// layer's metrics and no theme minimum sizes or paddings.
const char* kStyle =
    "* { font-family: \"DejaVu Sans Mono\", monospace; font-size: 10px; }\n"
    "button, entry, combobox, combobox button, checkbutton, check, label, frame, treeview, scrolledwindow,"
    " scrollbar, scrollbar slider, progressbar { min-height: 0; min-width: 0; }\n"
    "button, combobox button { padding: 0 2px; }\n"
    "entry { padding: 0 2px; }\n"
    "checkbutton { padding: 0; }\n";

}  // namespace

extern "C" __attribute__((visibility("default"))) ui::Backend* QuorvantUiGtkBackend(const ui::HostCalls* calls) {
  static GtkBackend* backend = nullptr;
  if (backend != nullptr) return backend;
  if (calls == nullptr || calls->version != ui::kHostCallsVersion) return nullptr;
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  backend = new GtkBackend(*calls);
  return backend;
}
