// The suffix sorter is mapped when a compact image is first packed, not at
// load time: a process that never packs one does not load it.
#include <divsufsort.h>

#include "core/LazyLibrary.h"

QV_LAZY_LIBRARY(suffixSortLibrary, "suffix sorting library", QV_DIVSUFSORT_LIBRARY)

// Without the library the sort fails as one with a bad argument does.
QV_LAZY_FORWARD(suffixSortLibrary(), saint_t, divsufsort, (const sauchar_t* text, saidx_t* suffixes, saidx_t n),
                (text, suffixes, n), -1)
