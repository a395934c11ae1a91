/*
 * Sets one certificate against the CRL stored for it, first as text and then as controls around
 * that text. showCRLStatusDialog creates the dialog on the stack, init fills it and must run
 * before DoModal, and a click on the save button comes back through SaveCrlHandler to saveClicked.
 * The static text methods turn CRL data into lines ended by CR LF and touch no member; the two
 * group box methods wrap their results in controls. The member crl is shared state: the content
 * box, the window title and the saved file come from that copy.
 */
#include "gui/dialogs/DlgCrlStatus.h"

#include "asn1/Time.h"
#include "certstore/X509CRLManager.h"
#include "core/FileIO.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/ItemLayout.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "messages/OidNameMap.h"

namespace {

std::u16string wide(const std::string& text) { return UniString(text.c_str()).wstr(); }

// A value of the CRL or the certificate, kept on the line it is put on.
std::u16string shown(const std::string& text) { return escapeControls(wide(text)); }

std::u16string displayTime(const std::string& asn1) { return wide(Time::asn1Time2guiTime(asn1)); }

// Writes two upper-case digits per byte, 16 bytes to a line: the bytes 0A and FF become "0A FF",
// and the byte at index 16 follows a line break instead of a space. Empty input gives an empty
// string.
std::u16string hexText(const ByteVec& bytes) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += (i % 16 == 0) ? u"\r\n" : u" ";
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Takes the name the OID itself carries, then the one in OidNameMap, and last the plain OID text,
// so an unknown OID is still identified.
std::u16string oidName(const ObjectIdentifier& oid) {
  if (!oid.getName().empty()) return oid.getName();
  std::u16string name = OidNameMap::instance().getName(oid.oidText);
  return name.empty() ? wide(oid.oidText) : name;
}

std::u16string valueText(const DerTree& value) { return shown(value.node().getValueText(false)); }

ItemLine* column() { return new ItemLine(false, true, false); }
ItemLine* row() { return new ItemLine(true, true, false); }

// The two groups of the dialog: 10 x 10, inner spacing 0.5, 0.2, 0.5, 0.5.
RefPtr<DlgItem> framed(int32_t titleKey, DlgItem* child) {
  GroupBoxLumora* group = new GroupBoxLumora(UniString(getDlgMsgText(titleKey)), child, ItemSize{10.0, 10.0});
  group->spaceLeft = 0.5;
  group->spaceTop = 0.2;
  group->spaceRight = 0.5;
  group->spaceBottom = 0.5;
  return RefPtr<DlgItem>(group);
}

// Keeps a plain pointer to the dialog, so the dialog must outlive the clicks. In
// showCRLStatusDialog it does, since it stays on the stack around the whole modal loop.
class SaveCrlHandler : public ClickHandler {
 public:
  explicit SaveCrlHandler(DlgCrlStatus* dialog) : dialog_(dialog) {}
  int handle(DlgItem*) override {
    dialog_->saveClicked();
    return 0;
  }

 private:
  DlgCrlStatus* dialog_;
};

}  // namespace

DlgCrlStatus::DlgCrlStatus(ItemDialogGuiIfc* guiIn, ResultIconSource* iconsIn, const X509Certificate& cert)
    : gui(guiIn), icons(iconsIn), certificate(cert) {}

DlgCrlStatus::~DlgCrlStatus() { saveButton = nullptr; }

// The value picks the text: kNoCrl and kNotListed give one fixed line and ignore the extensions,
// while a different value lists them. A listed certificate without extensions gives an empty
// string.
std::u16string DlgCrlStatus::crlStatus2wstring(const std::vector<CrlExtension>& extensions, int value) {
  static const int32_t kReasonKeys[] = {DLG_CRLSTATUS_STATUS0, DLG_CRLSTATUS_STATUS1, DLG_CRLSTATUS_STATUS2,
                                        DLG_CRLSTATUS_STATUS3, DLG_CRLSTATUS_STATUS4, DLG_CRLSTATUS_STATUS5,
                                        DLG_CRLSTATUS_STATUS6, DLG_CRLSTATUS_STATUS8};
  if (value == kNoCrl) return getDlgMsgText(DLG_CRLSTATUS_NO_CRL) + u"\r\n";
  if (value == kNotListed) return getDlgMsgText(DLG_CRLSTATUS_NO_CERT) + u"\r\n";
  std::u16string out;
  for (const CrlExtension& extension : extensions) {
    // Reasons 1 to 8 index the table at reason - 1, so 3 takes DLG_CRLSTATUS_STATUS2 and 8 takes
    // the last key, DLG_CRLSTATUS_STATUS8. The range check keeps the index inside the table; other
    // values are shown as OID name and value.
    if (extension.reason >= 1 && extension.reason <= 8) {
      out += getDlgMsgText(kReasonKeys[extension.reason - 1]) + u"\r\n";
    } else {
      out += oidName(extension.oid) + u": " + valueText(extension.value) + u"\r\n";
    }
    out += u"\r\n";
  }
  // Cuts the last CR LF: a single extension ends in two of them and keeps one. The size check
  // keeps the subtraction from wrapping around when the list was empty.
  if (out.size() > 1) out.resize(out.size() - 2);
  return out;
}

