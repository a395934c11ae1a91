/*
 * Keeps track of which page of a printed document, the shell, holds which page of an item, and
 * finds item pages on request. makeVDM picks a model for one image file or for separate files;
 * registerM01 fills its tables and getItemPage answers from them, the single-file model also
 * reading codes of unread pages through locateM01. sizeOfItem has to be set before getItemPage is
 * asked. Item pages count from 0 and shell pages from 1, while table indexes start at 0.
 * ShellModel offers the models to the reader of printed documents.
 */
#include "container/PrntShellVisualDM.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "container/SecureReader.h"
#include "core/Trace.h"

// ---- pages and errors -------------------------------------------------------------

std::string ShellPage::imageText() const { return file + "," + format; }

std::string ShellPage::toString() const { return imageText() + "," + std::to_string(page); }

PrntShellVisualDM::Error::Error(int32_t c, int32_t first, int32_t second)
    : ErrorInfo(false, typeid(Error)), code(c), values{first, second} {}

// The values of kUnreadable are table indexes, first and last, so 4 and 5 read as shell pages 5 to
// 6.
UniString PrntShellVisualDM::Error::describe() const {
  char text[96];
  switch (code) {
    case kNotAtHand: std::snprintf(text, sizeof text, "item page not at hand (fast=%d)", values[0]); break;
    case kUnreadable:
      std::snprintf(text, sizeof text, "shell pages %d to %d hold unreadable codes", values[0] + 1, values[1] + 1);
      break;
    case kNotInRange: std::snprintf(text, sizeof text, "item page not in the searched range"); break;
    case kOtherItem: std::snprintf(text, sizeof text, "page of another document"); break;
    default: std::snprintf(text, sizeof text, "shell error %d", code); break;
  }
  return UniString(std::string(text));
}

bool PrntShellVisualDM::isOtherItemError() {
  for (ErrorInfo* e = ErrorManager::root(); e != nullptr; e = e->inner())
    if (e->classTag() == typeid(Error) && static_cast<Error*>(e)->code == Error::kOtherItem) return true;
  return false;
}

// ---- making and reading -------------------------------------------------------------

bool PrntShellVisualDM::makeVDM(RefPtr<PrntShellVisualDM>& model, const M01TupelInfo& tuple, int32_t pageCount) {
  TRACE_SCOPE("PrntShellVisualDM::makeVDM");
  // Both counts come from outside (a page's header, the image file).
  if (tuple.m01Card < 1 || tuple.m01Card > kMaxPages)
    return TRACE_ERROR("m01Card(%d) out of range(1-%d)", tuple.m01Card, kMaxPages), false;
  // The limits are tested before a model is made, because the constructors size their tables by
  // these counts.
  if (pageCount < 1 || pageCount > kMaxPages)
    return TRACE_ERROR("page count(%d) out of range(1-%d)", pageCount, kMaxPages), false;
  // A file with fewer pages than the item has codes can't hold the whole item, so its pages are
  // taken as separate files; a one-page file is treated alike. With m01Card 3, a file of 2 pages
  // gives the multi-file model and one of 5 pages the single-file model.
  if (pageCount < tuple.m01Card || pageCount == 1) {
    model = new MultipleImageFileVDM(tuple.m01Card);
    TRACE("Made multi-file-vdm, item-size=%d", tuple.m01Card);
  } else {
    model = new SingleImageFileVDM(tuple.m01Card, pageCount);
    TRACE("Made single-file-vdm, shell-size=%d", pageCount);
  }
  model->itemID = tuple.itemID;
  return true;
}

// True means that the page could be judged, not that a code was read: status is 0 for a decoded
// code, 1 for one that can't be read and 2 for none, and tuple is of use with 0 alone. False
// stands for other reader failures and for a decoded payload that is no tuple.
bool PrntShellVisualDM::locateM01(const ShellPage& page, M01ReadInfo& location, M01TupelInfo& tuple,
                                  int32_t& status, bool option) {
  TRACE_SCOPE("PrntShellVisualDM::locateM01");
  ByteBuffer payload;
  bool bilevel = false;
  bool retry = option;
  int32_t result = kM01OtherFailure;
  TRACE_LINE();
  readMatrixCode(page.file.c_str(), page.format.c_str(), page.page, payload, location, bilevel, retry, result,
                 nullptr);
  TRACE("m01err=%d, mcData.size=%d", result, static_cast<int>(payload.size()));
  if (result > kM01TooManyBitErrors || result < kM01Decoded) return false;
  if (result == kM01Decoded) {
    status = 0;
    TRACE_HEX(payload.data(), static_cast<int32_t>(payload.size()));
  } else {
    status = result == kM01NotFound ? 2 : 1;
    return true;
  }
  int32_t dataStatus = 0;
  TRACE_LINE();
  return QvtCompletion::extractM01TupelInfo(payload.toVector(), tuple, dataStatus);
}

