/*
 * Collects the codes of a printed document from its page images, last page first, until
 * QvtCompletion can decode the content. Where a page gives no usable data, the controller may
 * decide whether to go on, and state tells the caller how the read ended. An incomplete read
 * leaves its pages in completion, so a further call with another file adds to the same collection;
 * success drops it.
 */
#include "container/SecureReader.h"

#include <atomic>

#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "image/RefImage.h"
#include "matrixcode/MarkerLattice.h"

namespace {

// Only the pointer is held here, so the model must outlive its registration and each read that has
// fetched it.
std::atomic<PrintedShellModelIfc*> gShellModel{nullptr};

const char* tf(bool value) { return value ? "true" : "false"; }

}  // namespace

void setPrintedShellModel(PrintedShellModelIfc* model) { gShellModel.store(model); }
PrintedShellModelIfc* printedShellModel() { return gShellModel.load(); }

void ReadAllPagesController::ask(int32_t state, int32_t& answer) {
  if (state == SecureReader::kOtherDocument) {
    // After a page of another document, read goes on only with this answer; a plain kGoOn would
    // end it there.
    answer = kGoOnOtherShell;
  } else if (state == 8) {
    answer = kStop;
  } else {
    answer = kGoOn;
  }
}

// A null controller selects the member readAll_, which needs no caller to answer.
SecureReader::SecureReader(SecureReaderController* controller)
    : controller_(controller != nullptr ? controller : &readAll_) {}

