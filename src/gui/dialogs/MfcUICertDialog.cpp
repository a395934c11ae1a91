/*
 * Builds and runs the certificate details window: init takes over or computes the verification
 * status, reads the field lines, lays out the boxes, lists and buttons, and fills the list for the
 * first time. The status boxes and their texts are made from status_ and entry_, so both must be
 * set before a box is built. Afterwards small handler objects lead user actions back into the
 * dialog: the selector to refilter, the list to showLineDetails, the buttons to handle. The field
 * lines stay in lines_, while shown_ records which of them the list holds at the moment. Handlers
 * keep a plain pointer to the dialog, which the destructor clears.
 */
#include "gui/dialogs/MfcUICertDialog.h"

#include <algorithm>

#include "asn1/Time.h"
#include "asn1/WrapWords.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "core/ShownText.h"
#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/ItemLayout.h"
#include "gui/ListControl.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "gui/dialogs/DlgMetrics.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"

namespace {

// A parameter or local named cert in the methods below would hide this helper, which is why init
// calls its parameter certificate.
std::u16string cert(int key) { return getCertMsgText(key); }

// The three handlers differ only in what they call.
class CertDlgClickHandler : public ClickHandler {
 public:
  explicit CertDlgClickHandler(MfcUICertDialog* dialog) : dialog(dialog) {}
  int handle(DlgItem* item) override {
    if (dialog != nullptr) dialog->handle(item);
    return 0;
  }
  // Not owned. The dialog's destructor sets it to null, after which a late click does nothing.
  MfcUICertDialog* dialog;
};

class RefilterHandler : public ClickHandler {
 public:
  explicit RefilterHandler(MfcUICertDialog* dialog) : dialog(dialog) {}
  int handle(DlgItem*) override {
    if (dialog != nullptr) dialog->refilter();
    return 0;
  }
  MfcUICertDialog* dialog;
};

class LineDetailsHandler : public ClickHandler {
 public:
  explicit LineDetailsHandler(MfcUICertDialog* dialog) : dialog(dialog) {}
  int handle(DlgItem*) override {
    if (dialog != nullptr) dialog->showLineDetails();
    return 0;
  }
  MfcUICertDialog* dialog;
};

// Opens the scope of getValidityText by name, so that each flag is traced under that method
// although this helper writes it.
void traceFlag(const char* name, bool value) { TRACE_SCOPE("MfcUICertDialog::getValidityText"); TRACE("%s : %s", name, value ? "true" : "false"); }

}  // namespace

// Clears the back pointer of each handler created in this file. A list entry may be null when init
// never ran or gave up early; dynamic_cast turns null into null, so such an entry is skipped. A
// new handler class needs its own line here, or its pointer would dangle.
MfcUICertDialog::~MfcUICertDialog() {
  // Controls may outlive the dialog object in their handlers' hands.
  for (ClickHandler* handler : {buttonHandler_.get(), selector_ ? selector_->selChangeHandler.get() : nullptr,
                                contents_ ? contents_->selChangeHandler.get() : nullptr}) {
    if (auto* h = dynamic_cast<CertDlgClickHandler*>(handler)) h->dialog = nullptr;
    if (auto* h = dynamic_cast<RefilterHandler*>(handler)) h->dialog = nullptr;
    if (auto* h = dynamic_cast<LineDetailsHandler*>(handler)) h->dialog = nullptr;
  }
  // The issuer button has a handler object of its own, apart from buttonHandler_, and so must be
  // cleared separately.
  if (issuerButton_)
    if (auto* h = dynamic_cast<CertDlgClickHandler*>(issuerButton_->clickHandler.get())) h->dialog = nullptr;
}

