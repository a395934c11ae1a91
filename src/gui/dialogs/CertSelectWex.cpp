/*
 * Drives a panel that lists certificates and shows the signature, validity and type of the
 * selected one. Entries are copied into first_ and turned into rows; panel events come back
 * through update, which refreshes the status or opens the details dialog. An entry is judged when
 * its status is first needed, and status.evaluated keeps the result for later calls.
 * selectedIndex_ links the steps: showCertStatus reads it from the panel, and the status and
 * details methods work on the entry it addresses.
 */
#include "gui/dialogs/CertSelectWex.h"

#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "messages/CertMsgMap.h"

CertSelectWex::CertSelectWex(bool restrictionLine) : panel_(restrictionLine) {}

// The panel goes before the observer part: it detaches this object itself.
CertSelectWex::~CertSelectWex() = default;

TimeItem CertSelectWex::getTimeItem(int) { return TimeItem(); }

void CertSelectWex::addVerdictFindings(int, CertVerifyStatus&) {}

int CertSelectWex::verdictMark(int) { return 0; }

// The caller's findings go in after the proof has worked on the status, and evaluated is set last.
// Callers test that flag first, so the findings are not added again at each repaint of the panel.
void CertSelectWex::judgeEntry(int index, ItemDialogEntry& entry, const TimeItem& time) {
  CertStatusProof proof(time);
  proof.certStatusProofCert(entry.certificate, entry.status);
  addVerdictFindings(index, entry.status);
  entry.status.evaluated = true;
}

// The second list continues the numbering of the first. With 3 and 2 entries and twoLists_ set,
// index 3 is second_[0], index 4 is second_[1] and index 5 gives null. With twoLists_ unset, 3
// already gives null, as does -1 in both cases.
ItemDialogEntry* CertSelectWex::entryAt(int index) {
  if (index >= 0 && index < first_.count()) return first_[index];
  if (twoLists_ && index >= first_.count() && index < first_.count() + second_.count())
    return second_[index - first_.count()];
  return nullptr;
}

DlgItem* CertSelectWex::getCertSelectItem(ItemSize size, double left, double top, double right, double bottom,
                                          bool twoLists, bool usageSuffix, double widestWidth) {
  TRACE_SCOPE("CertSelectWex::getCertSelectItem");
  // Set before setCertEntries runs below, since entryAt depends on it for indexes past the first
  // list.
  twoLists_ = twoLists;
  UniStringArray titles;
  titles.add(UniString(getCertMsgText(CE_CERT_SUBJECT_INFO)));
  titles.add(UniString(getCertMsgText(CE_CERT_ISSUER_INFO)));
  titles.add(UniString(getCertMsgText(CE_CERT_SERIAL_NUMBER)));
  panel_.addObserver(this);
  addObservable(&panel_);
  TRACE("this=%#lx, obs(%#lx)", reinterpret_cast<unsigned long>(&panel_), reinterpret_cast<unsigned long>(this));
  // The rows first: the panel's width and its columns follow them.
  panel_.widestWidth = widestWidth;
  panel_.setSubjectRows(entryRows());
  DlgItem* item = panel_.createItem(size, left, top, right, bottom, UniString(getCertMsgText(CE_CERT_CERTSTATUS)),
                                    titles, UniString(getCertMsgText(CE_LABEL_INFORMATION)),
                                    UniString(getCertMsgText(CE_LABEL_DETAILS)), twoLists, usageSuffix);
  // Passing first_ itself skips the copying and only selects and shows an entry, so the entries
  // must have been put into firstEntries() before this call.
  setCertEntries(first_);
  return item;
}

void CertSelectWex::setCertEntries(PtrArray<ItemDialogEntry>& entries) {
  TRACE_SCOPE("CertSelectWex::setCertEntries");
  // The caller may hand in first_ itself; without this test, the list would be copied onto itself.
  if (&entries != &first_) {
    if (entries.count() != first_.count()) {
      first_.clear();
      for (int i = 0; i < entries.count(); ++i) first_.add(new ItemDialogEntry(entries.at(i)));
    } else {
      // With equal counts the entries are overwritten in place, so pointers to them stay valid. A
      // different count replaces the entry objects.
      for (int i = 0; i < entries.count(); ++i) first_.at(i) = entries.at(i);
    }
  }
  ListRows rows = entryRows();
  if (first_.count() == 0) {
    selectedIndex_ = -1;
  } else {
    selectedIndex_ = 0;
    UniString usage, t1, t2, t3, t4;
    bool sig = false, val = false, qual = false, restricted = false;
    // Called for its side effect: it judges entry 0 if that has not been done. The texts and flags
    // are dropped, and showCertStatus fetches them again for the index the panel reports.
    getCurrentCertStatus(usage, sig, t1, val, t2, qual, t3, restricted, t4);
  }
  panel_.setSubjectRows(rows);
  showCertStatus();
}

// Row i belongs to first_ entry i, which lets entryAt use the panel's index directly. The cells
// follow the column titles: subject, issuer, serial number. "2 5 4 3" is the X.500 common name and
// "2 5 4 10" the organisation name.
ListRows CertSelectWex::entryRows() {
  ListRows rows;
  for (int i = 0; i < first_.count(); ++i) {
    const X509Certificate& cert = first_.at(i).certificate;
    // Names from the certificates, each one line of its row.
    rows.push_back(ListRow{UniString(escapeControls(cert.getSubjectLabel("2 5 4 3"))),
                           UniString(escapeControls(cert.getIssuerLabelText("2 5 4 10"))),
                           UniString(escapeControls(cert.serialNumber))});
  }
  return rows;
}

