#pragma once
// The base of every dialog item, the text unit and text measuring, the
// click-handler interface and the small window utilities of the dialogs.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "core/Singleton.h"
#include "core/UniString.h"
#include "platform/UiToolkit.h"

struct ItemSize {
  double width = 0.0;
  double height = 0.0;
};

struct ItemPoint {
  double x = 0.0;
  double y = 0.0;
};

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

// A window that creates items: the parent of their windows and its text unit.
class ItemParent {
 public:
  virtual ~ItemParent() = default;
  virtual ui::Handle getWnd() = 0;
  double textUnit = 0.0;
};

class DlgItem;

class ClickHandler : public RefCounted {
 public:
  virtual int handle(DlgItem* item) = 0;
};

using ItemList = std::vector<RefPtr<DlgItem>>;

class DlgItem : public RefCounted {
 public:
  DlgItem() = default;
  ~DlgItem() override = default;

  virtual int setId(int next);
  virtual DlgItem* findById(int id);
  virtual bool create(ItemParent& parent) = 0;
  virtual void resize(double scale, bool repaint) = 0;
  virtual void repaintItem() = 0;
  virtual void setSize(const ItemSize& size);
  virtual ItemSize getSize(bool horizontal);
  virtual void setPosition(const ItemPoint& point);
  virtual ItemPoint getPosition();
  virtual void collectItems(ItemList& items);
  virtual void handleWMCommand(int notificationCode);
  virtual void setCheck(bool checked);
  virtual void setVisible(bool visible);
  virtual void setEnabled(bool enabled);
  virtual bool checkItems();
  virtual uint32_t getExStyle();
  virtual uint32_t addExStyle(uint32_t bits);
  virtual void setExStyle(uint32_t bits);
  virtual uint32_t getStyle();
  virtual uint32_t addStyle(uint32_t bits);
  virtual void setStyle(uint32_t bits);
  // The item's own window, 0 for items without one.
  virtual ui::Handle windowHandle() const { return 0; }

  WindowRect computeRect(double scale) const;
  int getId() const noexcept { return id_; }
  const UniString& getCaption() const noexcept { return caption_; }
  bool isCreated() const noexcept { return created_; }
  bool isVisible() const noexcept { return visible_; }
  bool getEnabled() const noexcept { return enabled_; }

 protected:
  ItemSize size_;
  bool visible_ = true;
  UniString caption_;
  bool created_ = false;
  int id_ = 0;
  ItemPoint position_;
  uint32_t exStyle_ = 0;
  uint32_t style_ = 0;
  bool enabled_ = true;
};

// The stock dialog font and the fixed-pitch font of edit fields.
class DefaultFont : public Singleton {
 public:
  static DefaultFont* getInstance() { return singletonInstance(instance_); }
  void releaseAtExit() override { singletonRelease(instance_); }
  // Plain values: a second user-interface thread shares nothing to guard.
  ui::Font createStockFont() const { return ui::defaultGuiFont(); }
  const ui::Font& getFixedFont() const;

 private:
  DefaultFont() = default;
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);
  static std::atomic<DefaultFont*> instance_;
};

// Pixel size of a text; (0, 0) without a font.
ui::TextExtent getTextExtent(const UniString& text, const ui::Font* font);
// Pixels of "W" high in the stock font; 13.0 when that is 0.
double getTextUnit();
struct TextSize {
  double width = 0.0;
  double lines = 0.0;
};
// Width in units and line count; null font: the stock font; unit 0: "W".
TextSize calculateTextSize(const UniString& text, bool multiLine, const ui::Font* font, double unit);

// The in-memory template of a dialog without controls.
void buildDialogTemplate(std::vector<uint16_t>& words, uint32_t style, const UniString& title);
// The top-most dialog, else the main window, else none.
ui::Handle findParentWindow();
void traceWindow(const char* label, ui::Handle window, bool withParent, bool withOwner);
void releaseWindowItem(DlgItem* item);

// Width and height of dialog buttons.
extern const ItemSize StandardButtonSize;
