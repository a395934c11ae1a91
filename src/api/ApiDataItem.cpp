/*
 * Gives ApiDataItem its virtual destructor, for deletion through the base class.
 */
#include "api/ApiDataItem.h"

ApiDataItem::~ApiDataItem() = default;
