#pragma once
// What the tools' one-line messages show of text the user gave them (a word of a source,
// an option's value): printable whatever the bytes, and short whatever their length.
//   printable: ASCII from space to '~', and well-formed UTF-8 past U+009F; any other
//     byte (a control, a tab, DEL, a stray or overlong UTF-8 byte, a C1 control) is
//     shown as \xNN, so that a message stays one line and sends the terminal no codes
//   long word: a run of more than MESSAGE_WORD_BYTES bytes without a space; it is cut
//     at a character boundary, and "... (N bytes)" says how long it was
#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of one word a message shows.
constexpr size_t MESSAGE_WORD_BYTES = 64;
// The most bytes of a whole message's text that it shows (a line of many short words).
constexpr size_t MESSAGE_BYTES = 320;

// text as a message shows it: each long word cut, unprintable bytes escaped, and the
// whole cut after MESSAGE_BYTES bytes of text with "... (N bytes in all)".
std::string shown(std::string_view text);