// Works in a fixed order: status first, then the field lines, then the controls that show both,
// and last the enabled state of the online buttons. The caller's status is both input and output:
// a fitting evaluated one is used as it is, any other is evaluated anew and overwritten.
bool MfcUICertDialog::init(const X509Certificate& certificate, CertVerifyStatus& status, const TimeItem& time,
                           double width) {
  TRACE_SCOPE("MfcUICertDialog::init");
  width_ = width;
  const double w1 = width - 1.0;
  const ItemSize buttonSize = DlgMetrics::getInstance()->getWideButtonSize();
  const double bw = buttonSize.width;
  // Kept as a member because handle needs the certificate on clicks that come after init has
  // returned.
  cert_ = certificate;

  // Each of these may be null; the matching button is then not created, and the rest of the dialog
  // works without it.
  InstallCertIfc* install = getInstallCertIfc();
  LdapIfc* ldap = getLdapIfc();
  OcspUiIfc* ocsp = getOcspIfc();
  TCIfc* tc = getTCIfc();
  if (install == nullptr) TRACE("Kein instCertIfc");
  if (ldap == nullptr) TRACE("Kein ldapIfc");
  if (ocsp == nullptr) TRACE("Kein ocspIfc");
  if (tc == nullptr) TRACE("Kein tcIfc");

  setLimitToWorkArea(true);
  setLayoutFlags(false, false, false, false);
  X509Manager::getInstance()->getOrCreateEntry(entry_, certificate, true, true);

  time_ = time;
  std::string requested = time_.getTimeString();
  // An evaluated status counts only for the time it was made for. If it was evaluated for another
  // time string, the path is proofed again, as the validity text names timeToCheckAgainst.
  if (status.evaluated && status.timeToCheckAgainst == requested) {
    TRACE("Verwende geprüften Status");
  } else {
    // Judged at the requested time: the signing time the caller asks for.
    CertStatusProof proof(time_);
    CertEntryPath path;
    proof.certStatusProofPath(entry_, status, path);
    TRACE("path length %d", static_cast<int>(path.size()));
    for (const RefPtr<CertEntry>& parent : path)
      if (parent) TRACE("  %s", parent->cert().getSubjectLabel("2 5 4 3").c_str());
  }
  // The boxes and texts read this member and not the parameter, so it has to be set before the
  // first group box is built.
  status_ = status;

  // These answers decide whether a button exists at all. Whether an existing one can be pressed is
  // asked separately at the end of init.
  const bool canLdap = ldap != nullptr && ldap->couldProofLdap(certificate);
  const bool canOcsp = ocsp != nullptr && ocsp->couldProofOcsp(entry_);
  const bool canTC = tc != nullptr && tc->couldProofTC(entry_);
  buttonHandler_ = new CertDlgClickHandler(this);

  std::u16string subjectLabel;
  // Runs before any control is created, so a failure only has to drop the handler and the entry;
  // no half-built layout is left behind.
  if (!CertDlg::readCertData(certificate, lines_, subjectLabel)) {
    buttonHandler_ = nullptr;
    entry_ = nullptr;
    return false;
  }

  RefPtr<ItemBox> middle(new ItemBox(false, false, false, false, false));
  middle->left = 0.5;
  middle->top = 0.5;
  middle->right = 0.5;
  middle->bottom = 0.0;
  // A spacer without height that holds the column at the full inner width, whatever the other
  // items need.
  middle->add(new ItemSpace(w1, 0.0));
  middle->add(getSignatureGroupBox(w1).get());
  middle->add(new ItemSpace(0.0, 0.2));
  middle->add(getValidityGroupBox(w1).get());
  middle->add(new ItemSpace(0.0, 0.2));
  middle->add(getFingerprintGroupBox(w1).get());
  middle->add(new ItemSpace(0.0, 0.2));
  middle->add(new ItemSpace(0.0, 0.3));

  UniString displayText(cert(CE_LABEL_ANZEIGEN));
  double t = calculateTextSize(displayText, false, nullptr, 0.0).width;
  RefPtr<ItemBox> selectorRow(new ItemBox(true, false, false, false, false));
  // The spacer pushes label and selector to the right edge. With a width of 36, w1 is 35; a text
  // width of 5 gives 35 - 6 - 16 = 13 for the spacer, and 13 + 6 + 16 is 35 again.
  selectorRow->add(new ItemSpace(w1 - (t + 1.0) - 16.0, 0.0));
  selectorRow->add(new Label(displayText, ItemSize{t + 1.0, 1.8}));
  selector_ = new ComboBox(ItemSize{16.0, 1.0});
  const struct {
    int key;
    uint32_t mask;
  } views[] = {{CE_CERT_ALL, 0}, {CE_CERT_TBS, kViewTbs}, {CE_CERT_TBS_SIG, kViewSignature},
               {CE_CERT_EXTENSIONS, kViewExtensions}};
  // Captions and masks are added in step, so the selector's index is also the index into masks_.
  // Sorting the selector's entries would break this link.
  for (const auto& view : views) {
    selector_->addString(UniString(cert(view.key)));
    masks_.push_back(view.mask);
  }
  selector_->selChangeHandler = new RefilterHandler(this);
  selectorRow->add(selector_.get());
  middle->add(selectorRow.get());
  middle->add(new Label(UniString(cert(CE_LABEL_INHALT)), ItemSize{w1, 1.2}));
  contents_ = new ListBox(ItemSize{w1, 8.0});
  contents_->selChangeHandler = new LineDetailsHandler(this);
  middle->add(contents_.get());
  middle->add(new Label(UniString(cert(CE_LABEL_DETAILS)), ItemSize{w1, 1.2}));
  details_ = new Edit(UniString(), ItemSize{w1, 8.0});
  details_->multiLine = true;
  details_->vScroll = true;
  details_->hScroll = true;
  details_->setReadOnly(true);
  middle->add(details_.get());
  if (status_.QCStatus) {
    middle->add(new ItemSpace(0.0, 0.5));
    middle->add(getQualifiedGroupBox(w1).get());
    middle->add(new ItemSpace(0.7, 0.0));
  }

  RefPtr<Button> close(new Button(UniString(getDlgMsgText(DLG_BUTTON_CLOSE)), buttonSize, ui::IDOK));
  // Enter closes the details; it never opens another dialog.
  close->setDefault(true);
  focusItem = close.get();
  // The buttons made here share one handler; handle tells them apart by comparing pointers with
  // the members they are stored in.
  auto makeButton = [&](const std::u16string& caption) {
    RefPtr<Button> button(new Button(UniString(caption), buttonSize));
    button->clickHandler = buttonHandler_;
    return button;
  };
  if (install != nullptr) installButton_ = makeButton(cert(CE_BUTTON_INST));
  if (canLdap) ldapButton_ = makeButton(getDlgMsgText(DLG_LDAPBUTTONLABEL));
  if (canOcsp) ocspButton_ = makeButton(getDlgMsgText(DLG_OCSPBUTTONLABEL));
  if (canTC) {
    TRACE("create TC Button");
    tcButton_ = makeButton(getDlgMsgText(DLG_TCBUTTONLABEL));
  }
  // Counts the close button and the install, LDAP and OCSP buttons. The TC button is left out
  // because it is placed outside the row that this number lays out.
  const int n = 1 + (installButton_ ? 1 : 0) + (ldapButton_ ? 1 : 0) + (ocspButton_ ? 1 : 0);

  RefPtr<ItemBox> bottom(new ItemBox(false, false, false, false, false));
  bottom->left = 0.5;
  bottom->top = 1.0;
  bottom->right = 0.5;
  bottom->bottom = 0.5;
  RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
  // The gap that lets three buttons and two gaps fill the row exactly: with w1 = 35 and buttons 10
  // wide it is (35 - 30) * 0.5 = 2.5.
  const double g = (w1 - 3 * bw) * 0.5;
  // Puts the TC button on a line of its own above the button row. The layout for four buttons
  // doesn't use it, since there the TC button shares the line of the LDAP button.
  auto addTC = [&](int count) {
    if (!tcButton_) return;
    TRACE("add TC Button %d", count);
    bottom->add(tcButton_.get());
    bottom->add(new ItemGap(0.5));
  };
  // A count of 4 means that the LDAP, OCSP and install buttons all exist, so they are used without
  // a null check.
  if (n == 4) {
    RefPtr<ItemLine> first(new ItemLine(true, false, true));
    first->add(ldapButton_.get());
    if (tcButton_) {
      first->add(new ItemSpace(g, 0.0));
      first->add(tcButton_.get());
      TRACE("add TC Button 4");
    }
    bottom->add(first.get());
    bottom->add(new ItemSpace(0.0, 0.4));
    row->add(ocspButton_.get());
    row->add(new ItemSpace(g, 0.0));
    row->add(installButton_.get());
    row->add(new ItemSpace(g, 0.0));
    row->add(close.get());
  } else if (n == 3) {
    addTC(3);
    Button* a = nullptr;
    Button* b = nullptr;
    // Exactly one of the three optional buttons is missing here. The first two tests need the
    // install button, so the last branch is the case without it, where both online buttons exist.
    if (ocspButton_ && installButton_) {
      a = ocspButton_.get();
      b = installButton_.get();
    } else if (ldapButton_ && installButton_) {
      a = ldapButton_.get();
      b = installButton_.get();
    } else {
      a = ldapButton_.get();
      b = ocspButton_.get();
    }
    row->add(a);
    row->add(new ItemSpace(g, 0.0));
    row->add(b);
    row->add(new ItemSpace(g, 0.0));
    row->add(close.get());
  } else if (n == 2) {
    addTC(2);
    // Just one optional button exists, so the first one found is the right one. The spacer after
    // it takes the remaining width, 35 - 20 = 15 for buttons 10 wide, and brings the close button
    // to the right edge.
    Button* other = ldapButton_ ? ldapButton_.get() : installButton_ ? installButton_.get() : ocspButton_.get();
    row->add(other);
    row->add(new ItemSpace(w1 - 2 * bw, 0.0));
    row->add(close.get());
  } else {
    addTC(1);
    row->add(new ItemSpace(w1 - bw, 0.0));
    row->add(close.get());
  }
  bottom->add(row.get());
  setMiddleItem(middle.get());
  setBottomItem(bottom.get());

  // The mask given here must be the one that belongs to entry 1 of the selector, selected in the
  // next line; otherwise the list and the selector would disagree. Change both together.
  fill(kViewTbs);
  selector_->setCurSel(1);
  TRACE("Ende Initialisierung CertDlg");

  // A button exists only if its interface was found, so testing the button also covers the
  // interface pointer.
  if (ldapButton_) ldapButton_->setEnabled(ldap->enableProofLdap(certificate));
  if (ocspButton_) ocspButton_->setEnabled(ocsp->enableProofOcsp(entry_));
  if (tcButton_) tcButton_->setEnabled(tc->enableProofTC(entry_));

  UniString title(cert(CE_CERT_TITLE_CERT));
  title += u" - ";
  title += subjectLabel;
  TRACE("Zertifikats Subject Label=%s", utf16ToUtf8(subjectLabel).c_str());
  TRACE("title=%s", title.toString().c_str());
  setTitle(title);
  return true;
}

