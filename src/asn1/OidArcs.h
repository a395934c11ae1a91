#pragma once
// Object identifier arcs of any size: decimal digits to base-128 octets and
// back. Arcs that fit 64 bits take a fast path; longer ones (the UUID arcs
// under 2 25) go through a big integer.
#include <cstddef>
#include <string>

#include "core/ByteBuffer.h"

// Appends the arc given as decimal digits (no sign) in base 128, bit 7 set
// on every octet but the last. An empty text counts as 0. With `add` the
// arc is first increased by that amount (the first subidentifier).
void appendOidArc(const std::string& digits, unsigned add, ByteVec& out);
// The decimal text of the arc held in octets [p, p + n) (base 128); an arc
// of more than 64 octets comes back as "0x" and the hexadecimal octets.
std::string oidArcToDecimal(const uchar* p, size_t n);
// The decimal text of an arc value minus `sub` (for the first subidentifier).
std::string oidArcMinusToDecimal(const uchar* p, size_t n, unsigned sub);
