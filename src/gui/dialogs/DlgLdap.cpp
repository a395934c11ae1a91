/*
 * Presents the result of an LDAP query that has already run and forwards the two buttons of its
 * panel. showDialog puts a DlgLdap on the stack, runDlg has getLdapItem build the panel, adds the
 * OK row and enters the modal loop. A click travels from the button through LdapClickHandler to
 * dispatchClick, which compares pointers and calls the matching click method. The panel's look
 * comes from the helpers shared with the OCSP dialog.
 */
#include "gui/dialogs/DlgLdap.h"

#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/DlgMetrics.h"
#include "gui/dialogs/DlgOcspI.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "messages/DlgMsgMap.h"

namespace {

UniString text(int key) { return UniString(getDlgMsgText(key)); }

}  // namespace

LdapWex::~LdapWex() {
  certificate_.reset();
  downloadButton_.reset();
  responseCertButton_.reset();
  panel_.reset();
}

ItemBox* LdapWex::getLdapItem(double width, double left, double top, double right, double bottom, LdapIfc* ldap,
                              X509Certificate certificate, UniString serverAddress, UniString resultText,
                              bool certStatus, const UniString& certStatusText, bool queryStatus,
                              const UniString& queryStatusText) {
  TRACE_SCOPE("LdapWex::getLdapItem");
  // The panel is built once: a later call returns the existing one and ignores its arguments. The
  // pointer stays owned by panel_.
  if (panel_) return panel_.get();
  if (traceIsOn()) {
    TRACE("Result:\r\n%s", resultText.toString().c_str());
    TRACE("CertStatus:\r\n%s", certStatusText.toString().c_str());
    TRACE("Status:\r\n%s", queryStatusText.toString().c_str());
  }
  ldap_ = ldap;
  certificate_ = certificate;
  ItemSize b = DlgMetrics::getInstance()->getButtonSize();
  // One handler serves both buttons. This local reference ends with the function, so the buttons'
  // clickHandler has to keep the object alive.
  RefPtr<LdapClickHandler> handler(new LdapClickHandler(this));
  // Width left between the side margins: 30.0 with 0.5 on both sides gives 29.0.
  double o = width - (left + right);
  panel_ = makePanel(left, top, right, bottom);
  panel_->add(makeServerLine(serverAddress, o).get());

  responseCertButton_ = new Button(text(DLG_LDAP_BUTTON_RESPONSECERT), b);
  responseCertButton_->clickHandler = handler.get();
  responseCertButton_->setEnabled(certificate_.valid);
  downloadButton_ = new Button(text(DLG_LDAP_BUTTON_CRLSAVE), b);
  downloadButton_->clickHandler = handler.get();
  // A null ldap is allowed and only turns the download off.
  downloadButton_->setEnabled(ldap_ != nullptr && ldap_->couldDownloadCrl());
  panel_->add(makeVerdictGroup(text(DLG_CERTIFICATE_STATUS), o, certStatus, certStatusText, false,
                               [&](ItemBox& content, double inner) {
                                 content.add(new ItemSpace(0.0, 0.4));
                                 RefPtr<ItemBox> buttons(new ItemBox(true, false, false, false, false));
                                 buttons->add(responseCertButton_.get());
                                 // Fills the space between the buttons so that the second ends at
                                 // the right edge: with an inner width of 27.0 and buttons of 9.0
                                 // the gap is 9.0.
                                 buttons->add(new ItemSpace(inner - 2 * b.width, 0.0));
                                 buttons->add(downloadButton_.get());
                                 content.add(buttons.get());
                               })
                  .get());
  panel_->add(new ItemSpace(0.0, 0.5));
  addAnswerField(*panel_, text(DLG_LDAP_RESPONSE), resultText, ItemSize{o, 18.0});
  panel_->add(new ItemSpace(0.0, 0.5));
  panel_->add(makeVerdictGroup(text(DLG_LDAP_QUERY_STATUS), o, queryStatus, queryStatusText, true).get());
  return panel_.get();
}

void LdapWex::clickResponseCert() {
  TRACE_SCOPE("LdapWex::clickResponseCert");
  // Not yet verified: checked at the current time.
  CertVerifyStatus status;
  status.evaluated = false;
  // The status is a local that is dropped afterwards, so what the certificate dialog finds doesn't
  // change the verdict shown in this panel.
  DlgCertViewWex().showCertDialogForStatus(0, certificate_, status);
}

void LdapWex::clickDownloadCrl() {
  if (ldap_ != nullptr) ldap_->downloadCrl();
}

// Returns 1 for a click handled here, 0 for null and otherwise the pointer itself as a number.
// Null is sorted out first because a button not yet created also compares as null.
intptr_t LdapWex::dispatchClick(DlgItem* button) {
  if (button == nullptr) return 0;
  if (button == responseCertButton_.get()) {
    clickResponseCert();
    return 1;
  }
  if (button == downloadButton_.get()) {
    clickDownloadCrl();
    return 1;
  }
  return reinterpret_cast<intptr_t>(button);
}

// After this body the LdapWex part is destroyed and then Dialog, so the panel's own references are
// gone before the window base is.
DlgLdap::~DlgLdap() { bottomRow_.reset(); }

bool DlgLdap::showDialog(LdapIfc* ldap, X509Certificate certificate, UniString serverAddress, UniString resultText,
                         bool certStatus, UniString certStatusText, bool queryStatus, UniString queryStatusText) {
  DlgLdap dialog;
  return dialog.runDlg(ldap, certificate, serverAddress, resultText, certStatus, certStatusText, queryStatus,
                       queryStatusText, DlgMetrics::getInstance()->getLdapOcspDialogWidth());
}

bool DlgLdap::runDlg(LdapIfc* ldap, const X509Certificate& certificate, const UniString& serverAddress,
                     const UniString& resultText, bool certStatus, const UniString& certStatusText, bool queryStatus,
                     const UniString& queryStatusText, double width) {
  TRACE_SCOPE("DlgLdap::runDlg");
  // The panel is built while the arguments are evaluated, so it is complete when
  // prepareServiceDialog places it. Its bottom margin is 0.0 because the OK row brings its own top
  // margin.
  prepareServiceDialog(*this, text(DLG_LDAP_TITLE),
                       getLdapItem(width, 0.5, 0.5, 0.5, 0.0, ldap, certificate, serverAddress, resultText,
                                   certStatus, certStatusText, queryStatus, queryStatusText));
  bottomRow_ = makeOkRow(width, DlgMetrics::getInstance()->getButtonSize());
  setBottomItem(bottomRow_.get());
  return DoModalLeavingParent();
}