void MfcUICertDialog::fill(uint32_t mask) {
  contents_->resetContent();
  shown_.clear();
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].isShownFor(mask)) {
      contents_->addString(UniString(lines_[i].label()));
      shown_.push_back(static_cast<int>(i));
    }
}

void MfcUICertDialog::refilter() {
  int index = selector_->getCurSel();
  // Covers a selector without a selection as well, provided it reports a negative index; list and
  // details then stay as they are.
  if (index < 0 || index >= static_cast<int>(masks_.size())) return;
  fill(masks_[static_cast<size_t>(index)]);
  // Selects the first line and sets its details directly, so the text is right whether or not
  // setCurSel calls the selection handler.
  if (!shown_.empty()) {
    contents_->setCurSel(0);
    details_->setText(UniString(lines_[static_cast<size_t>(shown_.front())].detailsText));
  }
}

// Translates the list position through shown_ before reading lines_, as the list may hold only
// part of the lines. A position outside shown_ empties the details field.
void MfcUICertDialog::showLineDetails() {
  int index = contents_->getCurSel();
  if (index >= 0 && index < static_cast<int>(shown_.size()))
    details_->setText(UniString(lines_[static_cast<size_t>(shown_[static_cast<size_t>(index)])].detailsText));
  else
    details_->setText(UniString());
}

