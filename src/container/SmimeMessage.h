#pragma once
// The PKCS#7 inside an S/MIME message (.eml): the Base64 body of an
// application/pkcs7-mime message, or the signature part of a
// multipart/signed message with the content part it covers.
#include <cstddef>

#include "core/ByteBuffer.h"

// The first bytes of a file read to tell whether it may be such a message.
constexpr size_t kSmimeHeadBytes = 64 * 1024 + 2;

// der: the PKCS#7 bytes; for multipart/signed, content receives the signed
// part exactly as it stands between its boundaries and hasContent is set.
// False when the bytes are no such message.
bool smimeMessageToDer(const ByteVec& message, ByteVec& der, ByteVec& content, bool& hasContent);

// The canonical form of a MIME part (RFC 5751 3.1.1): every bare LF as
// CR LF. A message whose line ends were changed to LF in storage was
// signed in this form; one signed as binary was signed as it stands.
ByteVec canonicalLineEnds(const ByteVec& part);

// Whether the headers at the start of the bytes (the file's first
// kSmimeHeadBytes) name a PKCS#7 type or multipart/signed; `ended` tells
// whether they end within the bytes. Ended and false: smimeMessageToDer
// fails for the whole file too. Not ended: the header block goes on past
// the bytes (or the file has none).
bool smimeHeadersNamePkcs7(const ByteVec& head, bool& ended);

// Where the header block at the start of the bytes ends (just after its
// empty line) when every line before that is a header field line (RFC 5322:
// a name of printable characters, then a colon) or the folded rest of one;
// 0 when a line is neither, kSmimeFieldsGoOn when the block goes on past
// the bytes. A message saved with its transport fields (Received: ...)
// begins so, a text file seldom.
constexpr size_t kSmimeFieldsGoOn = static_cast<size_t>(-1);
size_t smimeFieldLinesEnd(const ByteVec& bytes);