bool PrntShellVisualDM::addNthPage(ByteVec pageData) {
  TRACE_SCOPE("PrntShellVisualDM::addNthPage");
  pageData.clear();
  TRACE_ERROR("A posteriori completion not implemented for this shell(%d)", itemID);
  return false;
}

bool ImagePrntShellVDM::registerM01(ShellPage page, M01ReadInfo location, const ByteVec& pageData) {
  TRACE_SCOPE("ImagePrntShellVDM::registerM01");
  M01TupelInfo tuple;
  int32_t status = 0;
  TRACE_LINE();
  if (!QvtCompletion::extractM01TupelInfo(pageData, tuple, status)) return false;
  // A negative itemID accepts a page of whichever document. The Error made here is the kind
  // isOtherItemError looks for, so a caller can tell this refusal from others.
  if (itemID >= 0 && tuple.itemID != itemID) {
    new Error(Error::kOtherItem);
    TRACE("itemID %d is not %d", tuple.itemID, itemID);
    return false;
  }
  if (location.rotation > 0) {
    // The page, whichever of its file, upright in a file of its own.
    std::string upright;
    TRACE_LINE();
    if (!temporaries.getNameWithBlockLifeTime(upright)) return false;
    TRACE_LINE();
    if (!rotate2Zero(location.rotation, page.file.c_str(), page.format.c_str(), upright.c_str(), page.format.c_str(),
                     page.page))
      return false;
    // Name, page number and rotation change together: the new file has a single page, and an old
    // rotation would describe a page that is already upright.
    page.file = upright;
    page.page = 1;
    location.rotation = 0;
  }
  TRACE_LINE();
  return registerM01(page, location, tuple.m01Nr);
}

// ---- single file ---------------------------------------------------------------------

SingleImageFileVDM::SingleImageFileVDM(int32_t m01Card, int32_t pageCount) {
  m01Table.resize(static_cast<size_t>(std::max(m01Card, 0)));
  shellPages.resize(static_cast<size_t>(std::max(pageCount, 0)));
  size = pageCount;
}

bool SingleImageFileVDM::registerM01(const ShellPage& page, const M01ReadInfo& location, int32_t m01Nr) {
  TRACE_SCOPE("SingleImageFileVDM::registerM01");
  TRACE("shellPage=%s", page.toString().c_str());
  const int32_t card = static_cast<int32_t>(m01Table.size());
  if (m01Nr < 0 || m01Nr >= card) return TRACE_ERROR("m01Nr(%d) out of range(0-%d)", m01Nr, card - 1), false;
  if (file.empty() && format.empty()) {
    file = page.file;
    format = page.format;
  } else if (file != page.file || format != page.format) {
    ShellPage held{file, format, 0};
    return TRACE_ERROR("Inconsistent image-files old(%s), new(%s)", held.imageText().c_str(),
                       page.imageText().c_str()),
           false;
  }
  if (page.page < 1 || page.page > size)
    return TRACE_ERROR("shell-page-nr(%d) out of range(1-%d)", page.page, size), false;
  // Both tables are written together: getItemPage finds the page in shellPages and then takes its
  // location from m01Table. m01Nr 2 on shell page 4 sets m01Table[2] and shellPages[3].
  m01Table[static_cast<size_t>(m01Nr)] = M01Entry{page.page, location};
  shellPages[static_cast<size_t>(page.page - 1)] = ShellEntry{kItemPage, m01Nr};
  return true;
}

