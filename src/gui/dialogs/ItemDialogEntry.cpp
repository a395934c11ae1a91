/*
 * Copies the row's own values for the copy constructor and the assignment; a field added to the
 * class must be added here too, or copies lose it. The inherited bytes are copied by the
 * constructor alone.
 */
#include "gui/dialogs/ItemDialogEntry.h"

void ItemDialogEntryBase::assignValues(const ItemDialogEntryBase& other) {
  text1 = other.text1;
  text2 = other.text2;
  value1 = other.value1;
  value2 = other.value2;
  value3 = other.value3;
  value4 = other.value4;
  flag1 = other.flag1;
  flag2 = other.flag2;
  flag3 = other.flag3;
  flag4 = other.flag4;
  value5 = other.value5;
  value6 = other.value6;
  value7 = other.value7;
  value8 = other.value8;
  value9 = other.value9;
  value10 = other.value10;
  value11 = other.value11;
  display1 = other.display1;
  display2 = other.display2;
  display3 = other.display3;
  mark1 = other.mark1;
  mark2 = other.mark2;
  mark3 = other.mark3;
  mark4 = other.mark4;
  mark5 = other.mark5;
  mark6 = other.mark6;
  value12 = other.value12;
}
