#pragma once
// The scanned pages of a printed signed document back into the bytes of its
// container: each page's M01 code is read (last page first), its packet
// goes to a QvtCompletion, and the container is decoded as soon as enough
// pages are in.
#include <cstdint>
#include <string>

#include "container/QvtCompletion.h"
#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "core/RefCounted.h"
#include "matrixcode/MatrixCodeReader.h"

// The page model of a printout (the visual document model of the printable
// shell) as the readers fill it. Installed by whoever builds the model;
// without one the readers make no model and every page counts as
// registered.
class PrintedShellModelIfc {
 public:
  virtual ~PrintedShellModelIfc() = default;
  // The model of the printout of the first page read (its tuple) in a file
  // of pageCount pages.
  virtual bool makeModel(RefPtr<RefCounted>& model, const M01TupelInfo& tuple, int32_t pageCount) = 0;
  // Registers page pageNr of the file as the printout's page m01Nr.
  virtual bool registerPage(RefCounted& model, const std::string& file, const std::string& format, int32_t pageNr,
                            const M01ReadInfo& location, int32_t m01Nr) = 0;
  // The flag of models that are not attached to an item.
  virtual void setFlag(RefCounted& model, bool flag) = 0;
  virtual bool getFlag(RefCounted& model) = 0;
  // The number of pages of the item the model belongs to.
  virtual void setItemPageCount(RefCounted& model, int32_t count) = 0;
};
void setPrintedShellModel(PrintedShellModelIfc* model);
PrintedShellModelIfc* printedShellModel();

// Decides after a page without a usable code whether the reading goes on.
class SecureReaderController {
 public:
  // Answers of ask.
  enum : int32_t { kGoOn = 0, kGoOnOtherShell = 1, kStopShellChange = 2, kStop = 3 };
  virtual ~SecureReaderController() = default;
  virtual void notify(int32_t state) { (void)state; }
  virtual void ask(int32_t state, int32_t& answer) = 0;
};

// The reader path's controller: every page of a file is read.
class ReadAllPagesController : public SecureReaderController {
 public:
  void ask(int32_t state, int32_t& answer) override;
};

class SecureReader {
 public:
  // States (the last outcome).
  enum : int32_t {
    kComplete = 0,
    kNoCodeBilevel = 1,
    kNoCode = 2,
    kBadCode = 3,
    kNotPageData = 4,
    kOtherDocument = 5,
    kIncomplete = 7,
    kReadFailed = 8,  // the code reading itself failed
  };

  explicit SecureReader(SecureReaderController* controller = nullptr);

  // True when the document bytes were decoded. option goes to readMatrixCode
  // as its retry flag.
  bool read(ProgressInfo* context, const std::string& file, const std::string& format, bool allowEmptyPages,
            ByteVec& bytes, bool option);

  // An input that has given this many pages without a code is searched no
  // further: a printed document has no more pages than its header can
  // address. Taken from the reader's setting.
  int32_t maxPagesWithoutCode = static_cast<int32_t>(QvtCompletion::kMaxPagesTotal);
  static_assert(QvtCompletion::kMaxPagesTotal <= INT32_MAX);
  // Pages the last read gave without a code.
  int32_t pagesWithoutCode = 0;
  // Of those, the spot pitch of a code whose spots were too fine to be read
  // (the first such page; 0 for none).
  float tooFinePitch = 0;

  int32_t state = kNoCode;
  // The model handed out after a successful decode.
  RefPtr<RefCounted> model;
  // Kept between calls, so that the pages of several files add up.
  RefPtr<QvtCompletion> completion;
  // readMatrixCode calls of this reader.
  int32_t codeReads = 0;

 private:
  SecureReaderController* controller_;
  ReadAllPagesController readAll_;
};

class SecurePrinter {
 public:
  // Document bytes one printed page carries.
  static int32_t computeMaxPageBytes(int32_t dpi);
};
