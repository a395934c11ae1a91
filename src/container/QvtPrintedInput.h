#pragma once
// The readers of page images and print files: a page with an M01 code adds
// its packet to the reader's completion and the page that completes the
// printout has the container decoded into items; a file without codes
// becomes an image item.
#include <cstdint>
#include <string>

#include "container/QvtCompletion.h"
#include "container/QvtReadIO.h"
#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "matrixcode/MatrixCodeReader.h"

class QvtPrintedInput {
 public:
  // Installs the readers of the dic, tif, bff, pcl and bmp rows (the bmp
  // row also reads the netpbm files).
  static void install();

  // ---- page by page ----
  // One page image; true only when this page completed the printout and
  // its container was opened.
  static bool openBmp(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  // The page's code; an image without a palette answers true with an empty
  // payload. codeResult: readMatrixCode's result (-1 when it did not run).
  static bool bmp2MatrixCode(QvtReadIO& reader, ByteVec& payload, const std::string& path, M01ReadInfo& info,
                             ProgressInfo* progress, int32_t& codeResult);
  static bool analyzePage(QvtReadIO& reader, ByteVec& payload, const std::string& path, M01ReadInfo& info,
                          ProgressInfo* progress, int32_t& codeResult);
  static bool addPage2Completion(QvtReadIO& reader, const ByteVec& packet, M01TupelInfo& tuple);
  // True without a completion; else true when the packets decode and the
  // container opens.
  static bool completeDoc(QvtReadIO& reader, QvtDataList& list);

  // ---- whole files ----
  // Every page of the image file as a printout. code: the reader's state
  // (0 decoded, 1 and 2 no code, 7 incomplete, others failures). True for
  // a file without codes (isSignedImage false) and for a decoded printout.
  static bool openSignedImage(QvtReadIO& reader, const std::string& path, const std::string& format,
                              bool& isSignedImage, int32_t& code, QvtDataList& list);
  static bool openTiff(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  static bool openBff(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  static bool openDic(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  static bool openPcl(QvtReadIO& reader, QvtDataList& list, const std::string& path);

  // Turns the scans of an A4-landscape item upright.
  static bool turnInputBmpIfLandscape(QvtData& item, ItemPageSet& pages);

  // The reader's completion, or null.
  static QvtCompletion* completion(QvtReadIO& reader);
  // Code readings of this thread (readMatrixCode calls made by the readers).
  static int64_t codeReadCount();
};
