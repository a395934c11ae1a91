#pragma once
// The "Certificate and status" panel of the verification result dialog: a
// certificate list (or a subject and an issuer list) with three status
// lines, an Information and a Details button. It knows no certificates:
// its owner fills it and is told of selections and detail requests.
#include <vector>

#include "core/UniString.h"
#include "gui/Controls.h"
#include "gui/ItemLayout.h"
#include "gui/ListControl.h"
#include "gui/MfcGuiWindow.h"
#include "gui/dialogs/Observable.h"

// What a ClickForwarder hands its owner.
class ClickListener {
 public:
  virtual ~ClickListener() = default;
  virtual void handleClick(DlgItem* item) = 0;
  virtual void idle() {}
};

// Passes a clicked item on to its listener.
class ClickForwarder : public ClickHandler {
 public:
  explicit ClickForwarder(ClickListener* target) : target(target) {}
  int handle(DlgItem* item) override {
    if (target != nullptr) target->handleClick(item);
    return 0;
  }
  ClickListener* target;
};

using ListRows = std::vector<ListRow>;

class ShowCardCertView : public ClickListener, public Observable {
 public:
  explicit ShowCardCertView(bool restrictionLine);
  ~ShowCardCertView() override;

  // Builds the panel; answers the host window.
  DlgItem* createItem(ItemSize size, double left, double top, double right, double bottom, UniString groupTitle,
                      UniStringArray columnTitles, UniString infoCaption, UniString detailsCaption, bool twoLists,
                      bool usageSuffix);

  // Wider than the size createItem is given, up to this width, where the
  // rows' texts need it (0: the size given).
  double widestWidth = 0.0;

  bool isSelectionChange() const { return actionCode_ == 0; }
  bool isDetailsRequest() const { return actionCode_ == 1 || actionCode_ == 2; }
  int getSelectedIndex();
  // The panel's width as built.
  double width() const { return width_; }

  void setSubjectRows(const ListRows& rows);
  void setIssuerRows(const ListRows& rows);

  void setSignatureStatus(const UniString& text);
  void setValidityStatus(const UniString& text);
  void setCertificateType(const UniString& text, const UniString& usage);
  void addRestrictionText(const UniString& text);
  void setSignatureIcon(int icon);
  void setValidityIcon(int icon);
  void setCertificateTypeIcon(int icon);

  void handleClick(DlgItem* item) override;
  void handleListSelection(DlgItem* list);

  // The explanation the Information button shows.
  static UniString getInformationText();

  // Read by tests and the owner.
  const UniString& statusText(int line) const { return texts_[line]; }
  int statusIcon(int line) const { return icons_[line]; }
  ListControl* subjectList() const { return subjectList_.get(); }
  ListControl* issuerList() const { return issuerList_.get(); }
  Button* detailsButton() const { return detailsButton_.get(); }
  Button* infoButton() const { return infoButton_.get(); }
  FormattedLabel* statusLabel(int line) const { return textItems_[line].get(); }
  int actionCode() const { return actionCode_; }

 private:
  void setText(int line, const UniString& text);
  void setIcon(int line, int icon);
  void showText(int line);
  // Each column as wide as its title and its widest cell, in text units.
  std::vector<double> neededColumnWidths() const;
  // The columns' share of the list's width.
  std::vector<double> columnWidths(double listWidth) const;
  void fitColumns();

  int actionCode_ = -1;
  UniString texts_[3];
  int icons_[3] = {0, 0, 0};
  int selectedIndex_ = -1;
  ListRows subjectRows_;
  UniStringArray columnTitles_;
  double listWidth_ = 0.0;
  double width_ = 0.0;
  ListRows issuerRows_;
  RefPtr<Icon> iconItems_[3];
  RefPtr<FormattedLabel> textItems_[3];
  RefPtr<ItemBox> column_;
  RefPtr<ItemBox> outer_;
  RefPtr<ListControl> subjectList_;
  RefPtr<ListControl> issuerList_;
  RefPtr<Button> detailsButton_;
  RefPtr<Button> infoButton_;
  RefPtr<GroupBoxLumora> groupBox_;
  RefPtr<MfcGuiWindow> host_;
  bool twoLists_ = false;
  bool usageSuffix_ = false;
  bool restrictionLine_;
};
