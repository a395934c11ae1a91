/*
 * Lets the user query a trust centre for a certificate's status or download a certificate, by
 * issuer and serial number, and shows the answer in the same window. TCVelmoraWex builds the panel
 * and holds its controls; DlgTrustcenter adds the window and the OK row. A click goes through
 * TCClickHandler to dispatchClick and on to query, which passes the field texts to the TCIfc and
 * then calls refresh. The TCIfc keeps the results, and the panel only copies them into its
 * controls.
 */
#include "gui/dialogs/DlgTrustcenter.h"

#include <algorithm>

#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/DlgMetrics.h"
#include "gui/dialogs/DlgOcspI.h"
#include "messages/DlgMsgMap.h"

namespace {

UniString text(int key) { return UniString(getDlgMsgText(key)); }

// Measures the label text itself, so the columns below fit whatever texts the message table
// returns.
double widthOf(int key) { return calculateTextSize(text(key), false, nullptr, 0.0).width; }

}  // namespace

TCVelmoraWex::~TCVelmoraWex() {
  algorithmValue_.reset();
  signatureValue_.reset();
  downloadButton_.reset();
  displayButton_.reset();
  queryButton_.reset();
  certStatusField_.reset();
  serialField_.reset();
  issuerField_.reset();
  panel_.reset();
}

