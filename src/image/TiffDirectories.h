#pragma once
// The directories (pages) of a TIFF in chain order, walked once from the
// header. A loop (an offset met before), an offset outside the file or a
// directory that does not fit into it ends the chain, so a walk reads at
// most as many directories as the file has bytes. Pages are then made
// current by their offset, never by walking the chain again.
#include <tiffio.h>

#include <string>

#include "image/PageOffsets.h"

using TiffDirectoryList = PageOffsetList;
using TiffDirectories = PageOffsets;

// Walks the chain of the open handle's file.
TiffDirectories walkTiffDirectories(TIFF* tif);
// The chain of the file at path, kept for the last files read so that a
// file read page by page is walked once; an entry holds for the file's
// identity, size and modification time.
TiffDirectories tiffDirectoriesOf(TIFF* tif, const std::string& path);
// Makes directory page (from 0) of the list current; false when the list
// has no such page or libtiff cannot read it.
bool selectTiffDirectory(TIFF* tif, const TiffDirectoryList& list, uint32_t page);
// A read-only handle on the file of base whose first directory is the one
// at offset, which it reads at once: libtiff makes a directory current by
// its offset only after walking the whole chain of a new handle, so a file
// read page by page, a handle a page, would cost the square of its pages.
// The handle owns base (closed with it, or at once when the open fails).
TIFF* openTiffAtDirectory(TIFF* base, const char* name, uint64_t offset, TIFFOpenOptions* options);
