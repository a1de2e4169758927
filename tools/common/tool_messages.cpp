#include "tool_messages.hpp"

#include <cstdint>
#include <cstdio>

// The length of the well-formed, printable UTF-8 character at the start of text (1 for a
// printable ASCII byte), or 0 when it is none.
static size_t printable_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080 to U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::string shown(std::string_view text) {
  std::string out;
  size_t at = 0;
  size_t taken = 0;  // bytes of text shown so far
  while (at < text.size()) {
    if (taken >= MESSAGE_BYTES) {
      out += "... (" + std::to_string(text.size()) + " bytes in all)";
      break;
    }
    if (text[at] == ' ') {
      out += ' ';
      ++at;
      ++taken;
      continue;
    }
    size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    size_t word_taken = 0;
    size_t i = at;
    while (i < end && word_taken < MESSAGE_WORD_BYTES && taken + word_taken < MESSAGE_BYTES) {
      const size_t length = printable_length(text.substr(i, end - i));
      if (length == 0) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<uint8_t>(text[i]));
        out += escaped;
        ++i;
        ++word_taken;
      } else {
        if (word_taken + length > MESSAGE_WORD_BYTES) break;
        out.append(text, i, length);
        i += length;
        word_taken += length;
      }
    }
    taken += word_taken;
    if (i < end && taken < MESSAGE_BYTES) {
      out += "... (" + std::to_string(end - at) + " bytes)";
      i = end;
    }
    at = i;
  }
  return out;
}
