#pragma once
// Certificates and CRLs in PEM text: the DER bytes of each block.
#include <vector>

#include "core/ByteBuffer.h"

// Every certificate block ("-----BEGIN ...CERTIFICATE-----" lines) of the
// text, decoded, in order; empty when the text holds none.
std::vector<ByteVec> pemCertificateBlocks(const ByteVec& text);

// What every line that begins a block begins with.
constexpr const char* kPemBegin = "-----BEGIN ";

// The line that begins a CRL block.
constexpr const char* kPemCrlBegin = "-----BEGIN X509 CRL-----";

// Every CRL block (a line beginning with kPemCrlBegin) of the text, decoded, in order.
std::vector<ByteVec> pemCrlBlocks(const ByteVec& text);
