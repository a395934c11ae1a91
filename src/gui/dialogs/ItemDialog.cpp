#include "gui/dialogs/ItemDialog.h"

#include <unistd.h>

#include <algorithm>


#include "asn1/Time.h"
#include "certstore/X509Manager.h"
#include "container/QvtData.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/ItemLayout.h"
#include "gui/dialogs/ItemDialogActions.h"
#include "messages/DlgMsgMap.h"

namespace {

UniString dlgText(int32_t id) { return UniString(getDlgMsgText(id)); }

UniString guiTime(const std::string& asn1) { return UniString(Time::asn1Time2guiTime(asn1).c_str()); }

ItemLine* column() { return new ItemLine(false, true, false); }
ItemLine* row() { return new ItemLine(true, true, false); }

ItemBox* equalColumn() { return new ItemBox(false, false, false, true, false); }

bool hasLocalTime(const QvtCertItem& signer) { return signer.timeKind == 1 || signer.timeKind == 3; }

}  // namespace

bool setTimeToCheck(CertVerifyStatus& status, const CheckTimeRecord& record) {
  if (status.timeToCheckAgainst == record.time) return false;
  status.timeToCheckAgainst = record.time;
  status.signTime = record.timeGiven;
  status.schale = record.flag2;
  status.timeSourceIsFile = record.flag3;
  status.timeSourceName = UniString(record.itemName).toString();
  status.evaluated = false;
  return true;
}

QvtData* ItemDialog::item() const {
  ItemDialogDataView* view = logic != nullptr ? logic->getDataView() : nullptr;
  return view != nullptr ? view->item : nullptr;
}

QvtCertItem* ItemDialog::signerAt(int row, QvtData** signedItem, int* indexInItem) const {
  ItemDialogDataView* view = logic != nullptr ? logic->getDataView() : nullptr;
  if (view == nullptr || row < 0) return nullptr;
  std::vector<QvtData*> items = view->signedItems;
  if (items.empty()) items.push_back(view->item);
  for (QvtData* data : items) {
    int count = data != nullptr ? data->getCertItemCount() : 0;
    if (row < count) {
      if (signedItem != nullptr) *signedItem = data;
      if (indexInItem != nullptr) *indexInItem = row;
      return data->getCertItem(row);
    }
    row -= count;
  }
  return nullptr;
}

int ItemDialog::signerCount() const {
  int n = 0;
  while (signerAt(n) != nullptr) ++n;
  return n;
}

// The verdict's findings about the signer that the certificate's own status
// does not hold: a key usage or an extended key usage that allows no
// signing makes its path not valid, as the verdict says; a revocation after
// the signing time the signer merely claims makes the signer's verdict not
// "valid", so neither is the dialog's mark, while its path holds.
void ItemDialog::addVerdictFindings(int index, CertVerifyStatus& status) {
  QvtCertItem* signer = signerAt(index);
  if (signer == nullptr || !signer->path.judged) return;
  const std::string subject = signer->certificate.getSubjectLabel("2 5 4 3");
  auto holds = [&status](int32_t code) {
    for (const CertVerifyReason& reason : status.reasons)
      if (reason.code == code) return true;
    return false;
  };
  if (!signer->path.keyUsageOk && !holds(kReasonKeyUsageNotSigning))
    status.reasons.push_back({kReasonKeyUsageNotSigning, 0, subject, std::string()});
  for (const CertVerifyReason& reason : signer->path.reasons)
    if (reason.code == kReasonPurposeNotSigning && !holds(kReasonPurposeNotSigning)) status.reasons.push_back(reason);
  if (signer->path.revocation == 3)
    status.reasons.push_back({kReasonRevokedAfterClaim, 0, subject, signer->path.revocationText});
}

// A signer whose revocation neither its CRLs nor an online check decided is
// verified locally only: its validity is not shown as held; an online
// answer that makes it not valid (unknown to its responder) marks it so.
int ItemDialog::verdictMark(int index) {
  const QvtCertItem* signer = signerAt(index);
  if (signer == nullptr || !signer->path.judged) return 0;
  if (signer->path.online == 1 || signer->path.online == 3) return 2;
  return signer->path.revocation == 0 && signer->path.online != 0 ? 1 : 0;
}