ItemBox* TCVelmoraWex::getTCItem(double width, double left, double top, double right, double bottom, TCIfc* t,
                                 const X509Certificate& certificate) {
  // Certificate and interface are stored before the check for an existing panel, so a repeated
  // call updates both but leaves the controls as they are. A null t keeps the interface set
  // earlier.
  certificate_ = certificate;
  if (t != nullptr) setTCIfc(t);
  TCIfc* tc = getTCIfc();
  if (panel_) return panel_.get();

  ItemSize b = DlgMetrics::getInstance()->getNarrowButtonSize();
  RefPtr<TCClickHandler> handler(new TCClickHandler(this));
  double o = width - (left + right);
  panel_ = makePanel(left, top, right, bottom);
  panel_->add(new ItemSpace(o, 0.0));

  // The wider of the two labels sets the column, so that both fields start at the same position.
  double lw = std::max(widthOf(DLG_TCVELMORA_ISSUER_LABEL), widthOf(DLG_TCVELMORA_SERIAL_LABEL));
  // The field is a reference to the member, so query can later read what the user typed. The
  // fields aren't read-only: the certificate only supplies their first values.
  auto fieldRow = [&](int labelKey, RefPtr<Edit>& field, const UniString& value) {
    RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
    row->add(new ItemSpace(1.0, 0.0));
    row->add(new Label(text(labelKey), ItemSize{lw, 1.8}));
    row->add(new ItemSpace(1.0, 0.0));
    // Gap, label, gap and field add up to o: with o at 32.0 and a label of 6.0 the field gets
    // 24.0.
    field = new Edit(UniString(), ItemSize{o - (lw + 2.0), 1.5});
    field->multiLine = false;
    field->vScroll = false;
    field->autoHScroll = true;
    if (tc != nullptr) field->setText(value);
    row->add(field.get());
    panel_->add(row.get());
  };
  fieldRow(DLG_TCVELMORA_ISSUER_LABEL, issuerField_, tc != nullptr ? tc->getIssuerText(certificate_) : UniString());
  fieldRow(DLG_TCVELMORA_SERIAL_LABEL, serialField_, tc != nullptr ? tc->getSerialText(certificate_) : UniString());
  panel_->add(new ItemSpace(0.0, 0.5));

  RefPtr<GroupBoxLumora> query(new GroupBoxLumora(text(DLG_TCVELMORA_STATUSABFRAGE_GRP), nullptr, ItemSize{10.0, 10.0}));
  query->spaceLeft = 0.5;
  query->spaceTop = 0.2;
  query->spaceRight = 0.5;
  query->spaceBottom = 0.4;
  double inner = o - (query->getFrameSize().width + 1.0);
  // The widest of these labels plus 1.0 as distance to the value; 1.0 is the lower bound.
  double lc = 1.0;
  for (int key : {DLG_TCVELMORA_TCABFRAGE, DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_SIGNSTATUS,
                  DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_LABEL, DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_MICALG,
                  DLG_TCVELMORA_DOWNLOAD_LABEL})
    lc = std::max(lc, 1.0 + widthOf(key));
  // Moves the label and value columns to the right edge: with inner at 30.0, a button of 8.0 and
  // lc at 12.0, the indent is 10.0 and the three add up to inner.
  double indent = inner - (b.width + lc);
  auto row = [&](double height, int labelKey, DlgItem* value) {
    RefPtr<ItemBox> r(new ItemBox(true, false, false, false, false));
    r->add(new ItemSpace(indent, height));
    r->add(new Label(text(labelKey), ItemSize{lc, 1.0}));
    r->add(value);
    return r;
  };
  auto heading = [&](int key) { return RefPtr<FormattedLabel>(new FormattedLabel(text(key), 10.0, true, true)); };
  queryButton_ = new Button(text(DLG_TCVELMORA_STATUSABFRAGE_BUTTON), b);
  queryButton_->clickHandler = handler.get();
  displayButton_ = new Button(text(DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_BUTTON), b);
  displayButton_->clickHandler = handler.get();
  // Starts disabled; refresh enables it once the interface reports a response certificate.
  displayButton_->setEnabled(false);
  // With the indent computed above this comes to the button width, 8.0, so texts and buttons share
  // one column.
  signatureValue_ = new Label(UniString(), ItemSize{inner - lc - indent, 2.0});
  algorithmValue_ = new Label(UniString(), ItemSize{inner - lc - indent, 2.0});
  certStatusField_ = new Edit(UniString(), ItemSize{inner, 10.0});
  certStatusField_->multiLine = true;
  certStatusField_->vScroll = true;
  certStatusField_->hScroll = true;
  certStatusField_->setReadOnly(true);

  RefPtr<ItemBox> content(new ItemBox(false, false, false, false, false));
  content->add(new ItemSpace(inner, 0.2));
  content->add(heading(DLG_TCVELMORA_STATUSABFRAGE_LABEL).get());
  content->add(row(2.0, DLG_TCVELMORA_TCABFRAGE, queryButton_.get()).get());
  content->add(heading(DLG_TCVELMORA_STATUS_TECHNISCHEPRUEFUNG).get());
  content->add(row(2.0, DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_SIGNSTATUS, signatureValue_.get()).get());
  content->add(new ItemSpace(0.0, 0.2));
  content->add(row(2.3, DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_LABEL, displayButton_.get()).get());
  content->add(row(2.0, DLG_TCVELMORA_STATUSABFRAGE_ORIGINATOR_MICALG, algorithmValue_.get()).get());
  content->add(new ItemSpace(0.0, 0.2));
  content->add(heading(DLG_TCVELMORA_CERTSTATUS).get());
  content->add(certStatusField_.get());
  content->add(new ItemSpace(0.0, 0.2));
  query->setItem(content.get());
  panel_->add(query.get());
  panel_->add(new ItemSpace(0.0, 0.5));

  RefPtr<GroupBoxLumora> download(new GroupBoxLumora(text(DLG_TCVELMORA_DOWNLOAD_GRP), nullptr, ItemSize{10.0, 10.0}));
  download->spaceLeft = 0.5;
  download->spaceTop = 0.2;
  download->spaceRight = 0.5;
  download->spaceBottom = 0.4;
  downloadButton_ = new Button(text(DLG_TCVELMORA_DOWNLOAD_BUTTON), b);
  downloadButton_->clickHandler = handler.get();
  RefPtr<ItemBox> downloadContent(new ItemBox(false, false, false, false, false));
  downloadContent->add(new ItemSpace(inner, 0.0));
  // Reuses the row helper, and with it the indent of the query group, so this button lines up with
  // those above. That works because both groups have the same side spacing.
  downloadContent->add(row(2.0, DLG_TCVELMORA_TCABRUF, downloadButton_.get()).get());
  download->setItem(downloadContent.get());
  panel_->add(download.get());

  // Shows texts the interface already holds, for instance from an earlier query, before a button
  // is pressed.
  if (tc != nullptr) {
    signatureValue_->setText(tc->getSignatureStatusText());
    algorithmValue_->setText(tc->getMicAlgorithmText());
    certStatusField_->setText(tc->getCertStatusText());
  }
  return panel_.get();
}

