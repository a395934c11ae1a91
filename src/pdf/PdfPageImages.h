#pragma once
// Page images of the system's own PDF documents as 1-bit BMP files.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ByteBuffer.h"

class FileNameArray;
class ProgressInfo;

// One BMP file being written.
struct BmpFile {
  FILE* file = nullptr;
  int64_t fileSize = 0;
  int32_t offBits = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool invertPalette = false;
  int64_t rowBytes = 0;  // the width rounded up to 32 bits, in bytes
};

// Largest pixel array written for one image.
constexpr int64_t kMaxBmpPixelBytes = int64_t{1} << 30;

// bmpPaths receives a new table of bmpCount names. tempDir empty: the
// system's temporary directory. 0, or -1 on failure.
int pdf2Bmps(const std::string& pdfPath, int& bmpCount, std::unique_ptr<FileNameArray>& bmpPaths, int& pageCount,
             int& isOwnDocument, char* producer, size_t producerSize, const std::string& tempDir, const ProgressInfo* progress);

int flat2bmp(const uchar* data, size_t length, int32_t width, int32_t height, const std::string& bmpPath);
int fax42bmp(const uchar* data, size_t length, int32_t width, int32_t height, const std::string& bmpPath);
int flateDecompression(const uchar* data, size_t length, ByteVec& out);

int32_t BMPlenfileheader(int32_t kind);
int32_t BMPleninfoheader(int32_t kind);
int32_t BMPlenrgbtable(int32_t kind, int32_t bitCount);
int32_t BMPoffbits(int32_t kind, int32_t bitCount);

std::unique_ptr<BmpFile> newBmp(const std::string& path, int64_t fileSize, int32_t width, int32_t height);
int writeBmpHeaders(FILE* file, BmpFile& bmp);
int updBmpHeader(BmpFile& bmp);
int bmpSeekRow(BmpFile& bmp, int64_t row);
int64_t bmpWriteRow(BmpFile& bmp, int64_t row, const uchar* rowData);
void closeBmp(std::unique_ptr<BmpFile>& bmp);