void CertSelectWex::update(Observable*) {
  // The observable is not looked at; the panel is asked what happened. A selection change takes
  // precedence over a details request.
  if (panel_.isSelectionChange())
    showCertStatus();
  else if (panel_.isDetailsRequest())
    handleCertDetailPressed();
}

void CertSelectWex::showCertStatus() {
  TRACE_SCOPE("CertSelectWex::showCertStatus");
  selectedIndex_ = panel_.getSelectedIndex();
  if (entryAt(selectedIndex_) != nullptr) {
    UniString usage, t1, t2, t3, t4;
    bool sig = false, val = false, qual = false, restricted = false;
    getCurrentCertStatus(usage, sig, t1, val, t2, qual, t3, restricted, t4);
    panel_.setSignatureStatus(t1);
    panel_.setValidityStatus(t2);
    panel_.setCertificateType(t3, usage);
    panel_.addRestrictionText(t4);
    DlgIconSet* icons = DlgIconSet::getInstance();
    panel_.setSignatureIcon(sig ? icons->getOkIcon() : icons->getErrorIcon());
    // verdictMark is asked only when the entry's own status holds, so an override can lower a good
    // mark but cannot turn a failed one into ok.
    const int mark = val ? verdictMark(selectedIndex_) : 2;
    panel_.setValidityIcon(mark == 0 ? icons->getOkIcon() : mark == 1 ? icons->getInfoIcon() : icons->getErrorIcon());
    panel_.setCertificateTypeIcon(qual ? icons->getQualifiedIcon() : icons->getInfoIcon());
  } else {
    panel_.setSignatureStatus(UniString());
    panel_.setValidityStatus(UniString(getCertMsgText(CE_CERT_NOCERT_PRESENT)));
    panel_.setCertificateType(UniString(), UniString());
    panel_.setSignatureIcon(0);
    panel_.setValidityIcon(0);
    panel_.setCertificateTypeIcon(0);
  }
}

// Results travel in the out parameters; the return value is false on both paths. Without an entry,
// restricted and text4 keep the caller's values, and text4 is otherwise written only for a
// restricted certificate, so callers pass them initialised.
bool CertSelectWex::getCurrentCertStatus(UniString& usage, bool& signatureOk, UniString& text1, bool& validityOk,
                                         UniString& text2, bool& qualified, UniString& text3, bool& restricted,
                                         UniString& text4) {
  TRACE_SCOPE("CertSelectWex::getCurrentCertStatus");
  usage = UniString();
  text1 = getCertMsgText(CE_CERT_SIGNATURE_VALIDITY);
  text2 = getCertMsgText(CE_CERT_VALIDITY);
  ItemDialogEntry* entry = entryAt(selectedIndex_);
  if (entry == nullptr) {
    TRACE("No cert selected");
  } else if (entry->status.signTime) {
    TRACE("Cert validity signTime");
    text2 = getCertMsgText(CE_CERT_VALIDITY_SIGNTIME);
  }
  text3 = getCertMsgText(CE_PRIMITIVCERT_GRPTITLE);
  if (entry == nullptr) {
    signatureOk = validityOk = qualified = false;
    return false;
  }
  CertVerifyStatus& status = entry->status;
  if (!status.evaluated) judgeEntry(selectedIndex_, *entry, getTimeItem(selectedIndex_));
  signatureOk = status.signatureStatusHD;
  // A path that is not trusted or has findings is not shown as valid.
  validityOk = validityHolds(status);
  qualified = status.QCStatus;
  const KeyUsage& keyUsage = entry->certificate.keyUsage;
  // Puts the separator before every text but the first: two usages give "A,\r\nB", with nothing
  // trailing.
  auto appendUsage = [&](int key) {
    if (!usage.empty()) usage += u",\r\n";
    usage += getCertMsgText(key);
  };
  if (keyUsage.nonRepudiation) appendUsage(qualified ? CE_CERT_USAGE_Q_NON_REP : CE_CERT_USAGE_NON_REP);
  if (keyUsage.digitalSignature) appendUsage(CE_CERT_USAGE_DIGITAL_SIGNATURE);
  // Both encipherment bits share one text, so a certificate with both set lists it once.
  if (keyUsage.keyEncipherment || keyUsage.dataEncipherment) appendUsage(CE_CERT_USAGE_DATA_ENC_OR_KEY_ENC);
  if (qualified) {
    text3 = getCertMsgText(CE_QUALIFIED_GRPTITLE);
    // Restrictions are reported for qualified certificates only; for others the flag is false even
    // if the certificate carries one.
    restricted = entry->certificate.restriction.present || entry->certificate.monetaryLimit.present;
  } else {
    restricted = false;
  }
  if (restricted) text4 = getCertMsgText(CE_RESTRICTIONS_AVAILABLE_LABLE);
  return false;
}

void CertSelectWex::handleCertDetailPressed() {
  TRACE_SCOPE("CertSelectWex::handleCertDetailPressed");
  TRACE("Selected %d / %d", selectedIndex_, first_.count());
  ItemDialogEntry* entry = entryAt(selectedIndex_);
  if (entry == nullptr) return;
  TRACE("Cert %s", entry->certificate.getSubjectLabel("2 5 4 3").c_str());
  // showCertDialog refuses such a certificate too, but would still set the manager's compare mode
  // before returning.
  if (!entry->certificate.valid) return;
  TRACE("show cert dialog...");
  // Judged here, with the caller's findings, so the details dialog shows
  // the status the panel shows.
  TimeItem time = getTimeItem(selectedIndex_);
  if (!entry->status.evaluated) judgeEntry(selectedIndex_, *entry, time);
  DlgCertViewWex viewer;
  viewer.showCertDialog(0, entry->certificate, entry->status, time);
}
