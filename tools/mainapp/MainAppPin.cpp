/*
 * Asks for a PIN in a modal dialog and lets the caller's check decide whether it is accepted.
 * askPinOnDesktop first loads the window module, then the texts of the chosen language, and only
 * then builds the dialog, whose init already reads those texts. The change handler and okAllowed
 * both read the field into the dialog's pin, which goes to the caller only after an accepted
 * entry. A refused PIN keeps the dialog open until the tries run out, and a flag tells that end
 * from a cancel by the user.
 */
#include "tools/mainapp/MainAppPin.h"

#include <cctype>
#include <cstdlib>

#include "api/QvtPob.h"
#include "api/StartUp.h"
#include "core/File.h"
#include "core/Trace.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/ItemLayout.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "platform/DesktopUi.h"

namespace {

class PinInputDialog : public Dialog {
 public:
  void init(const std::string& certificateName);

  RefPtr<Edit> pinField;
  RefPtr<Button> okButton;
  RefPtr<FormattedLabel> problemLabel;
  // Holds the text last read from the field; the change handler and okAllowed overwrite it.
  SecureString pin;
  // May be empty; then any PIN that is not empty is accepted.
  PinCheck check;
  int triesLeft = kPinTries;
  // Both a cancel and the last refused PIN end the dialog with IDCANCEL; this flag tells them
  // apart afterwards.
  bool triesUsedUp = false;

 protected:
  // Enter on an empty field does not end the dialog; a PIN the check
  // refuses is told in the dialog, which stays for the next try.
  bool okAllowed() override {
    // Read again here, so the check gets what the field holds at this moment.
    pinField->getText(pin);
    if (pin.empty() || !Dialog::okAllowed()) return false;
    if (!check || check(pin)) return true;
    pin.wipe();
    // With three tries, the first two refusals leave 2 and 1 and show the message; the third
    // leaves 0 and ends the dialog.
    if (--triesLeft <= 0) {
      triesUsedUp = true;
      endDialog(ui::IDCANCEL);
      return false;
    }
    const std::u16string left = UniString(std::to_string(triesLeft).c_str()).wstr();
    problemLabel->setFormattedText(UniString(wformat(getDlgMsgText(DLG_PININPUT_WRONG).c_str(), left.c_str())));
    pinField->setText(UniString());
    // The field has just been emptied, so OK waits for the next character, as it does at the
    // start.
    okButton->setEnabled(false);
    return false;
  }
};

// OK is enabled once the field holds a character.
class PinChangeHandler : public ClickHandler {
 public:
  // The pointer is not owned: the dialog must outlive each call of the handler.
  explicit PinChangeHandler(PinInputDialog* dialog) : dialog_(dialog) {}
  int handle(DlgItem*) override {
    dialog_->pinField->getText(dialog_->pin);
    dialog_->okButton->setEnabled(!dialog_->pin.empty());
    return 0;
  }

