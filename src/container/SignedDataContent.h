#pragma once
// Large enveloping SignedData files read without holding their content
// twice: the content is read straight into the item's buffer and the
// reader parses the rest as the same SignedData with its content left out.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"

// Content of at least this many bytes is taken apart.
constexpr uint64_t kLargeSignedDataContent = 1u << 20;

// For a file holding one DER ContentInfo of SignedData whose encapsulated
// content is one primitive OCTET STRING of at least minContent bytes:
// skeleton receives the file with that encapContentInfo reduced to its
// content type (the enclosing lengths rewritten), content the OCTET
// STRING's bytes. False (both empty) for any other file.
bool splitSignedDataContent(const std::string& path, ByteVec& skeleton, ByteVec& content,
                            uint64_t minContent = kLargeSignedDataContent);