// Finds the pressed button by pointer. Each test first checks that the button exists, since the
// optional ones may never have been created. An item that matches none of them is ignored.
void MfcUICertDialog::handle(DlgItem* button) {
  TRACE_SCOPE("MfcUICertDialog::handle");
  if (button == nullptr) return;
  if (ldapButton_ && button == ldapButton_.get()) {
    // The window takes no input while the query runs, so a second click can't start another check
    // in the middle of it.
    ui::enableWindow(getWnd(), false);
    getLdapIfc()->proofLdap(cert_);
    ui::enableWindow(getWnd(), true);
  } else if (ocspButton_ && button == ocspButton_.get()) {
    ui::enableWindow(getWnd(), false);
    getOcspIfc()->proofOcsp(entry_);
    // The check works on the entry, so its status is fetched again afterwards. The issuer branch
    // below reads the time source from status_ and thereby sees the new state. The TC branch does
    // the same.
    status_ = entry_->getVerifyStatus();
    ui::enableWindow(getWnd(), true);
  } else if (tcButton_ && button == tcButton_.get()) {
    ui::enableWindow(getWnd(), false);
    getTCIfc()->proofTC(entry_);
    status_ = entry_->getVerifyStatus();
    ui::enableWindow(getWnd(), true);
  } else if (installButton_ && button == installButton_.get()) {
    getInstallCertIfc()->installCert(cert_);
  } else if (issuerButton_ && button == issuerButton_.get()) {
    X509Manager* store = X509Manager::getInstance();
    // The compare mode belongs to the shared store and affects its other users too. It is
    // therefore set only for the path search and put back to 2 before the early return below.
    store->setCompareMode(cert_.isTCCertificate() ? 1 : 2);
    CertEntryPath parents;
    entry_->getCertPath(parents);
    // When the entry knows no path, one is built from the certificate itself. Only elements that
    // really are certificate entries are taken over; the dynamic_cast drops others as well as null
    // ones.
    if (parents.empty()) {
      CertPath built;
      cert_.hasFullCertPath(built);
      for (const RefPtr<RefCounted>& element : built)
        if (auto* parent = dynamic_cast<CertEntry*>(element.get())) parents.emplace_back(parent);
    }
    store->setCompareMode(2);
    if (parents.empty() || !parents.front()) {
      TRACE("parents.size () == 0");
      return;
    }
    // Holds a reference of its own, so that the issuer's entry lives at least as long as the
    // viewer opened below.
    RefPtr<CertEntry> issuer = parents.front();
    // Taken by reference: the time source filled in below is written into the status that the
    // entry hands out, not into a local copy.
    CertVerifyStatus& issuerStatus = issuer->getVerifyStatus();
    // Judged at this certificate's time: named after what that time belongs to.
    if (issuerStatus.signTime && issuerStatus.timeSourceName.empty()) {
      issuerStatus.timeSourceIsFile = !status_.timeSourceName.empty() && status_.timeSourceIsFile;
      issuerStatus.timeSourceName =
          status_.timeSourceName.empty() ? cert_.getSubjectLabel("2 5 4 3") : status_.timeSourceName;
    }
    DlgCertViewWex viewer;
    viewer.showCertDialog(0, issuer->cert(), issuerStatus, timeItemOfStatus(issuerStatus));
  }
}

