// The TIFF library is mapped when an image is first read or written, not at
// load time: a process that only verifies signed files does not load it nor
// the JPEG, WebP, LZMA, ZSTD, JBIG and Lerc libraries it brings. The
// functions the image code calls are defined here (hidden in the library)
// and go to the system's library.
#include <tiffio.h>

#include <cstdarg>

#include "core/LazyLibrary.h"

// Defines the tiffLibrary() object that each forward below goes through. The last argument of a
// value-returning forward mirrors libtiff's own failure result: nullptr for handles, 0 for status
// calls, -1 for strip and scanline reads, so callers' usual checks still apply. Keep that match
// when adding a function, and keep the signature equal to the one in tiffio.h. In the tag
// functions the symbol is looked up once, on the first call, and kept in a static; if it was not
// found, that call and later ones return 0, which reads as a tag that is not set.
QV_LAZY_LIBRARY(tiffLibrary, "TIFF library", QV_TIFF_LIBRARY)

QV_LAZY_FORWARD(tiffLibrary(), TIFF*, TIFFOpen, (const char* name, const char* mode), (name, mode), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFF*, TIFFOpenExt, (const char* name, const char* mode, TIFFOpenOptions* options),
                (name, mode, options), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFF*, TIFFClientOpenExt,
                (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                 TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                 TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options),
                (name, mode, handle, read, write, seek, close, size, map, unmap, options), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), (), nullptr)
QV_LAZY_FORWARD_VOID(tiffLibrary(), TIFFOpenOptionsFree, (TIFFOpenOptions * options), (options))
QV_LAZY_FORWARD_VOID(tiffLibrary(), TIFFOpenOptionsSetErrorHandlerExtR,
                     (TIFFOpenOptions * options, TIFFErrorHandlerExtR handler, void* user), (options, handler, user))
QV_LAZY_FORWARD_VOID(tiffLibrary(), TIFFOpenOptionsSetWarningHandlerExtR,
                     (TIFFOpenOptions * options, TIFFErrorHandlerExtR handler, void* user), (options, handler, user))
QV_LAZY_FORWARD_VOID(tiffLibrary(), TIFFClose, (TIFF * tif), (tif))
QV_LAZY_FORWARD(tiffLibrary(), thandle_t, TIFFClientdata, (TIFF * tif), (tif), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFFReadWriteProc, TIFFGetReadProc, (TIFF * tif), (tif), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFFSeekProc, TIFFGetSeekProc, (TIFF * tif), (tif), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFFSizeProc, TIFFGetSizeProc, (TIFF * tif), (tif), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFFMapFileProc, TIFFGetMapFileProc, (TIFF * tif), (tif), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), TIFFUnmapFileProc, TIFFGetUnmapFileProc, (TIFF * tif), (tif), nullptr)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFFlush, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFFlushData, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFReadDirectory, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFSetSubDirectory, (TIFF * tif, uint64_t offset), (tif, offset), 0)
QV_LAZY_FORWARD(tiffLibrary(), uint64_t, TIFFCurrentDirOffset, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFIsTiled, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), uint32_t, TIFFNumberOfStrips, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), uint32_t, TIFFNumberOfTiles, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), uint32_t, TIFFComputeStrip, (TIFF * tif, uint32_t row, uint16_t sample),
                (tif, row, sample), 0)
QV_LAZY_FORWARD(tiffLibrary(), uint64_t, TIFFGetStrileByteCount, (TIFF * tif, uint32_t strile), (tif, strile), 0)
QV_LAZY_FORWARD(tiffLibrary(), tmsize_t, TIFFStripSize, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), tmsize_t, TIFFRawStripSize, (TIFF * tif, uint32_t strip), (tif, strip), -1)
QV_LAZY_FORWARD(tiffLibrary(), tmsize_t, TIFFScanlineSize, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), uint64_t, TIFFScanlineSize64, (TIFF * tif), (tif), 0)
QV_LAZY_FORWARD(tiffLibrary(), tmsize_t, TIFFReadEncodedStrip, (TIFF * tif, uint32_t strip, void* buf, tmsize_t size),
                (tif, strip, buf, size), -1)
QV_LAZY_FORWARD(tiffLibrary(), tmsize_t, TIFFReadRawStrip, (TIFF * tif, uint32_t strip, void* buf, tmsize_t size),
                (tif, strip, buf, size), -1)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFReadScanline, (TIFF * tif, void* buf, uint32_t row, uint16_t sample),
                (tif, buf, row, sample), -1)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFWriteScanline, (TIFF * tif, void* buf, uint32_t row, uint16_t sample),
                (tif, buf, row, sample), -1)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFRGBAImageOK, (TIFF * tif, char message[1024]), (tif, message), 0)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFRGBAImageBegin,
                (TIFFRGBAImage * image, TIFF* tif, int stop, char message[1024]), (image, tif, stop, message), 0)
QV_LAZY_FORWARD(tiffLibrary(), int, TIFFRGBAImageGet,
                (TIFFRGBAImage * image, uint32_t* raster, uint32_t width, uint32_t height),
                (image, raster, width, height), 0)
QV_LAZY_FORWARD_VOID(tiffLibrary(), TIFFRGBAImageEnd, (TIFFRGBAImage * image), (image))

// The tag functions take their values as variable arguments: they go on as
// the library's va_list forms.
#define QV_TIFF_TAG_FORWARD(name, listForm)                                                          \
  extern "C" int name(TIFF* tif, uint32_t tag, ...) {                                                \
    static const auto function =                                                                     \
        reinterpret_cast<int (*)(TIFF*, uint32_t, va_list)>(tiffLibrary().symbol(listForm));         \
    if (function == nullptr) return 0;                                                               \
    va_list values;                                                                                  \
    va_start(values, tag);                                                                           \
    int result = function(tif, tag, values);                                                         \
    va_end(values);                                                                                  \
    return result;                                                                                   \
  }

QV_TIFF_TAG_FORWARD(TIFFSetField, "TIFFVSetField")
QV_TIFF_TAG_FORWARD(TIFFGetField, "TIFFVGetField")
