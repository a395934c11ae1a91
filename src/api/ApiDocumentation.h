#pragma once
// The verification documentation of a file verified inside the library:
// one protocol per data item, written inside the folder the caller named.
#include <string>

#include "api/QvtAPIData.h"

class CallParams;

// The signed-object writers the protocols use for their data copies.
void installSignedObjectWriters();

// True when every item's protocol and XML documentation were written.
bool writeVerificationDocumentation(const CallParams& params, QvtAPIData& reader, const std::string& folder);