// ---- the status group boxes -------------------------------------------------------

RefPtr<GroupBoxLumora> MfcUICertDialog::textGroupBox(int titleKey, int icon, const UniString& text, double width,
                                                     double bottomMargin, bool withIssuerButton) {
  // Common frame of the three status boxes: icon on the left, wrapped text beside it and, if asked
  // for, the issuer button below. The size given to the constructor is only a start value for
  // reading the frame size.
  RefPtr<GroupBoxLumora> box(new GroupBoxLumora(UniString(cert(titleKey)), nullptr, ItemSize{10.0, 10.0}));
  ItemSize frame = box->getFrameSize();
  // The 1.0 taken off is the sum of the left and right spacing of 0.5 set at the end; change them
  // together.
  const double inner = width - frame.width - 1.0;
  RefPtr<ItemBox> child(new ItemBox(false, false, false, false, false));
  child->add(new ItemSpace(inner, 0.0));
  RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
  RefPtr<Icon> iconItem(new Icon(0, 32));
  iconItem->setIcon(icon);
  row->add(iconItem.get());
  row->add(new ItemSpace(1.0, 0.0));
  // Measured while the row holds just the icon and the gap, so that the text column gets what is
  // left of the inner width. Adding the text first would spoil the measure.
  const double used = row->getSize(true).width;
  RefPtr<ItemBox> textColumn(new ItemBox(false, false, false, false, false));
  textColumn->add(new ItemSpace(0.0, 0.2));
  textColumn->add(new FormattedLabel(text, inner - used - 0.5, true, true));
  row->add(textColumn.get());
  child->add(row.get());
  if (withIssuerButton) {
    RefPtr<ItemBox> buttonRow(new ItemBox(true, false, false, false, false));
    const ItemSize buttonSize = DlgMetrics::getInstance()->getWideButtonSize();
    // Moves the button to the right edge of the box.
    buttonRow->add(new ItemSpace(inner - buttonSize.width, 0.0));
    issuerButton_ = new Button(UniString(cert(CE_SHOWPARENT_BUTTON)), buttonSize);
    // Leads to the same handle method as the lower buttons, which recognizes this one by
    // issuerButton_. That member is set only here, so it stays null when no box asked for the
    // button.
    issuerButton_->clickHandler = new CertDlgClickHandler(this);
    buttonRow->add(issuerButton_.get());
    child->add(buttonRow.get());
  }
  box->spaceLeft = 0.5;
  box->spaceTop = 0.2;
  box->spaceRight = 0.5;
  box->spaceBottom = bottomMargin;
  box->setItem(child.get());
  return box;
}