std::string ItemDialog::notVerifiedReason() const {
  ItemDialogDataView* view = logic != nullptr ? logic->getDataView() : nullptr;
  QvtData* data = item();
  if (view == nullptr || data == nullptr) return std::string();
  std::vector<QvtData*> items = view->signedItems;
  if (items.empty()) items.push_back(data);
  if (data->subjectInfo.dataModified) return std::string();
  std::string reason;
  for (QvtData* signedItem : items) {
    if (signedItem == nullptr || signedItem->subjectInfo.dataModified) return std::string();
    for (int i = 0; reason.empty() && i < signedItem->getCertItemCount(); ++i)
      if (const QvtCertItem* signer = signedItem->getCertItem(i); signer == nullptr) {
        continue;
      } else if (!signer->verified) {
        reason = signer->documentFault;
      } else if (!signer->unsupportedAlgorithm.empty()) {
        // Its path holds a certificate signed with an unsupported algorithm.
        reason = notSupportedText(signer->unsupportedAlgorithm);
      }
  }
  return reason;
}

CheckTimeRecord ItemDialog::checkTimeOf(int index) const {
  CheckTimeRecord record;
  QvtData* data = item();
  QvtCertItem* signer = signerAt(index);
  if (signer != nullptr) {
    record.time = signer->signTime;
    record.timeGiven = !signer->signTime.empty();
  }
  record.flag2 = true;
  record.flag3 = true;
  if (data != nullptr) record.itemName = UniString(data->getItemName().c_str());
  return record;
}

