#pragma once
// The registry of image file formats: the reader and writer factory of each
// extension that Image::loadFormat and Image::saveFormat use.
#include <initializer_list>
#include <map>
#include <string>

#include "core/RefCounted.h"
#include "image/ImageRW.h"

// Names the BMP format for callers outside the image code.
extern const char* const kImageFormatBmp;

// The process-wide registry, filled on first use and never changed.
class IRWMAP {
 public:
  static IRWMAP& instance();
  // Null when the extension (compared byte for byte) is not registered.
  ImageRWFactory* find(const std::string& extension) const;

  std::map<std::string, RefPtr<ImageRWFactory>> irwMap;

 private:
  IRWMAP();
  void add(std::initializer_list<const char*> extensions, ImageRWFactory* factory);
};