// Narrows a range of shell indexes until the item page is found or given up. A pass looks it up
// among the known pages, tightens the range by their numbers and reads the codes of unread pages;
// a newly found item page starts the next pass. Since that page is no longer kNotRead, the passes
// come to an end.
bool SingleImageFileVDM::getItemPage(int32_t p, bool timeCritical, ShellPage& page, M01ReadInfo& location,
                                     int32_t& status, bool option) {
  TRACE_SCOPE("SingleImageFileVDM::getItemPage");
  TRACE("request for item-page %d, sizeOfItem=%d", p, sizeOfItem);
  if (sizeOfItem == -1) return TRACE_ERROR("sizeOfItem not set"), false;
  if (p < 0 || p >= sizeOfItem) return TRACE_ERROR("item-page(%d) out of range(0-%d)", p, sizeOfItem - 1), false;
  const int32_t shellSize = static_cast<int32_t>(shellPages.size());
  // Item pages follow each other in shell order; the shell holds
  // size - sizeOfItem other pages.
  int32_t lo = p;
  // With 10 shell pages, 7 item pages and p = 2 there are 3 other pages, so the page lies between
  // index 2 and index 5: lo is 2, and hi, exclusive, is 10 - 7 + 2 + 1 = 6.
  int32_t hi = std::min(shellSize, size - sizeOfItem + p + 1);
  auto entry = [this](int32_t i) -> ShellEntry& { return shellPages[static_cast<size_t>(i)]; };
  for (;;) {
    TRACE("lookup shell-range[%d-%d)", lo, hi);
    for (int32_t i = std::max(lo, 0); i < hi; ++i) {
      if (entry(i).state == kItemPage && entry(i).m01Nr == p) {
        TRACE("found it at %d", i);
        page = ShellPage{file, format, i + 1};
        location = m01Table[static_cast<size_t>(p)].location;
        status = 0;
        TRACE("found page(%s)", page.toString().c_str());
        return true;
      }
    }
    // registerM01 checks numbers against the table and not against sizeOfItem, so a page beyond
    // the item can be entered as an item page. It is turned into an other page before its number
    // could narrow the range.
    for (ShellEntry& e : shellPages)
      if (e.state == kItemPage && e.m01Nr >= sizeOfItem) e.state = kOtherPage;

    // What the known pages tell about the range.
    int32_t lower = lo;
    for (int32_t f = std::max(lo, 0); f < hi; ++f) {
      if (entry(f).state != kItemPage) continue;
      int32_t l = entry(f).m01Nr;
      if (l < p) {
        // If index 3 holds item page 1 and p is 2, the target comes at 3 + 2 - 1 = 4 or later.
        // With pages in order, a later known page gives an equal or higher bound, so overwriting
        // is enough.
        lower = f + p - l;
        TRACE("narrowed ll to %d", lower);
      } else {
        // l is above p here, as p itself would have been found by the lookup. Index 5 with item
        // page 4 puts p = 2 at index 3 or before, so the exclusive end is 5 + 2 - 4 + 1 = 4. Known
        // pages further on give no tighter bound.
        hi = std::min(hi, f + p - l + 1);
        TRACE("narrowed ub to %d", hi);
        break;
      }
    }
    lo = std::max(lower, 0);

    // The item page that would come next: one after the last known item page before lo, or 0 if
    // there is none.
    int32_t expected = 0;
    for (int32_t i = std::min(lo, shellSize) - 1; i >= 0; --i) {
      if (entry(i).state == kItemPage) {
        expected = entry(i).m01Nr + 1;
        break;
      }
    }

    bool retry = false;
    int32_t unreadable = 0, withoutCode = 0;
    for (int32_t f = lo; f < hi && !retry; ++f) {
      ShellEntry& e = entry(f);
      if (e.state == kNotRead) {
        // A time-critical request reads no image; it fails at the first unread page it would need.
        if (timeCritical) {
          new Error(Error::kNotAtHand, 1);
          TRACE("time critical => giving up");
          return false;
        }
        TRACE("Search m01trix at shell-page %d", f + 1);
        M01ReadInfo found;
        M01TupelInfo tuple;
        int32_t m01State = -1;
        TRACE_LINE();
        if (!locateM01(ShellPage{file, format, f + 1}, found, tuple, m01State, option)) return false;
        TRACE("m01State=%d", m01State);
        if (m01State == 1) {
          e.state = kUnreadableCode;
        } else if (m01State == 2) {
          e.state = kNoCode;
        } else if (m01State == 0) {
          if (tuple.itemID != itemID) return TRACE_ERROR("shell-page %d doesn't belong to item", f + 1), false;
          if (tuple.m01Nr >= 0 && tuple.m01Nr < sizeOfItem && tuple.m01Nr < static_cast<int32_t>(m01Table.size())) {
            e = ShellEntry{kItemPage, tuple.m01Nr};
            m01Table[static_cast<size_t>(tuple.m01Nr)] = M01Entry{f + 1, found};
            TRACE("m01Nr=%d at shell-page %d", tuple.m01Nr, f + 1);
            TRACE("Found M01=>retry item-page lookup");
            retry = true;
          } else {
            e.state = kOtherPage;
          }
        } else {
          TRACE_ERROR("unexpected m01State(%d)", m01State);
        }
      }
      // A page just read counts as the pages known before.
      if (e.state == kUnreadableCode) {
        // An unreadable code may be an item page, so it counts as one. With index 3 known as item
        // page 1, expected starts at 2; an unreadable index 4 makes it 3, above p = 2, so the
        // target may be that very page and the search stops.
        ++expected;
        ++unreadable;
        if (expected > p) break;
      } else if (e.state == kNoCode) {
        ++withoutCode;
      }
    }
    if (retry) continue;
    if (unreadable > 0 || withoutCode > 0) {
      new Error(Error::kUnreadable, lo, hi - 1);
    } else {
      new Error(Error::kNotInRange);
    }
    return false;
  }
}

