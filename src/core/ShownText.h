#pragma once
// Text that came from a file or a peer (names, addresses, server messages),
// made fit for one line of output: control characters (C0, DEL, C1 and the
// line and paragraph separators) written as escapes ("\r", "\n", "\t",
// "\x1b", "\u0085"), so that such a text never begins a line of its own;
// the bidi and zero-width format characters too ("\u202e"), so that it
// cannot reorder or hide what it shows.
// A byte that is no part of a well-formed UTF-8 sequence is written as its
// value ("\xff"). Everything else, backslashes included, stays as it is.
#include <string>
#include <string_view>

// UTF-8 in and out.
std::string escapeControls(std::string_view text);
std::u16string escapeControls(std::u16string_view text);