// Needs a non-null tc, which query checks before. The controls are tested one by one, so the call
// does nothing to a panel not yet built.
void TCVelmoraWex::refresh(TCIfc* tc) {
  if (displayButton_) displayButton_->setEnabled(tc->hasResponseCert());
  if (signatureValue_) signatureValue_->setText(tc->getSignatureStatusText());
  if (algorithmValue_) algorithmValue_->setText(tc->getMicAlgorithmText());
  if (certStatusField_) certStatusField_->setText(tc->getCertStatusText());
}

void TCVelmoraWex::query(bool download) {
  TRACE_SCOPE("TCVelmoraWex::query");
  // The fields exist only after getTCItem, so a call before that ends here.
  if (!issuerField_ || !serialField_) return;
  TCIfc* tc = getTCIfc();
  if (tc == nullptr) {
    TRACE("tcIfc == NULL");
    return;
  }
  // The texts as the user left them in the fields.
  if (download)
    tc->downloadCert(issuerField_->getText(), serialField_->getText());
  else
    tc->proofCertStatus(issuerField_->getText(), serialField_->getText());
  // Runs after both kinds of request, whatever came of them, so the panel shows the interface's
  // current state and no leftover of the previous query.
  refresh(tc);
}

void TCVelmoraWex::clickProofCert() {
  TRACE_SCOPE("TCVelmoraWex::clickProofCert");
  TRACE("clickProofCert");
  query(false);
}

void TCVelmoraWex::clickDownloadCert() {
  TRACE_SCOPE("TCVelmoraWex::clickDownloadCert");
  TRACE("clickDownloadCert");
  query(true);
}

// Only displays the certificate already received, so no refresh follows.
void TCVelmoraWex::clickViewCert() {
  TRACE_SCOPE("TCVelmoraWex::clickViewCert");
  TRACE("clickViewCert");
  TCIfc* tc = getTCIfc();
  if (tc == nullptr)
    TRACE("tcIfc == NULL");
  else
    tc->viewResponseCert();
}

// Null is handled first, since before getTCItem the button members are null too and would match.
// Handled clicks return 1, unknown items their own pointer as a number.
intptr_t TCVelmoraWex::dispatchClick(DlgItem* button) {
  if (button == nullptr) return 0;
  if (button == queryButton_.get()) {
    clickProofCert();
    return 1;
  }
  if (button == displayButton_.get()) {
    clickViewCert();
    return 1;
  }
  if (button == downloadButton_.get()) {
    clickDownloadCert();
    return 1;
  }
  return reinterpret_cast<intptr_t>(button);
}

DlgTrustcenter::~DlgTrustcenter() { bottomRow_.reset(); }

bool DlgTrustcenter::showDialog(TCIfc* tc, X509Certificate certificate) {
  DlgTrustcenter dialog;
  return dialog.runDlg(tc, certificate, DlgMetrics::getInstance()->getTrustcenterDialogWidth());
}

// The panel's bottom margin is 0.0 because the OK row has a top margin of its own.
bool DlgTrustcenter::runDlg(TCIfc* tc, const X509Certificate& certificate, double width) {
  TRACE_SCOPE("DlgTrustcenter::runDlg");
  prepareServiceDialog(*this, text(DLG_TCVELMORA_TITLE), getTCItem(width, 0.5, 0.5, 0.5, 0.0, tc, certificate));
  // Uses the same narrow buttons as the panel: with a width of 33.0 and a button of 8.0 the spacer
  // before OK is 24.0.
  bottomRow_ = makeOkRow(width, DlgMetrics::getInstance()->getNarrowButtonSize());
  setBottomItem(bottomRow_.get());
  return DoModalLeavingParent();
}