// ---- separate files -------------------------------------------------------------------

MultipleImageFileVDM::MultipleImageFileVDM(int32_t m01Card) {
  table.resize(static_cast<size_t>(std::max(m01Card, 0)));
  size = m01Card;
}

bool MultipleImageFileVDM::registerM01(const ShellPage& page, const M01ReadInfo& location, int32_t nr) {
  TRACE_SCOPE("MultipleImageFileVDM::registerM01");
  TRACE("shellPage=(%s,%s,%d), m01TupelNr=%d", page.file.c_str(), page.format.c_str(), page.page, nr);
  const int32_t card = static_cast<int32_t>(table.size());
  if (nr < 0 || nr >= card) return TRACE_ERROR("m01Nr(%d) out of range(0-%d)", nr, card - 1), false;
  table[static_cast<size_t>(nr)] = Entry{page, location};
  return true;
}

bool MultipleImageFileVDM::getItemPage(int32_t n, bool timeCritical, ShellPage& page, M01ReadInfo& location,
                                       int32_t& status, bool option) {
  TRACE_SCOPE("MultipleImageFileVDM::getItemPage");
  (void)timeCritical;
  (void)option;
  TRACE("n=%d", n);
  if (n < 0 || n >= sizeOfItem) return TRACE_ERROR("PageNr(%d) out of range(0-%d)", n, sizeOfItem - 1), false;
  // One printed page per item page; a page past the table is not registered.
  if (n < static_cast<int32_t>(table.size()) && !table[static_cast<size_t>(n)].page.file.empty()) {
    const Entry& e = table[static_cast<size_t>(n)];
    page = e.page;
    location = e.location;
    TRACE("img=(%s,%s,%d)", page.file.c_str(), page.format.c_str(), page.page);
    status = 0;
    return true;
  }
  new Error(Error::kNotAtHand, 0);
  return false;
}

// ---- the printed-document reader's view -------------------------------------------------

namespace {

// Adapter between the reader's interface and the models. The reader holds a model as plain
// RefCounted, so it is cast back on the way in; with an object of another class registerPage and
// getFlag answer false and the setters do nothing.
class ShellModel : public PrintedShellModelIfc {
 public:
  bool makeModel(RefPtr<RefCounted>& model, const M01TupelInfo& tuple, int32_t pageCount) override {
    RefPtr<PrntShellVisualDM> vdm;
    if (!PrntShellVisualDM::makeVDM(vdm, tuple, pageCount)) return false;
    model = vdm.get();
    return true;
  }
  bool registerPage(RefCounted& model, const std::string& file, const std::string& format, int32_t pageNr,
                    const M01ReadInfo& location, int32_t m01Nr) override {
    auto* vdm = dynamic_cast<PrntShellVisualDM*>(&model);
    return vdm != nullptr && vdm->registerM01(ShellPage{file, format, pageNr}, location, m01Nr);
  }
  void setFlag(RefCounted& model, bool flag) override {
    if (auto* vdm = dynamic_cast<PrntShellVisualDM*>(&model)) vdm->flag = flag;
  }
  bool getFlag(RefCounted& model) override {
    auto* vdm = dynamic_cast<PrntShellVisualDM*>(&model);
    return vdm != nullptr && vdm->flag;
  }
  void setItemPageCount(RefCounted& model, int32_t count) override {
    if (auto* vdm = dynamic_cast<PrntShellVisualDM*>(&model)) vdm->sizeOfItem = count;
  }
};

// Has to stand before gShellModelInstalled, whose initialiser passes its address on: objects of
// one file are initialised in the order of their definition.
ShellModel gShellModel;
// The readers of printed documents build this model wherever it is linked.
const bool gShellModelInstalled = (setPrintedShellModel(&gShellModel), true);

}  // namespace
