#pragma once
// Where the pages of a printed signed document (the printable shell) lie in
// the scanned image files: each page's M01 code names the document, the
// number of printed pages and the page's own number. A model is filled
// while the pages are read and later hands out the scan of item page n.
//
// SingleImageFileVDM serves one file holding the whole shell, perhaps with
// extra pages; it reads the codes of further pages on demand, only inside
// the range where the page can lie. MultipleImageFileVDM serves pages that
// arrive as files of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "container/QvtCompletion.h"
#include "core/ByteBuffer.h"
#include "core/ErrorInfo.h"
#include "core/RefCounted.h"
#include "core/TempFile.h"
#include "matrixcode/MatrixCodeReader.h"

// One page of a scanned file.
struct ShellPage {
  std::string file;
  std::string format;
  int32_t page = 0;  // from 1

  // file "," format
  std::string imageText() const;
  // file "," format "," page
  std::string toString() const;
};

class PrntShellVisualDM : public RefCounted {
 public:
  // In the thread's error chain, found by its class.
  class Error : public ErrorInfo {
   public:
    enum : int32_t {
      kNotAtHand = 1,     // value: 1 when given up to be fast; not registered
      kUnreadable = 2,    // values: the searched range holds pages without a readable code
      kNotInRange = 3,    // the item page is not in the searched range
      kOtherItem = 4,     // the page belongs to another document
    };
    Error(int32_t code, int32_t first = 0, int32_t second = 0);
    UniString describe() const override;

    int32_t code;
    int32_t values[2];
  };

  // States of the pages of a single file.
  enum : int32_t { kNotRead = 0, kItemPage = 1, kUnreadableCode = 2, kOtherPage = 3, kNoCode = 4 };
  // Bound of the counts a model is made for (printed pages, pages of a file).
  static constexpr int32_t kMaxPages = 65536;

  PrntShellVisualDM() = default;
  ~PrntShellVisualDM() override = default;

  virtual int32_t entryCount() const = 0;
  // The scan of item page n (from 0); status 0 when found.
  virtual bool getItemPage(int32_t n, bool timeCritical, ShellPage& page, M01ReadInfo& location, int32_t& status,
                           bool option) = 0;
  // Takes the page data; completing a shell afterwards is not supported.
  virtual bool addNthPage(ByteVec pageData);
  virtual bool registerM01(const ShellPage& page, const M01ReadInfo& location, int32_t m01Nr) = 0;

  // A model for the printout of the tuple in a file of pageCount pages:
  // one for separate files when the file is shorter than the printout or
  // has one page, else one for a single file.
  static bool makeVDM(RefPtr<PrntShellVisualDM>& model, const M01TupelInfo& tuple, int32_t pageCount);
  // Reads the code of one page: status 0 (the tuple is read), 1 (a code
  // that could not be read), 2 (no code). False when the reading failed.
  static bool locateM01(const ShellPage& page, M01ReadInfo& location, M01TupelInfo& tuple, int32_t& status,
                        bool option);
  // The thread's error chain holds an Error of kOtherItem.
  static bool isOtherItemError();

  int32_t itemID = -1;
  int32_t size = 0;
  int32_t sizeOfItem = -1;
  // Set by the printed-document reader: such a model is not attached to an item.
  bool flag = false;
  // Turned page images.
  TempFile temporaries;
};

class ImagePrntShellVDM : public PrntShellVisualDM {
 public:
  using PrntShellVisualDM::registerM01;
  // Registers a page by its page data: another document's page is refused
  // (Error kOtherItem); a turned page is turned upright into a temporary
  // file first, which the page then names.
  bool registerM01(ShellPage page, M01ReadInfo location, const ByteVec& pageData);
};

class SingleImageFileVDM : public ImagePrntShellVDM {
 public:
  SingleImageFileVDM(int32_t m01Card, int32_t pageCount);

  int32_t entryCount() const override { return static_cast<int32_t>(shellPages.size()); }
  bool getItemPage(int32_t n, bool timeCritical, ShellPage& page, M01ReadInfo& location, int32_t& status,
                   bool option) override;
  using ImagePrntShellVDM::registerM01;
  bool registerM01(const ShellPage& page, const M01ReadInfo& location, int32_t m01Nr) override;

  struct M01Entry {
    int32_t shellPage = 0;  // from 1; 0 while unknown
    M01ReadInfo location;
  };
  struct ShellEntry {
    int32_t state = kNotRead;
    int32_t m01Nr = -1;
  };

  std::string file;
  std::string format;
  std::vector<M01Entry> m01Table;       // by m01Nr
  std::vector<ShellEntry> shellPages;  // by page of the file
};

class MultipleImageFileVDM : public ImagePrntShellVDM {
 public:
  explicit MultipleImageFileVDM(int32_t m01Card);

  int32_t entryCount() const override { return static_cast<int32_t>(table.size()); }
  bool getItemPage(int32_t n, bool timeCritical, ShellPage& page, M01ReadInfo& location, int32_t& status,
                   bool option) override;
  using ImagePrntShellVDM::registerM01;
  bool registerM01(const ShellPage& page, const M01ReadInfo& location, int32_t m01Nr) override;

  struct Entry {
    ShellPage page;  // an empty file name: not registered
    M01ReadInfo location;
  };
  std::vector<Entry> table;  // by m01Nr
};