bool SecureReader::read(ProgressInfo* context, const std::string& file, const std::string& format,
                        bool allowEmptyPages, ByteVec& bytes, bool option) {
  TRACE_SCOPE("SecureReader::read");
  traceClearError();
  bytes.clear();
  TRACE("allowEmptyPages=%s", tf(allowEmptyPages));
  int32_t pageCount = 0;
  bool imageFlag = false;
  {
    RefPtr<RefImage> image(new RefImage);
    image->nrOfPages = -1;  // asks the reader to count the pages
    bool loaded = false;
    // An exception counts as a failed load and ends in kReadFailed like any other.
    try {
      loaded = image->loadFirstPage(file.c_str(), format.c_str(), nullptr);
    } catch (const std::exception& e) {
      TRACE("%s", e.what());
    }
    if (!loaded || image->nrOfPages < 1) {
      TRACE_ERROR("Can't load %s as %s", file.c_str(), format.c_str());
      state = kReadFailed;
      return false;
    }
    pageCount = image->nrOfPages;
    imageFlag = (image->options & 1u) != 0;
  }
  TRACE("%s contains %d pages", file.c_str(), pageCount);
  // A collection left by an earlier call is continued, so begun can be true from the first page
  // on.
  if (!completion) {
    TRACE("create new QvtCompletion");
    completion = new QvtCompletion;
  }
  PrintedShellModelIfc* shell = printedShellModel();
  Stopwatch watch;
  int32_t lastNoCode = kNoCode;
  auto drop = [this] { completion.reset(); };
  pagesWithoutCode = 0;
  tooFinePitch = 0;
  int32_t notSearched = 0;
  for (int32_t p = pageCount; p >= 1; --p) {
    // A page with a code does not reset the count. With a limit of 3 and ten pages without codes,
    // pages 10, 9 and 8 are read and 7 are left unsearched. A limit of 0 or less switches this
    // off.
    if (maxPagesWithoutCode > 0 && pagesWithoutCode >= maxPagesWithoutCode) {
      TRACE("%d pages without a code: pages %d to 1 are not searched", pagesWithoutCode, p);
      notSearched = p;
      break;
    }
    TRACE("pageNr=%d/%d", p, pageCount);
    // Taken before the page is read: it tells whether pages were already collected, and so whether
    // giving up would lose anything.
    const bool begun = completion->slotCount() > 0;
    ByteBuffer payload;
    M01ReadInfo location;
    bool bilevel = false;
    bool retry = option;
    int32_t result = kM01OtherFailure;
    ++codeReads;
    const int64_t start = watch.elapsedMs();
    const bool read = readMatrixCode(file.c_str(), format.c_str(), p, payload, location, bilevel, retry, result, context);
    ByteVec data = payload.toVector();
    TRACE("m01err=%d, mcData.size=%d", result, static_cast<int>(data.size()));
    int32_t answer = 0;
    if (!read && result == kM01NotFound) {
      ++pagesWithoutCode;
      // The reader gives a pitch with no code found only for spots too fine.
      if (tooFinePitch == 0 && location.spotPitch > 0 && location.spotPitch < kMinReadablePitch)
        tooFinePitch = location.spotPitch;
      state = bilevel ? kNoCodeBilevel : kNoCode;
      lastNoCode = state;
      // With nothing collected and empty pages not allowed, the controller is not asked: in a
      // five-page file whose page 5 has no code, pages 4 to 1 are never read.
      if (begun || allowEmptyPages) {
        controller_->ask(state, answer);
        if (answer == SecureReaderController::kGoOn) continue;
        // Giving up discards the whole collection, including pages from earlier calls.
        drop();
        if (answer == SecureReaderController::kStop) {
          TRACE_ERROR("No matrix found");
        } else {
          TRACE_ERROR("Controller said nonsense");
        }
        return false;
      }
      drop();
      TRACE_ERROR("No Matrixcode given");
      return false;
    }
    if (!read && (result == kM01Incomplete || result == kM01TooManyBitErrors)) {
      state = kBadCode;
      // A single page with nothing collected leaves no choice to make, so the controller is only
      // told.
      if (begun || pageCount > 1) {
        controller_->ask(state, answer);
        if (answer == SecureReaderController::kGoOn) continue;
        drop();
        if (answer == SecureReaderController::kStop) {
          TRACE_ERROR("BadMatrix");
        } else {
          TRACE_ERROR("Controller said nonsense");
        }
        return false;
      }
      controller_->notify(state);
      TRACE_ERROR("BadMatrix");
      return false;
    }
    if (!read) {
      // The reading recorded its own error.
      state = kReadFailed;
      return false;
    }
    const int64_t stop = watch.elapsedMs();
    TRACE("Start(%s):%d/%d,Stop(%s):%d/%d,Diff:%d/%d", "matrixCode", static_cast<int>(start / 1000),
          static_cast<int>(start), "matrixcode", static_cast<int>(stop / 1000), static_cast<int>(stop),
          static_cast<int>((stop - start) / 1000), static_cast<int>(stop - start));
    TRACE("Matrixcode recognized, size=%d", static_cast<int>(data.size()));
    M01TupelInfo tuple;
    int32_t status = 0;
    if (completion->addPage(data, tuple, status)) {
      TRACE("Got M01(%d)", tuple.m01Nr);
      bool registered = true;
      if (shell != nullptr) {
        // The model is made once, from the first page accepted, and stays with the collection for
        // later pages and calls.
        if (!completion->model) {
          if (!shell->makeModel(completion->model, tuple, pageCount) || !completion->model) {
            state = kNoCode;
            return false;
          }
          shell->setFlag(*completion->model, imageFlag);
        }
        registered = shell->registerPage(*completion->model, file, format, p, location, tuple.m01Nr);
      }
      if (!registered) continue;
      // Tried after each registered page. If 3 of 5 pages are needed and all are good, pages 5 and
      // 4 fail here, page 3 succeeds, and pages 2 and 1 are not read.
      if (!completion->decode(bytes)) {
        TRACE("FEC failed for page %d, need %d pages", p, static_cast<int>(completion->commonHeader().pagesNeeded));
        continue;
      }
      // Taken over before drop, which resets the completion that holds it.
      model = completion->model;
      drop();
      state = kComplete;
      // Errors recorded for pages passed over must not outlast a successful read.
      traceClearError();
      TRACE("ok");
      return true;
    }
    TRACE("spError=%d", status);
    if (status == QvtCompletion::kNotPageData) {
      state = kNotPageData;
      if (!begun) {
        drop();
        controller_->notify(state);
        return false;
      }
      controller_->ask(state, answer);
      if (answer == SecureReaderController::kGoOn) continue;
      drop();
      if (answer != SecureReaderController::kStop) TRACE_ERROR("Controller says nonsense");
      return false;
    }
    if (status == QvtCompletion::kMismatch) {
      state = kOtherDocument;
      controller_->ask(state, answer);
      // The foreign page is passed over and the collection stays as it was.
      if (answer == SecureReaderController::kGoOnOtherShell) continue;
      // This answer ends the read but keeps the collected pages, whereas kStop discards them.
      if (answer == SecureReaderController::kStopShellChange) {
        TRACE_ERROR("Unspported change of printable-shell");
      } else if (answer == SecureReaderController::kStop) {
        drop();
      } else {
        TRACE_ERROR("Controller tells nonsense");
      }
      return false;
    }
  }
  if (notSearched > 0) {
    const int32_t rest = notSearched;
    // Without a collected page the result is that of a file without codes; otherwise the
    // collection stays for a further file.
    if (completion->slotCount() == 0) {
      state = lastNoCode;
      TRACE_ERROR("No Matrixcode given: %d pages without a code, the other %d pages not searched", pagesWithoutCode,
                  rest);
    } else {
      state = kIncomplete;
      TRACE_ERROR("IncompleteDocument, found(%d)<needed(%d), total=%d: %d pages without a code, the other %d pages "
                  "not searched",
                  completion->storedCount(), static_cast<int>(completion->commonHeader().pagesNeeded),
                  static_cast<int>(completion->commonHeader().pagesTotal), pagesWithoutCode, rest);
    }
    return false;
  }
  if (allowEmptyPages && completion->slotCount() == 0) {
    // lastNoCode still has its initial kNoCode if no page ended as not found, for instance when
    // all codes were unreadable.
    state = lastNoCode;
    TRACE_ERROR("No Matrixcode given");
    return false;
  }
  state = kIncomplete;
  const int32_t stored = completion->storedCount();
  if (stored > 0) {
    TRACE_ERROR("IncompleteDocument, found(%d)<needed(%d), total=%d", stored,
                static_cast<int>(completion->commonHeader().pagesNeeded),
                static_cast<int>(completion->commonHeader().pagesTotal));
  } else {
    TRACE_ERROR("IncompleteDocument(uggh)");
  }
  return false;
}

int32_t SecurePrinter::computeMaxPageBytes(int32_t dpi) {
  TRACE_SCOPE("SecurePrinter::computeMaxPageBytes");
  TRACE("dpi=%d", dpi);
  // The step lies at 400 dpi: 399 gives 6000 bytes, 400 gives 25000.
  const int32_t pageBytes = dpi < 400 ? 6000 : 25000;
  TRACE("pageBytes=%i", pageBytes);
  return pageBytes;
}