std::u16string DlgCrlStatus::crlEntry2wstring(const CrlEntry& entry) {
  // An entry stands for a revoked certificate by its presence in the list, hence the fixed
  // kListed.
  return shown(entry.serialText) + u"\r\n" + displayTime(entry.revocationDate) + u"\r\n" +
         crlStatus2wstring(entry.extensions, kListed) + u"\r\n\r\n";
}

// The next update, the CRL number and the authority key identifier appear only when their flags
// are set, so the number of lines differs between CRLs.
std::u16string DlgCrlStatus::crlHeader2wstring(const X509Crl& list) {
  std::u16string out = wide(list.version) + u"\r\n";
  out += u"\r\n" + oidName(list.signatureAlgorithm.algorithm) + u"\r\n";
  out += u"\r\n" + hexText(list.signature) + u"\r\n\r\n";
  std::vector<std::u16string> lines;
  list.issuer.toText(lines, false);
  out += u"\r\n";
  for (const std::u16string& line : lines) out += line + u"\r\n";
  out += u"\r\n";
  out += u"\r\n" + displayTime(list.thisUpdate) + u"\r\n";
  if (list.hasNextUpdate) out += u"\r\n" + displayTime(list.nextUpdate) + u"\r\n";
  out += u"\r\n";
  if (list.hasCrlNumber) out += u"\r\n" + hexText(list.crlNumber) + u"\r\n";
  if (list.hasAuthorityKeyIdentifier) {
    out += getCertMsgText(CE_CERT_EXT_AUTHORITYKEYIDENTIFIER) + u"\r\n";
    out += shown(list.authorityKeyIdentifier.keyIdentifier) + u"\r\n";
  }
  for (const AttributTypeAndValue& extension : list.otherExtensions) {
    std::vector<std::u16string> valueLines;
    extension.toText(valueLines, 0, false);
    out += oidName(extension.type) + u":\r\n";
    for (const std::u16string& line : valueLines) out += line + u"\r\n";
  }
  out += u"\r\n\r\n";
  return out;
}

// Does its own lookup instead of reading crl, and leaves its result in status, statusText and
// saveButton. It calls icons without a null check, so the dialog needs an icon source, whereas gui
// may be null.
RefPtr<DlgItem> DlgCrlStatus::getCRLGroupBox(const X509Certificate& cert, const std::string& address) {
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> stored = X509CRLManager::getInstance()->getCrlForCert(cert, address, fromIssuer);
  std::vector<CrlExtension> extensions;
  std::u16string text;
  // Reset first, so that a missing CRL gives kNoCrl whatever an earlier call left here.
  status = kNoCrl;
  if (stored) {
    CrlEntry entry;
    if (stored->getRevokedEntry(cert.getTBSChild(cert.serialNumberIndex), entry)) {
      status = kListed;
      extensions = entry.extensions;
      text += u"\r\n" + shown(cert.serialNumber);
      text += u"\r\n" + getDlgMsgText(DLG_CRLSTATUS_REVOCATIONTIME) + displayTime(entry.revocationDate);
    } else {
      status = kNotListed;
    }
    text += u"\r\n\r\n" + getDlgMsgText(DLG_CRLSTATUS_USEDCRLNAME) + u"\r\n" + wide(stored->getFileName());
  }
  text += u"\r\n" + crlStatus2wstring(extensions, status);
  statusText = UniString(text);

  // Only a CRL that does not list the certificate earns the positive icon.
  RefPtr<Icon> icon = status == kNotListed ? icons->getOkIcon() : icons->getErrorIcon();
  ItemLine* iconColumn = column();
  iconColumn->add(new ItemGap(0.2));
  iconColumn->add(icon.get());
  ItemLine* textColumn = column();
  ItemLine* labelColumn = column();
  labelColumn->add(new ItemGap(0.4));
  labelColumn->add(new FormattedLabel(statusText, 20.0, true, true));
  textColumn->add(labelColumn);
  saveButton = new Button(UniString(getDlgMsgText(DLG_CRLSTATUS_SAVECRL)), StandardButtonSize);
  saveButton->clickHandler = new SaveCrlHandler(this);
  ItemLine* buttonRow = row();
  buttonRow->add(new ItemGap(14.0));
  buttonRow->add(saveButton.get());
  textColumn->add(buttonRow);
  ItemLine* content = row();
  content->add(iconColumn);
  content->add(new ItemGap(1.0));
  content->add(textColumn);
  return framed(DLG_CRLSTATUS_GRPTITLE, content);
}