ItemDialog::ItemDialog(ItemDialogGuiIfc* guiIn, ItemDialogLogicIfc* logicIn, ResultIconSource* iconsIn,
                       GenTimeStampThread* factory)
    : CertSelectWex(true), gui(guiIn), logic(logicIn), icons(iconsIn), timeStampFactory(factory) {
  TRACE_SCOPE("ItemDialog::ItemDialog");
  RefPtr<Icon> windowIcon;
  if (icons->getDialogIcon(windowIcon)) setIconOfItem(windowIcon);

  QvtData* data = item();
  // A row for every signer of every signed item (each signature of a PDF).
  // A certificate whose key does not open the signature is no signer's: its
  // row names nobody.
  for (int i = 0; i < signerCount(); ++i) {
    ItemDialogEntry entry(-1);
    if (QvtCertItem* signer = signerAt(i); signer != nullptr && signer->keyFit != 0)
      entry.certificate = signer->certificate;
    setTimeToCheck(entry.status, checkTimeOf(i));
    firstEntries().add(new ItemDialogEntry(entry));
  }

  QvtCertItem* first = signerAt(0);
  // As wide as the wider of its two texts: neither wraps.
  const double kindWidth = std::max(calculateTextSize(dlgText(DLG_ITEMDLG_SIGNTIME_LOCAL), false, nullptr, 0.0).width,
                                    calculateTextSize(dlgText(DLG_ITEMDLG_SIGNTIME_TS), false, nullptr, 0.0).width);
  const double kindGrowth = std::max(0.0, kindWidth + 0.5 - 7.0);
  timeKindLabel = new FormattedLabel(dlgText(DLG_ITEMDLG_SIGNTIME_LOCAL), 7.0 + kindGrowth, true, true);
  timeValueLabel = new FormattedLabel(guiTime(first != nullptr ? first->signTime : std::string()), 13.5, true, true);
  const double standardWidth = StandardButtonSize.width;
  timestampButton = new Button(dlgText(DLG_ITEMDLG_SIGNTIME_STS), ItemSize{standardWidth + 2.0, 1.8});
  timestampButton->clickHandler = new TSClickHdl(this, timestampButton.get());

  ItemDialogDataView* shown = logic->getDataView();
  // Unsigned additions hold no signature: what is verified are the signed
  // revisions before them, and the file is never told unchanged.
  const bool additions = shown != nullptr && shown->unsignedAdditions;
  dataValid = data != nullptr && (additions || data->subjectInfo.allSignaturesVerified) && notVerifiedReason().empty();
  // The item the status names: the first that does not hold, where one
  // does not (an item without a signature of a container holds nothing).
  QvtData* named = nullptr;
  if (shown != nullptr)
    for (QvtData* signedItem : shown->signedItems)
      if (signedItem != nullptr &&
          (!signedItem->subjectInfo.allSignaturesVerified || signedItem->getCertItemCount() == 0)) {
        if (named == nullptr) named = signedItem;
        dataValid = false;
      }
  // A PDF's revisions are one file: it keeps its own name.
  if (named == nullptr || (data != nullptr && data->isPDF())) named = data;
  bool document = data != nullptr && data->dataType == kDataTypeImageDic;
  std::u16string name = named != nullptr ? UniString(named->getItemName().c_str()).wstr() : std::u16string();
  UniString status;
  if (additions && dataValid) {
    status = formatDlgText(DLG_ITEMDLG_FILESIGN_ADDITIONS, name);
    dataValid = false;
  } else if (dataValid) {
    status = document ? dlgText(DLG_ITEMDLG_DOCSIGN_OK) : formatDlgText(DLG_ITEMDLG_FILESIGN_OK, name);
  } else if (std::string why = notVerifiedReason(); !why.empty()) {
    // Refused for another reason than its digest: nothing says the data
    // were changed; the reason is the failing signer's.
    std::u16string reason = escapeControls(UniString(why).wstr());
    status = document ? formatDlgText(DLG_ITEMDLG_DOCSIGN_NOTVERIFIED, reason)
                      : formatDlgText(DLG_ITEMDLG_FILESIGN_NOTVERIFIED, {name, reason});
  } else {
    status = document ? dlgText(DLG_ITEMDLG_DOCSIGN_WRONG) : formatDlgText(DLG_ITEMDLG_FILESIGN_WRONG, name);
  }
  statusIcon = dataValid ? icons->getOkIcon() : icons->getErrorIcon();

  if (first != nullptr && !first->timestampData.empty()) timeKindLabel->setText(dlgText(DLG_ITEMDLG_SIGNTIME_TS));
  else timestampButton->setEnabled(false);

  okButton = new Button(dlgText(DLG_ITEMDLG_CLOSEDLG), ItemSize{standardWidth + 2.0, 1.8}, ui::IDOK);
  // Enter closes the dialog; it never opens the content: OK is the default
  // button and has the focus when the dialog comes up.
  okButton->setDefault(true);
  focusItem = okButton.get();
  ItemDialogDataView* view = logic->getDataView();
  // A PDF's unsigned additions are documented with the signed revisions before them.
  const bool signedFile = data != nullptr && (data->isSigned() || (additions && !shown->signedItems.empty()));
  bool protocolAllowed = view != nullptr && signedFile && view->documentation != nullptr;
  protocolButton = new Button(dlgText(DLG_ITEMDLG_VPROTOCOLL), ItemSize{standardWidth + 6.0, 1.8});
  protocolButton->setEnabled(protocolAllowed);
  protocolButton->clickHandler = new VerificationProtocollListener(this);
  if (data != nullptr && (data->dataType == kDataTypeOther || data->isPDF())) {
    openFileButton = new Button(dlgText(DLG_ITEMDLG_OPENFILE), ItemSize{8.0, 1.8});
    openFileButton->clickHandler = new OpenFile(this);
  }
  RefPtr<DlgItem> comparison;
  if (logic->hasImageComparison()) comparison = buildImageComparisonGroup();
  setTitle(dlgText(DLG_ITEMDLG_TITLE));

  // The certificate panel is wider where the time row or the signers' names
  // and serial numbers need it, up to a width that still fits a small
  // screen; the rows above and below it widen with it.
  DlgItem* certificates = getCertSelectItem(ItemSize{30.0 + kindGrowth, 17.0}, 0.0, 0.0, 0.0, 0.5, false, false, 46.0);
  const double grown = panel().width() - 30.0;
  statusLabel = new FormattedLabel(status, 22.0 + grown, true, true);

  // The item tree.
  ItemBox* root = equalColumn();
  root->left = 0.5;
  root->right = 0.5;
  root->add(new ItemGap(0.5));

  ItemLine* statusText = column();
  statusText->add(new ItemGap(0.6));
  statusText->add(statusLabel.get());
  if (openFileButton) {
    statusText->add(new ItemGap(0.5));
    ItemLine* openRow = row();
    openRow->add(new ItemGap(16.2 + grown));
    openRow->add(openFileButton.get());
    statusText->add(openRow);
  }
  ItemLine* statusRow = row();
  statusRow->left = statusRow->top = statusRow->right = statusRow->bottom = 0.5;
  statusRow->add(statusIcon.get());
  statusRow->add(new ItemGap(2.0));
  statusRow->add(statusText);
  ItemLine* statusColumn = column();
  statusColumn->add(statusRow);
  statusColumn->add(new ItemGap(0.2));
  ItemBox* statusBox = equalColumn();
  statusBox->add(new GroupBoxLumora(dlgText(DLG_ITEMDLG_VERISTATUS), statusColumn, ItemSize{29.0, 3.0}));
  root->add(statusBox);
  root->add(new ItemGap(1.0));

  root->add(certificates);
  root->add(new ItemGap(0.5));

  ItemLine* labels = row();
  labels->add(timeKindLabel.get());
  labels->add(timeValueLabel.get());
  ItemLine* labelColumn = column();
  labelColumn->add(new ItemGap(0.3));
  labelColumn->add(labels);
  ItemLine* buttonColumn = column();
  buttonColumn->add(new ItemGap(0.2));
  buttonColumn->add(timestampButton.get());
  ItemLine* timeRow = row();
  timeRow->add(labelColumn);
  timeRow->add(new ItemGap(0.2 + grown - kindGrowth));
  timeRow->add(buttonColumn);
  ItemLine* timeColumn = column();
  timeColumn->left = 0.5;
  timeColumn->right = 0.5;
  timeColumn->bottom = 0.5;
  timeColumn->add(timeRow);
  ItemBox* timeBox = equalColumn();
  timeBox->add(new GroupBoxLumora(dlgText(DLG_ITEMDLG_TIMESTATUS), timeColumn, ItemSize{29.0, 3.0}));
  root->add(timeBox);

  ItemLine* buttonRow = row();
  buttonRow->add(protocolButton.get());
  buttonRow->add(new ItemGap(20.0 - standardWidth - 4.0 + grown));
  buttonRow->add(okButton.get());
  ItemLine* buttons = column();
  buttons->add(new ItemGap(1.0));
  if (comparison) buttons->add(comparison.get());
  buttons->add(new ItemGap(0.9));
  buttons->add(buttonRow);
  buttons->add(new ItemGap(0.5));
  root->add(buttons);

  updateLabels();
  setMiddleItem(root);
}

