/*
 * Gives each kind of control a class over one shared base, Control, which owns the window handle
 * and does the creating, moving and destroying. A derived class adds its style word, its own
 * create and the state it keeps until then. Public flags such as sort, password or tabStop are
 * read when the style is built, so they have to be set before create. Handlers are optional
 * references that handleWMCommand calls with the control itself.
 */
#pragma once
// The leaf controls of the item trees: each keeps what it is given while it
// has no window and applies it when created; afterwards it acts on the window.
#include <vector>

#include "core/SecureString.h"
#include "gui/DlgItem.h"

// A leaf that owns one window.
class Control : public DlgItem {
 public:
  ~Control() override;
  ui::Handle windowHandle() const override { return wnd_; }
  bool hasWindow() const { return ui::isWindow(wnd_); }
  void resize(double scale, bool repaint) override;
  void repaintItem() override;

 protected:
  // Steps 1 to 3 of the create protocol; false when the window exists.
  bool createWindow(ItemParent& parent, const char* className, const UniString& text, uint32_t exStyle,
                    uint32_t style, const WindowRect* rect = nullptr);
  // Leaves visible_ untouched, so create can show the window first and then apply the kept flag
  // through setVisible.
  void showOwn(bool show);
  void setFont(const ui::Font& font);
  // The text unit the window was created with; Icon uses it to work out its rectangle again when
  // the icon changes.
  double unit_ = 13.0;
  // 0 until createWindow fills it; the destructor destroys the window it names.
  ui::Handle wnd_ = 0;
};

class Button : public Control {
 public:
  // A command id other than 0 is kept and takes no number of the dialog's.
  Button(const UniString& caption, const ItemSize& size, int commandId = 0);
  int setId(int next) override;
  bool create(ItemParent& parent) override;
  uint32_t getStyle() override;
  void handleWMCommand(int code) override;
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  virtual bool isEnabled() { return enabled_; }
  // Stores the flag for getStyle; a window that already exists does not change.
  virtual void setDefault(bool on) { default_ = on; }
  void setText(const UniString& text);

  RefPtr<ClickHandler> clickHandler;

 protected:
  bool default_ = false;
  // Set when the constructor got a command id; setId then leaves id_ alone.
  bool fixedId_ = false;
};

class CheckBox : public Button {
 public:
  CheckBox(const UniString& caption, const ItemSize& size, int commandId = 0) : Button(caption, size, commandId) {}
  bool create(ItemParent& parent) override;
  uint32_t getStyle() override;
  void handleWMCommand(int code) override;
  void setCheck(bool checked) override;
  void setChecked(bool checked);
  bool isChecked();

  bool textLeft = false;

 private:
  // The state that handleWMCommand toggles from; create copies it into the window.
  bool checked_ = false;
};

class GroupBox : public Control {
 public:
  GroupBox(const UniString& title, DlgItem* child, const ItemSize& size);
  ~GroupBox() override;
  DlgItem* findById(int id) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  ItemSize getSize(bool horizontal) override;
  void setPosition(const ItemPoint& point) override;
  void collectItems(ItemList& items) override;
  // Visibility changes do not reach this frame or its child: getStyle includes WS_VISIBLE, and the
  // setVisible call in create ends here.
  void setVisible(bool) override {}
  uint32_t getStyle() override;

  // Margins between frame and child, in the same units as the item sizes and not in pixels.
  double left = 1.0, top = 1.0, right = 1.0, bottom = 1.0;
  // Has no default here because the constructor derives it from whether the title is empty.
  double titleBand;

 private:
  void placeChild();
  // May be null; the group then reports a size of 10 by 10 and the calls meant for the child are
  // skipped.
  RefPtr<DlgItem> child_;
};

class GroupBoxLumora : public Control {
 public:
  GroupBoxLumora(const UniString& title, DlgItem* child, const ItemSize& size);
  DlgItem* findById(int id) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  void setSize(const ItemSize& size) override;
  ItemSize getSize(bool horizontal) override;
  void setPosition(const ItemPoint& point) override;
  void collectItems(ItemList& items) override;
  void setVisible(bool visible) override;
  uint32_t getStyle() override;
  void setItem(DlgItem* child);
  // The frame without the inner space: 0.4 by 1.2 with the default values.
  ItemSize getFrameSize() const { return ItemSize{frameLeft + frameRight, frameTop + frameBottom}; }

  UniString title;
  // The frame is larger at the top, where the title stands. The space values below add to it on
  // the inside and start at zero.
  double frameLeft = 0.2, frameTop = 1.0, frameRight = 0.2, frameBottom = 0.2;
  double spaceLeft = 0.0, spaceTop = 0.0, spaceRight = 0.0, spaceBottom = 0.0;

 private:
  void placeChild();
  RefPtr<DlgItem> child_;
};