RefPtr<GroupBoxLumora> MfcUICertDialog::getSignatureGroupBox(double width) {
  TRACE_SCOPE("MfcUICertDialog::getSignatureGroupBox");
  DlgIconSet* icons = DlgIconSet::getInstance();
  bool ok = status_.signatureStatusHD;
  TRACE(ok ? "signOK && hasFullVerifiedCertPath" : "!(signOK && hasFullVerifiedCertPath)");
  // The issuer button is offered only for a certificate that isn't self-signed and whose entry has
  // a path; a root has no issuer other than itself to show.
  bool hasParent = !status_.isSelfSigned && entry_ && entry_->getCertPathLength() > 0;
  if (hasParent) {
    TRACE("hasParent...");
    TRACE("isNotParent && hasParent...");
  }
  return textGroupBox(CE_CERT_SIGNATURE_VALIDITY, ok ? icons->getOkIconLarge() : icons->getErrorIconLarge(),
                      getSignatureText(), width, 0.5, hasParent);
}

// Icon and text are both derived from status_, the icon through validityHolds.
RefPtr<GroupBoxLumora> MfcUICertDialog::getValidityGroupBox(double width) {
  TRACE_SCOPE("MfcUICertDialog::getValidityGroupBox");
  DlgIconSet* icons = DlgIconSet::getInstance();
  bool ok = validityHolds(status_);
  return textGroupBox(CE_CERT_TITLE_VALIDITY, ok ? icons->getOkIconLarge() : icons->getErrorIconLarge(),
                      getValidityText(), width, 0.0, false);
}

// The icon is the same in every case; only the text depends on the status. init adds this box just
// when QCStatus is set.
RefPtr<GroupBoxLumora> MfcUICertDialog::getQualifiedGroupBox(double width) {
  TRACE_SCOPE("MfcUICertDialog::getQualifiedGroupBox");
  TRACE(status_.QCStatus && status_.validityStatusHD ? "hasQC && hasFullVerifiedCertPath"
                                                     : "!(hasQC && hasFullVerifiedCertPath)");
  return textGroupBox(CE_QUALIFIED_GRPTITLE, DlgIconSet::getInstance()->getQualifiedIconLarge(), getQualifiedText(),
                      width, 0.0, false);
}

namespace {
constexpr int kFingerprintLineBytes = 20;
constexpr double kFingerprintLineHeight = 1.5;  // one more text line of the list, in dialog units
}  // namespace

