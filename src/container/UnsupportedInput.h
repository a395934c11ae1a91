#pragma once
// Forms of signed or encrypted data that the reader does not handle, named
// so that a failed read can say what the file is.
#include <string>

#include "core/ByteBuffer.h"

// What the file holds and that it is not supported, e.g. "PKCS#7 data
// encrypted for recipients (AES-256): not supported"; empty when the file
// is none of those forms.
std::string unsupportedInputOf(const std::string& path);
// The same for bytes already read (DER, PEM or an S/MIME message).
std::string unsupportedInputIn(const ByteVec& bytes);
// The name of an image form that no page reader reads ("PNG", "JPEG",
// "GIF") when the file starts as one; empty for any other file.
std::string unreadImageFormOf(const std::string& path);
