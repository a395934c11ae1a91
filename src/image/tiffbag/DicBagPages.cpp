/*
 * Serves the pages of a bag from a DicImage, which readFile() must fill before sizes or pages are
 * asked for. Errors thrown as DicException become a trace and a false return.
 */
#include "image/tiffbag/DicBagPages.h"

#include "core/Trace.h"
#include "image/dic/DicException.h"
#include "image/dic/DicPage.h"

bool DicBagPages::readFile(const ByteVec& bytes) {
  TRACE_SCOPE("DicBagPages::readFile");
  try {
    return image_.readFile(bytes, nullptr);
  } catch (const DicException& e) {
    // Other exception types pass through to the caller; expandTiff() catches BaseException and
    // std::bad_alloc.
    return TRACE_ERROR("%s", e.what()), false;
  }
}

int32_t DicBagPages::pageCount() const { return image_.getNrOfPages(); }

bool DicBagPages::pageSize(int32_t page, int32_t& width, int32_t& height) {
  TRACE_SCOPE("DicBagPages::pageSize");
  // Checked here because the page number indexes the vector directly below.
  if (page < 0 || page >= image_.getNrOfPages()) return TRACE_ERROR("no page %d", page), false;
  width = image_.pages[static_cast<size_t>(page)].width;
  height = image_.pages[static_cast<size_t>(page)].height;
  return true;
}

bool DicBagPages::renderPage(int32_t page, BitMatrix& matrix) {
  TRACE_SCOPE("DicBagPages::renderPage");
  try {
    DicPage dicPage(image_, page);
    dicPage.render(matrix, false);
    return true;
  } catch (const DicException& e) {
    return TRACE_ERROR("%s", e.what()), false;
  }
}