// Hashes the encoded certificate up to three times and shows one row for each digest. The list
// height depends on the wrapped lines, so the digests are computed before the list control is
// created.
RefPtr<GroupBoxLumora> MfcUICertDialog::getFingerprintGroupBox(double width) {
  TRACE_SCOPE("MfcUICertDialog::getFingerprintGroupBox");
  RefPtr<GroupBoxLumora> box(new GroupBoxLumora(UniString(cert(CE_FINGER_PRINT)), nullptr, ItemSize{10.0, 10.0}));
  const double inner = width - box->getFrameSize().width - 1.0;
  RefPtr<ItemGrid> grid(new ItemGrid(0, false, false));
  grid->addRow(new ItemSpace(inner, 0.0), 0);

  ByteVec der;
  cert_.certificateTree.node().getData(der);
  // Indexed by the HashAlgorithm number, so the order must follow those numbers; the range check
  // in the loop keeps the index within these eight names.
  static const char* const kNames[] = {"SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512", "MD5", "MD2", "RIPEMD-160"};
  std::vector<ListRow> rows;
  // SHA-1 and SHA-256, then the hash of the certificate's own signature when it is another.
  const std::string passes[] = {"1 3 14 3 2 26", "2 16 840 1 101 3 4 2 1", cert_.signatureAlgorithm.algorithm.oidText};
  std::vector<HashAlgorithm> shown;
  int extraLines = 0;
  for (int pass = 0; pass < 3; ++pass) {
    HashAlgorithm id = 0;
    getHashAlgorithm(passes[pass], id);
    // id starts at 0, the index of SHA-1, so 0 ends the loop here whether it means SHA-1, already
    // listed, or was never set. A certificate signed with SHA-256 thus gets two rows, one signed
    // with SHA-512 gets three.
    if (pass == 2 && (id == 0 || std::find(shown.begin(), shown.end(), id) != shown.end())) break;
    HashDigest digest;
    // A digest that can't be computed ends the loop: rows already made are kept, later passes are
    // not tried.
    if (!digest.init(passes[pass], der) || digest.bytes().empty()) break;
    if (id < 0 || id > 7) break;
    shown.push_back(id);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Each byte becomes two digits and a blank, 0xA3 for instance "A3 "; the blanks are where
    // wrapWords can break the value.
    for (uchar byte : digest.bytes()) {
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
      hex += ' ';
    }
    // At most 20 bytes (a SHA-1 value) a line, the lines alike: a longer
    // value wraps instead of running out of the column.
    const int bytes = static_cast<int>(digest.bytes().size());
    // Both divisions round up. 20 bytes stay on one line; 32 bytes need (32 + 19) / 20 = 2 lines
    // of 16; 64 bytes need 83 / 20 = 4 lines of 16.
    const int lines = (bytes + kFingerprintLineBytes - 1) / kFingerprintLineBytes;
    hex = wrapWords(0, hex, (bytes + lines - 1) / lines, "\n");
    rows.push_back(ListRow{UniString(kNames[id]), UniString(hex)});
    extraLines += lines - 1;
  }
  // The list grows by the wrapped lines, so that every row shows whole.
  fingerprints_ = new ListControl(ItemSize{inner, 5.6 + kFingerprintLineHeight * extraLines});
  fingerprints_->addExStyle(ui::WS_EX_CLIENTEDGE);
  fingerprints_->addColumn(ListColumn{UniString(cert(CE_FINGER_PRINT_ALGORITHM)), 0.1 * inner, true});
  fingerprints_->addColumn(ListColumn{UniString(cert(CE_FINGER_PRINT)), 0.88 * inner, true});
  grid->addRow(fingerprints_.get(), 0);
  fingerprints_->setRows(rows);
  box->spaceLeft = 0.5;
  box->spaceTop = 0.2;
  box->spaceRight = 0.5;
  box->spaceBottom = 0.5;
  box->setItem(grid.get());
  return box;
}

// Joins a statement on the signature with one on the path. Without a full path the signature
// counts as not verified, whatever signatureStatusHD says. A self-signed certificate gets no path
// statement.
UniString MfcUICertDialog::getSignatureText() const {
  UniString text;
  if (status_.hasFullCertPath) {
    if (status_.signatureStatusHD)
      text = cert(status_.isSelfSigned ? CE_SIGNATURE_VERIFIED_ROOT : CE_SIGNATURE_VERIFIED);
    else
      text = cert(status_.isSelfSigned ? CE_SIGNATURE_NOTVERIFIED_ROOT : CE_SIGNATURE_NOTVERIFIED);
  } else {
    text = cert(CE_SIGNATURE_NOTVERIFIED);
  }
  if (!status_.isSelfSigned) text += cert(status_.hasFullCertPath ? CE_SIGNATURE_HASFULLPATH : CE_SIGNATURE_HASNOFULLPATH);
  return text;
}