ItemDialog::~ItemDialog() {
  timeKindLabel = nullptr;
  timeValueLabel = nullptr;
  statusLabel = nullptr;
  timestampButton = nullptr;
  protocolButton = nullptr;
  okButton = nullptr;
  startButton = nullptr;
}

void ItemDialog::updateLabels() {
  currentSigner = getSelectedIndex();
  QvtData* data = item();
  if (data == nullptr) return;
  QvtCertItem* signer = signerAt(currentSigner);
  // No current signer: the labels keep what they show.
  if (signer == nullptr) return;
  timeValueLabel->setFormattedText(guiTime(signer->signTime));
  bool settings = logic->getTimestampParams() != nullptr;
  if (hasLocalTime(*signer)) {
    timestampButton->setEnabled(!signer->timestampToken.empty() && settings);
    timeKindLabel->setFormattedText(dlgText(DLG_ITEMDLG_SIGNTIME_LOCAL));
  } else {
    timestampButton->setEnabled(!signer->timestampData.empty() && settings);
    timeKindLabel->setFormattedText(dlgText(DLG_ITEMDLG_SIGNTIME_TS));
  }
}

void ItemDialog::update(Observable* observable) {
  CertSelectWex::update(observable);
  int index = getSelectedIndex();
  setTimeToCheck(firstEntries().at(index).status, checkTimeOf(index));
  updateLabels();
}

