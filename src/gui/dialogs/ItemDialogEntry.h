#pragma once
// One signer row of the verification result dialog: the signer's
// certificate and the record of its evaluation.
#include <string>

#include "certstore/CertStatusProof.h"
#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "x509/X509Certificate.h"

// The row's own values; the panel gives them their meaning, the result
// dialog constructs and copies them.
class ItemDialogEntryBase : public ByteBuffer {
 public:
  ItemDialogEntryBase() = default;
  ItemDialogEntryBase(const ItemDialogEntryBase& other) : ByteBuffer(other) { assignValues(other); }
  ItemDialogEntryBase& operator=(const ItemDialogEntryBase& other) {
    if (this != &other) assignValues(other);
    return *this;
  }
  ~ItemDialogEntryBase() = default;

  std::string text1;
  std::string text2;
  int32_t value1 = 0, value2 = 5, value3 = 12, value4 = -1;
  bool flag1 = false, flag2 = true, flag3 = true, flag4 = false;
  int32_t value5 = 0, value6 = 0, value7 = 5, value8 = 12, value9 = 0, value10 = 5, value11 = 12;
  UniString display1, display2, display3;
  bool mark1 = false, mark2 = false, mark3 = false, mark4 = false, mark5 = false, mark6 = true;
  int32_t value12 = 0;

 private:
  // The strings, integers, flags and display texts; the bytes stay.
  void assignValues(const ItemDialogEntryBase& other);
};

class ItemDialogEntry : public ItemDialogEntryBase {
 public:
  // The spare entry of a list is made with index -1.
  explicit ItemDialogEntry(int index = -1) : index(index) {}
  ItemDialogEntry(const ItemDialogEntry& other) = default;
  ItemDialogEntry& operator=(const ItemDialogEntry& other) = default;
  ~ItemDialogEntry() = default;

  X509Certificate certificate;
  CertVerifyStatus status;
  int32_t index = -1;
};
