#pragma once
// Certificates in PEM text: the DER bytes of each "CERTIFICATE" block.
#include <vector>

#include "core/ByteBuffer.h"

// Every certificate block ("-----BEGIN ...CERTIFICATE-----" lines) of the
// text, decoded, in order; empty when the text holds none.
std::vector<ByteVec> pemCertificateBlocks(const ByteVec& text);
