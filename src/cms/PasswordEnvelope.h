#pragma once
// Enveloped data for a password (the password-recipient form): PBKDF2 with
// HMAC-SHA-1 gives the key-encryption key, the content key is wrapped by
// PWRI-KEK over DES-EDE3-CBC, the content is encrypted with DES-EDE3-CBC.
#include <cstdint>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "core/SecureString.h"

constexpr int32_t kPasswordEnvelopeIterations = 10000;

// The ContentInfo of the enveloped data into target; false (target empty)
// for an empty password or a failed step. The password counts as its UTF-8
// bytes. The content is encrypted where it stands and the tree takes it
// over: move it in to hold it once.
bool createPasswordEnvelopedData(ByteVec content, const SecureString& password, ASN1Object& target,
                                 int32_t iterations = kPasswordEnvelopeIterations);