RefPtr<DlgItem> DlgCrlStatus::getCRLInhaltGroupBox(const X509Crl& list) {
  std::u16string text = crlHeader2wstring(list);
  for (size_t i = 0; i < list.entryCount(); ++i) {
    text += crlEntry2wstring(list.entryAt(i));
    // Tested after the entry is added, so the text can end somewhat above kMaxContentChars and the
    // first entry is shown even below a long header. The cut affects only this view; saveClicked
    // still takes its data from the CRL itself.
    if (text.size() > kMaxContentChars) break;
  }
  contentText = UniString(text);
  Edit* edit = new Edit(contentText, ItemSize{23.5, 20.0});
  edit->multiLine = true;
  edit->vScroll = true;
  edit->hScroll = true;
  edit->setReadOnly(true);
  std::u16string serial = shown(certificate.serialNumber);
  // An empty serial would be found at offset 0, so it is treated as not found. Otherwise the first
  // match is selected, which scarcely needs the list to be complete: if the text was cut before
  // the serial, nothing is selected.
  size_t at = serial.empty() ? std::u16string::npos : text.find(serial);
  if (at != std::u16string::npos) edit->SelText(UniString(serial), static_cast<int>(at));
  ItemLine* inner = column();
  inner->add(new ItemGap(0.4));
  inner->add(edit);
  return framed(DLG_CRLINHALT_GRPTITLE, inner);
}

bool DlgCrlStatus::init(const std::string& address) {
  TRACE_SCOPE("DlgCrlStatus::init");
  ItemLine* root = column();
  root->left = root->top = root->right = root->bottom = 0.5;
  root->add(getCRLGroupBox(certificate, address).get());
  root->add(new ItemGap(0.5));
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> stored =
      X509CRLManager::getInstance()->getCrlForCert(certificate, address, fromIssuer);
  // A copy, so that a later save writes the CRL shown here even if the store has changed
  // meanwhile. With nothing stored, crl keeps what setCrl gave it, or its default state, and the
  // content box and title are built from that.
  if (stored) crl = *stored;
  root->add(getCRLInhaltGroupBox(crl).get());
  root->add(new ItemGap(0.5));
  ItemLine* okRow = row();
  okRow->add(new ItemGap(19.0));
  okRow->add(new Button(UniString(getDlgMsgText(DLG_BUTTON_OK)), StandardButtonSize, ui::IDOK));
  root->add(okRow);
  RefPtr<Icon> windowIcon;
  if (icons->getDialogIcon(windowIcon)) setIconOfItem(windowIcon);
  setMiddleItem(root);
  setTitle(UniString(getDlgMsgText(DLG_CRLSTATUS_TITLE) + u" " + wide(crl.getFileName())));
  return true;
}

// Without a gui, or when the file dialog returns false, the call ends with no message.
void DlgCrlStatus::saveClicked() {
  TRACE_SCOPE("DlgCrlStatus::saveClicked");
  if (gui == nullptr) return;
  std::string path;
  if (!gui->showFileSaveDlg("Sperrliste (*.crl)|*.crl|", crl.getFileName(), "", "", path)) return;
  ByteVec der;
  // Evaluated from left to right: the file is written only after the data was obtained and found
  // not empty, so a failure before that leaves the chosen path untouched. The three failures share
  // one warning.
  if (!crl.getData(der) || der.empty() || !writeFile(der, path))
    gui->showWarning(formatDlgText(DLG_LDAP_SAVERESPONSECRL_FAILED, UniString(path.c_str()).wstr()), 0);
}

bool showCRLStatusDialog(ItemDialogGuiIfc* gui, ResultIconSource* icons, const X509Certificate& certificate,
                         const std::string& address) {
  DlgCrlStatus dialog(gui, icons, certificate);
  dialog.init(address);
  return dialog.DoModal(DlgContextHandler::getDefaultContext()->getTopMost());
}