class ComboBox : public Control {
 public:
  explicit ComboBox(const ItemSize& size);
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  uint32_t getStyle() override;
  void handleWMCommand(int code) override;
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  virtual bool isEnabled() { return enabled_; }
  void addString(const UniString& text);
  int getCurSel();
  void setCurSel(int index);
  // Holds the strings added before the window existed; later ones go straight to the window and do
  // not show up here.
  const std::vector<UniString>& keptEntries() const { return entries_; }

  // Height of the opened list in pixels, added to the window's rectangle by create and resize.
  int dropDownHeight = 120;
  bool sort = false;
  bool tabStop = true;
  RefPtr<ClickHandler> selChangeHandler;
  RefPtr<ClickHandler> dropDownHandler;

 private:
  std::vector<UniString> entries_;
  int curSel_ = 0;
};

class Label : public Control {
 public:
  Label(const UniString& text, const ItemSize& size);
  bool create(ItemParent& parent) override;
  uint32_t getStyle() override;
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  void setText(const UniString& text);

  int alignment = 0;  // 0 left, 1 right, 2 centre
};

class FormattedLabel : public Label {
 public:
  FormattedLabel(const UniString& text, double wrapWidth, bool extraSpaceBelow, bool fullWidth);
  void setFormattedText(const UniString& text);

  double wrapWidth;
  bool fullWidth;
  // Added around the wrapped text by setFormattedText; a change shows in the size after its next
  // call.
  double insetLeft = 0.0, insetTop = 0.0, insetRight = 0.0, insetBottom = 0.0;
};

class Icon : public Control {
 public:
  // Loads the library's icon resource at that size (0: its own size).
  Icon(int resourceId, int pixelSize);
  ~Icon() override;
  // An icon keeps its resource id as its id and hands the offered number back unused.
  int setId(int next) override { return next; }
  bool create(ItemParent& parent) override;
  ItemSize getSize(bool horizontal) override;
  void setVisible(bool visible) override;
  void setIcon(int icon);
  int resourceId() const { return resourceId_; }
  int icon() const { return icon_; }

 private:
  void loadResource();
  // 0 means not known yet; setIcon then takes the size from the icon itself.
  int width_;
  int height_;
  int resourceId_;
  int icon_ = 0;
  // True just for an icon that loadResource loaded; one given to setIcon remains the caller's to
  // destroy.
  bool owned_ = false;
};

class ListBox : public Control {
 public:
  explicit ListBox(const ItemSize& size);
  bool create(ItemParent& parent) override;
  uint32_t getStyle() override;
  void handleWMCommand(int code) override;
  void setVisible(bool visible) override;
  void addString(const UniString& text);
  void resetContent();
  int getCurSel();
  void setCurSel(int index, bool select = true);
  // Width in pixels of the widest entry measured so far, with a small border allowance; 0 until
  // the window exists and an entry has been measured.
  double horizontalExtent() const { return extent_; }

  bool tabStop = true;
  bool multipleSelection = false;
  RefPtr<ClickHandler> selChangeHandler;
  RefPtr<ClickHandler> focusLostHandler;
  RefPtr<ClickHandler> doubleClickHandler;

 private:
  void updateExtent(const UniString& text);
  std::vector<UniString> entries_;
  // Selection kept for create, where -1 means none was asked for; with a window, getCurSel reads
  // the window instead.
  int curSel_ = -1;
  std::vector<int> selected_;
  double extent_ = 0.0;
};

class Edit : public Control {
 public:
  Edit(const UniString& text, const ItemSize& size);
  ~Edit() override;
  bool create(ItemParent& parent) override;
  uint32_t getStyle() override;
  void handleWMCommand(int code) override;
  void setVisible(bool visible) override;
  // For a text field, not enabled means read-only: the window itself stays enabled.
  void setEnabled(bool enabled) override { setReadOnly(!enabled); }
  virtual bool isEnabled() { return enabled_; }
  void setText(const UniString& text);
  UniString getText();
  // Straight from the field into the secret, with no copy in between.
  void getText(SecureString& out);
  void setReadOnly(bool readOnly);
  void setDisplayOnly(bool on);
  void SelText(const UniString& text, int start);

  bool password = false;
  bool multiLine = true;
  bool vScroll = true;
  bool hScroll = false;
  bool clientEdge = true;
  bool autoHScroll = false;
  RefPtr<ClickHandler> changeHandler;
  RefPtr<ClickHandler> focusLostHandler;

 private:
  // Set through setDisplayOnly; it changes the style and makes create take the stock font in place
  // of the fixed one.
  bool displayOnly_ = false;
  // A selection waiting for create, as start and one past the end; -1 in both means none.
  int selStart_ = -1;
  int selEnd_ = -1;
};
