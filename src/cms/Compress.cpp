#include "cms/Compress.h"

// The decoder opens the scope "Compress::decodeZlib" itself.
bool Compress::decodeZlib(ByteVec& bytes) { return zlib::decodeStream(bytes); }