 private:
  PinInputDialog* dialog_;
};

// Has to run before DoModal, and after the message catalog and the window module are loaded.
void PinInputDialog::init(const std::string& certificateName) {
  setTitle(UniString(getDlgMsgText(DLG_PININPUT_TITLE)));
  RefPtr<ItemLine> column(new ItemLine(false, true, true));
  column->left = column->top = column->right = column->bottom = 1.0;
  // A software certificate is no signature card: its own prompt names it.
  UniString prompt = certificateName.empty()
                         ? UniString(getDlgMsgText(DLG_PININPUT_MSG))
                         : UniString(wformat(getDlgMsgText(DLG_PASSIN_SOFTCERT_MSG).c_str(),
                                             UniString(certificateName.c_str()).wstr().c_str()));
  column->add(new FormattedLabel(prompt, 24.0, true, true));
  column->add(new ItemGap(0.5));

  pinField = new Edit(UniString(), ItemSize{13.0, 1.0});
  pinField->multiLine = false;
  pinField->vScroll = false;
  pinField->autoHScroll = true;
  pinField->password = true;
  RefPtr<ItemLine> row(new ItemLine(true, true, true));
  RefPtr<ItemLine> label(new ItemLine(false, true, false));
  label->add(new ItemGap(0.3));
  label->add(new FormattedLabel(UniString(getDlgMsgText(DLG_PININPUT_TEXTLABLE)), 6.0, true, true));
  row->add(label.get());
  row->add(pinField.get());
  column->add(row.get());
  column->add(new ItemGap(0.5));
  // Room for the message of a refused PIN, empty until then.
  problemLabel = new FormattedLabel(UniString(wformat(getDlgMsgText(DLG_PININPUT_WRONG).c_str(), u"0")), 24.0, true, true);
  // The label was built with a sample message so that the layout reserves its room; its text is
  // cleared only after the layout is set.
  column->add(problemLabel.get());
  column->add(new ItemGap(0.5));

  okButton = new Button(UniString(getDlgMsgText(DLG_PININPUT_OK)), StandardButtonSize, ui::IDOK);
  okButton->setDefault(true);
  // Matches the empty field; the change handler enables it.
  okButton->setEnabled(false);
  RefPtr<Button> cancel(new Button(UniString(getDlgMsgText(DLG_PININPUT_CANCEL)), StandardButtonSize, ui::IDCANCEL));
  RefPtr<ItemLine> buttons(new ItemLine(true, true, true));
  buttons->add(okButton.get());
  buttons->add(new ItemGap(1.0));
  buttons->add(cancel.get());
  column->add(buttons.get());

  RefPtr<PinChangeHandler> change(new PinChangeHandler(this));
  pinField->changeHandler = change.get();
  focusItem = pinField.get();
  setLayoutFlags(false, false, false, false);
  setBottomItem(column.get());
  // Empty, in the room its message takes.
  problemLabel->setText(UniString());
}

// The environment variable comes first, and an empty one counts as not set; next comes the
// settings object, then "EN".
void loadLanguage(const std::string& installationDir) {
  std::string language;
  const char* chosen = std::getenv(kLanguageVariable);
  if (chosen != nullptr && *chosen != '\0')
    language = chosen;
  else if (!QvtPob::getLanguage(File::appendSeperator(installationDir), "Quorvant", language))
    language = "EN";
  // Upper case makes "de" and "DE" choose the same catalog; any language but DE gets the English
  // one. The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : language) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  initMsgMaps(language == "DE" ? kCatalogGerman : kCatalogEnglish);
}

// The window module of an installation stands in the library folder, the
// parent of the program's; a test's copy may stand beside the program.
bool startDesktop(const std::string& installationDir) {
  if (!ui::displayNamed()) return false;
  std::string dir = File::appendSeperator(installationDir);
  if (ui::useDesktop(dir + ui::kBackendModuleName)) return true;
  // The separator at the end is dropped so that rfind meets the one before the last folder:
  // "/opt/app/bin/" becomes "/opt/app/bin", and the module is looked for in "/opt/app/".
  std::string parent = dir.substr(0, dir.size() - 1);
  size_t slash = parent.rfind('/');
  return slash != std::string::npos && ui::useDesktop(parent.substr(0, slash + 1) + ui::kBackendModuleName);
}

}  // namespace

// The caller's pin is written only when the answer is Given.
PinAnswer askPinOnDesktop(const std::string& installationDir, SecureString& pin, const std::string& certificateName,
                          const PinCheck& check) {
  TRACE_SCOPE("askPinOnDesktop");
  // Returned before any dialog object exists, so the caller can turn to another source for the
  // PIN.
  if (!startDesktop(installationDir)) return PinAnswer::NoDesktop;
  loadLanguage(installationDir);
  PinInputDialog dialog;
  dialog.check = check;
  dialog.init(certificateName);
  if (!dialog.DoModal(0)) {
    if (dialog.triesUsedUp) {
      TRACE("PIN entry: no try left");
      return PinAnswer::WrongPin;
    }
    TRACE("PIN entry cancelled");
    return PinAnswer::Cancelled;
  }
  pin.assign(dialog.pin);
  // The dialog's copy is cleared as soon as the caller has its own.
  dialog.pin.wipe();
  return PinAnswer::Given;
}
