#pragma once
// The outcome of an interactive OCSP check: the responder, the response as
// text and two verdicts, with buttons to show the responder's certificate
// and to save the response.
#include <cstdint>
#include <functional>

#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/ItemLayout.h"
#include "gui/dialogs/OcspUiIfc.h"

// A group box `outerWidth` wide with a large ok or error icon beside a text;
// `more` adds items below that row, given the group's inner width.
RefPtr<GroupBoxLumora> makeVerdictGroup(const UniString& title, double outerWidth, bool ok, const UniString& text,
                                        bool extraSpaceBelow,
                                        const std::function<void(ItemBox& content, double inner)>& more = {});
// "Serveraddress: " and the address, as the first line of a result panel.
RefPtr<FormattedLabel> makeServerLine(const UniString& address, double innerWidth);

// The heading of an answer and the answer below it in a read-only,
// scrolling field of that size.
void addAnswerField(ItemBox& panel, const UniString& heading, const UniString& answer, const ItemSize& size);
// A vertical panel with those margins.
RefPtr<ItemBox> makePanel(double left, double top, double right, double bottom);
// The bottom row of the service dialogs: margins 0.5, 1.0, 0.0, 0.5.
RefPtr<ItemBox> makeBottomRow();
// The bottom row with only the OK button at its right end.
RefPtr<ItemBox> makeOkRow(double dialogWidth, const ItemSize& button);
// Title, limits, layout flags and window icon of a service dialog; the panel
// becomes its middle item.
void prepareServiceDialog(Dialog& dialog, const UniString& title, DlgItem* panel);

class DlgOcspI : public Dialog {
 public:
  ~DlgOcspI() override;

  static bool showDialog(OcspUiIfc* ocsp, UniString address, UniString responseText, bool certStatus,
                         UniString certStatusText, bool signatureStatus, UniString signatureStatusText);
  bool runDlg(OcspUiIfc* ocsp, UniString address, UniString responseText, bool certStatus,
              const UniString& certStatusText, bool signatureStatus, const UniString& signatureStatusText,
              double width);
  ItemBox* getOcspItem(double width, double left, double top, double right, double bottom, UniString address,
                       UniString responseText, bool certStatus, const UniString& certStatusText,
                       bool signatureStatus, const UniString& signatureStatusText);
  intptr_t dispatchClick(DlgItem* button);

 private:
  RefPtr<ItemBox> panel_;
  RefPtr<ItemBox> bottomRow_;
  RefPtr<Button> ocspCertButton_;
  RefPtr<Button> saveButton_;
  OcspUiIfc* ocsp_ = nullptr;
};

class OcspClickHandler : public ClickHandler {
 public:
  explicit OcspClickHandler(DlgOcspI* dialog) : dialog_(dialog) {}
  int handle(DlgItem* item) override {
    dialog_->dispatchClick(item);
    return 0;
  }

 private:
  DlgOcspI* dialog_;
};