UniString MfcUICertDialog::getQualifiedText() const {
  UniString text(cert(status_.QCStatus ? CE_QUALIFIED_HASQC : CE_QUALIFIED_HASNOQC));
  text += cert(status_.hasFullCertPath ? CE_QUALIFIED_HASFULL : CE_QUALIFIED_HASNOFULL);
  return text;
}

// Builds the text from status_ alone, in this order: the model, the time with its source and
// result, the conclusion on the path, and then each reason on a line of its own. The message texts
// serve as format strings, so their placeholders must match the arguments passed here in number,
// order and type.
UniString MfcUICertDialog::getValidityText() const {
  // The test spares the flag calls when tracing is off; the text itself does not depend on it.
  if (traceIsOn()) {
    const CertVerifyStatus& s = status_;
    traceFlag("isSelfSigned", s.isSelfSigned);
    traceFlag("hasFullCertPath", s.hasFullCertPath);
    traceFlag("signatureStatus", s.signatureStatus);
    traceFlag("signatureStatusHD", s.signatureStatusHD);
    traceFlag("validityStatus", s.validityStatus);
    traceFlag("validityStatusHD", s.validityStatusHD);
    traceFlag("QCStatus", s.QCStatus);
    traceFlag("signTime", s.signTime);
    traceFlag("schale", s.schale);
    traceFlag("isFile", s.timeSourceIsFile);
  }
  const std::u16string model =
      cert(status_.schale ? CE_VALIDITY_STATEMENT_MODEL_SHELL : CE_VALIDITY_STATEMENT_MODEL_CHAIN);
  std::u16string text = wformat(cert(CE_VALIDITY_STATEMENT_MODEL_MAIN).c_str(), model.c_str());
  std::u16string t = UniString(Time::asn1Time2guiTime(status_.timeToCheckAgainst)).wstr();
  std::u16string timePart;
  // With a signing time the sentence also names the file or certificate that the time comes from;
  // otherwise it gives just the time.
  if (status_.signTime) {
    // A file's or certificate's name inside the dialog's sentence.
    const std::u16string name = escapeControls(UniString(status_.timeSourceName).wstr());
    std::u16string item = wformat(
        cert(status_.timeSourceIsFile ? CE_VALIDITY_STATEMENT_CURRENT_ITEM_FILE : CE_VALIDITY_STATEMENT_CURRENT_ITEM_CERT).c_str(),
        name.c_str());
    timePart = wformat(cert(CE_VALIDITY_STATEMENT_CURRENT_SIGN).c_str(), t.c_str(), item.c_str());
  } else {
    timePart = wformat(cert(CE_VALIDITY_STATEMENT_CURRENT_LOCAL).c_str(), t.c_str());
  }
  // Only the value 2 counts as passed; any other result gives the failed wording.
  std::u16string result =
      cert(status_.validityResult == 2 ? CE_VALIDITY_STATEMENT_CURRENT_RES_OK : CE_VALIDITY_STATEMENT_CURRENT_RES_FAILED);
  text += wformat(cert(CE_VALIDITY_STATEMENT_CURRENT_MAIN).c_str(), timePart.c_str(), result.c_str());
  // The English sentence ends without the blank the next one needs.
  if (!text.empty() && text.back() != u' ' && text.back() != u'\n') text += u' ';
  // A missing path is reported first and hides the verdict of pathHolds, which is asked only for a
  // full path. The self-signed wording is used only when that verdict is good.
  if (!status_.hasFullCertPath)
    text += cert(CE_VALIDITY_STATEMENT_PATH_NOTFULL);
  else if (pathHolds(status_))
    text += cert(status_.isSelfSigned ? CE_VALIDITY_STATEMENT_RES_OK_SELFSIGNED : CE_VALIDITY_STATEMENT_RES_OK);
  else
    text += cert(CE_VALIDITY_STATEMENT_RES_FAILED);
  // What the path validation found beside the model's results.
  for (const CertVerifyReason& reason : status_.reasons) text += u"\r\n" + escapeControls(UniString(certVerifyReasonText(reason)).wstr());
  return UniString(text);
}
