#pragma once
// Registers the catalogs embedded in the library (resources "LANGUAGE" 3005
// English and 3006 German) with the platform's resource table. The source
// is generated at build time from the catalog texts in src/messages/catalog.
void registerCatalogResources();
