// How the tools' messages show text the user gave them: a table of words and lines and
// what a message shows of each.
#include <gtest/gtest.h>

#include <string>

#include "tool_messages.hpp"

namespace {

// Both texts are std::string so that a case can hold a NUL byte; such a text needs the constructor
// that takes a length, since a plain literal would end at the NUL.
struct Shown {
  const char* what;
  std::string text;
  std::string shown;
};

// Exactly the longest word shown whole: one more byte gives the cut form, whose count is the
// word's full length, 64 + 1 = 65.
const std::string W64(64, 'w');

}  // namespace

TEST(ToolMessages, ShowsEachTextPrintableAndShort) {
  const Shown cases[] = {
      {"plain words kept", "unknown directive 'tempo'", "unknown directive 'tempo'"},
      {"blanks kept as they are", " two  spaces ", " two  spaces "},
      {"a word of the longest length kept", W64, W64},
      {"a word one byte longer cut", W64 + "w", W64 + "... (65 bytes)"},
      {"each long word cut on its own", "a " + W64 + "xy b", "a " + W64 + "... (66 bytes) b"},
      {"controls and DEL escaped", std::string("a\tb\nc\x7f", 6), "a\\x09b\\x0Ac\\x7F"},
      {"NUL escaped", std::string("\0x", 2), "\\x00x"},
      {"well-formed UTF-8 kept", "gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x8e\xb5",
       "gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"a C1 control escaped", "\xc2\x85", "\\xC2\\x85"},
      {"an overlong form escaped", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate escaped", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF escaped", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a character cut short escaped", "\xe2\x82", "\\xE2\\x82"},
      // A character that would reach past the 64th byte is left out whole.
      {"a cut falls between characters", std::string(63, 'a') + "\xc3\xbc",
       std::string(63, 'a') + "... (65 bytes)"},
      {"an escape counts as the byte it shows", std::string(64, '\x01'),
       [] {
         // 64 input bytes become 256 characters of output and still stay uncut, because the limit
         // counts bytes of the text and not of its escapes.
         std::string out;
         for (int i = 0; i < 64; ++i) out += "\\x01";
         return out;
       }()},
  };
  for (const Shown& c : cases) EXPECT_EQ(shown(c.text), c.shown) << c.what;
}

TEST(ToolMessages, CutsALineOfManyShortWordsAsAWhole) {
  std::string line;
  // Each word is one byte, far below the limit for a word, so only the limit on the whole line can
  // cut here; 100000 x 2 gives the 200000 bytes reported.
  for (int i = 0; i < 100000; ++i) line += "x ";
  const std::string out = shown(line);
  EXPECT_EQ(out.substr(0, MESSAGE_BYTES), line.substr(0, MESSAGE_BYTES));
  EXPECT_EQ(out.substr(MESSAGE_BYTES), "... (200000 bytes in all)");
}
