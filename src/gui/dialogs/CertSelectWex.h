#pragma once
// The logic behind the certificate and status panel: the entries of the
// result dialog, their rows, the status lines of the selected certificate
// and the details dialog on request.
#include "certstore/CertStatusProof.h"
#include "core/PtrArray.h"
#include "gui/dialogs/ItemDialogEntry.h"
#include "gui/dialogs/Observable.h"
#include "gui/dialogs/ShowCardCertView.h"

class CertSelectWex : public ObserverT {
 public:
  explicit CertSelectWex(bool restrictionLine);
  ~CertSelectWex() override;

  void update(Observable* observable) override;
  // The time an entry's certificate is judged at: here the current time.
  virtual TimeItem getTimeItem(int index);
  // Findings the caller knows beyond the certificate's own path, added to
  // an entry's status each time it is judged; here none.
  virtual void addVerdictFindings(int index, CertVerifyStatus& status);
  // The validity mark the caller's verdict gives an entry whose own status
  // holds: 0 the ok mark, 1 the information mark (its revocation is not
  // known), 2 the error mark; here 0.
  virtual int verdictMark(int index);

  // widestWidth: wider than size, up to that width, where the entries' rows
  // need it (0: size).
  DlgItem* getCertSelectItem(ItemSize size, double left, double top, double right, double bottom,
                             bool twoLists = false, bool usageSuffix = false, double widestWidth = 0.0);
  int getSelectedIndex() const { return selectedIndex_; }
  void setCertEntries(PtrArray<ItemDialogEntry>& entries);
  void showCertStatus();
  bool getCurrentCertStatus(UniString& usage, bool& signatureOk, UniString& text1, bool& validityOk,
                            UniString& text2, bool& qualified, UniString& text3, bool& restricted,
                            UniString& text4);
  void handleCertDetailPressed();
  // The list's rows of the first entries.
  ListRows entryRows();

  PtrArray<ItemDialogEntry>& firstEntries() { return first_; }
  PtrArray<ItemDialogEntry>& secondEntries() { return second_; }
  ShowCardCertView& panel() { return panel_; }

 protected:
  // The entry an index addresses, or null.
  ItemDialogEntry* entryAt(int index);
  // The entry's status judged at the time, the caller's findings added.
  void judgeEntry(int index, ItemDialogEntry& entry, const TimeItem& time);

  int selectedIndex_ = -1;
  ShowCardCertView panel_;
  PtrArray<ItemDialogEntry> first_;
  PtrArray<ItemDialogEntry> second_;
  bool twoLists_ = false;
};
