#pragma once
// Registers the catalogs embedded in the library (resources "LANGUAGE" 3005
// English and 3006 German) with the platform's resource table. The source
// is generated at build time from the catalog texts in src/messages/catalog.
#include <cstddef>
#include <cstdint>

void registerCatalogResources();

// True for the bytes of one of those catalogs (they live as long as the
// process, so a text may be read where it stands in them).
bool isEmbeddedCatalog(const uint8_t* data, size_t size);