TimeItem ItemDialog::getCheckTime(int index) {
  QvtData* data = item();
  QvtCertItem* signer = signerAt(index);
  if (index < 0 || index >= firstEntries().count() || data == nullptr || signer == nullptr) return TimeItem();
  CheckTimeRecord record = checkTimeOf(index);
  CertVerifyStatus& status = firstEntries().at(index).status;
  setTimeToCheck(status, record);
  status.evaluated = false;
  RefPtr<CertEntry> entry;
  if (signer->keyFit != 0 && X509Manager::getInstance()->getOrCreateEntry(entry, signer->certificate, true, true) &&
      entry) {
    CertVerifyStatus& stored = entry->getVerifyStatus();
    // Judged at this time already (during the verification), without saying
    // what the time belongs to: the details name it.
    if (!setTimeToCheck(stored, record) && stored.timeSourceName.empty()) {
      stored.timeSourceName = UniString(record.itemName).toString();
      stored.timeSourceIsFile = record.flag3;
    }
  }
  TimeItem time;
  if (record.timeGiven) time = TimeItem(true, record.time);
  return time;
}

intptr_t ItemDialog::windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  if (msg == ui::WM_TIMESTAMP_FINISHED) {
    handled = true;
    auto* work = reinterpret_cast<TimeStampThreadIfc*>(lParam);
    if (timeStampFactory != nullptr && timeStampFactory->holds(work)) work->showOutcome();
    return 0;
  }
  if (msg != ui::WM_SHELL_OPEN_FAILED) return Dialog::windowProc(msg, wParam, lParam, handled);
  handled = true;
  for (const std::string& path : ui::takeFailedOpenings(getWnd())) {
    // The written copy goes with its folder: nothing reads it.
    ::unlink(path.c_str());
    ::rmdir(path.substr(0, path.find_last_of('/')).c_str());
    gui->showWarning(noProgramText(path), 0);
  }
  return 0;
}

RefPtr<DlgItem> ItemDialog::buildImageComparisonGroup() {
  const double standardWidth = StandardButtonSize.width;
  startButton = new Button(dlgText(DLG_ITEMDLG_IMAGECOMP_START), ItemSize{standardWidth + 2.0, 1.8});
  startButton->clickHandler = new ImageCompareClickHdl(this);
  ItemLine* iconColumn = column();
  iconColumn->add(new ItemGap(0.5));
  iconColumn->add(icons->getCompareIcon().get());
  ItemLine* hintColumn = column();
  hintColumn->add(new ItemGap(0.4));
  hintColumn->add(new FormattedLabel(dlgText(DLG_ITEMDLG_HINWEIS1), 14.9, true, true));
  ItemLine* startColumn = column();
  startColumn->add(new ItemGap(0.4));
  startColumn->add(startButton.get());
  ItemLine* content = new ItemLine(true, false, false);
  content->add(iconColumn);
  content->add(new ItemGap(1.9));
  content->add(hintColumn);
  content->add(new ItemGap(1.35));
  content->add(startColumn);
  ItemLine* inner = column();
  inner->add(content);
  GroupBox* group = new GroupBox(dlgText(DLG_ITEMDLG_IMAGECOMP_GRP), inner, ItemSize{10.0, 10.0});
  group->left = 0.8;
  group->top = 0.5;
  group->right = 0.7;
  group->bottom = 0.9;
  return RefPtr<DlgItem>(group);
}
