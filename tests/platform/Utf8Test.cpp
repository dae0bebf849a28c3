/*
 * Checks the UTF-8 helpers: which byte strings count as well-formed, how malformed parts decode to
 * U+FFFD, how unpaired surrogates encode, and that every character survives a round trip. Encoded
 * surrogates pass the well-formedness check and decode to the lone unit, so the check does not
 * reject them.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kdt::platform {
namespace {

struct WellFormedCase {
  const char* Sentence;
  std::string Bytes;
  bool WellFormed;
};

// The table covers overlong forms, leads that can never start a sequence, values past U+10FFFF,
// and sequences ended early by the end of the string or by an ASCII byte.
TEST(Utf8Test, WellFormednessGoesByTheLeadByteTable) {
  const std::vector<WellFormedCase> cases = {
      {"ASCII is well-formed", "readme.txt", true},
      {"the empty name is well-formed", "", true},
      {"a two-byte sequence is well-formed", "\xC3\xA9", true},
      {"a three-byte sequence is well-formed", "\xE2\x82\xAC", true},
      {"a four-byte sequence is well-formed", "\xF0\x9F\x98\x80", true},
      {"U+10FFFF is well-formed", "\xF4\x8F\xBF\xBF", true},
      {"an encoded surrogate is accepted", "\xED\xA0\x80", true},
      {"the smallest three-byte sequence after E0 is well-formed", "\xE0\xA0\x80", true},
      {"an overlong two-byte NUL is not", std::string("\xC0\x80", 2), false},
      {"lead C1 is never valid", "\xC1\xBF", false},
      {"an overlong three-byte sequence is not", "\xE0\x80\x80", false},
      {"an overlong four-byte sequence is not", "\xF0\x80\x80\x80", false},
      {"a code point above U+10FFFF is not", "\xF4\x90\x80\x80", false},
      {"lead F5 is never valid", "\xF5\x80\x80\x80", false},
      {"lead FF is never valid", "\xFF", false},
      {"a lone continuation byte is not", "a\x80z", false},
      {"a sequence cut short by the end is not", "\xE2\x82", false},
      {"a sequence cut short by an ASCII byte is not", "\xC3z", false},
      {"1251 text is not", "\xCF\xF0\xE8\xE2\xE5\xF2", false},
  };
  for (const WellFormedCase& c : cases) {
    EXPECT_EQ(IsWellFormedUtf8(c.Bytes), c.WellFormed) << c.Sentence;
  }
}

struct DecodeCase {
  const char* Sentence;
  std::string Bytes;
  std::u16string Text;
};

// A cut-short sequence gives one U+FFFD for its valid start. A second byte that cannot follow the
// lead ends the sequence at once, so the F0 row gives three replacements: one for the lead and one
// for each stray continuation byte.
TEST(Utf8Test, DecodesToUtf16WithReplacementForMalformedParts) {
  const std::vector<DecodeCase> cases = {
      {"Cyrillic decodes to one unit per letter", "\xD0\x81\xD0\xB6", u"Ёж"},
      {"a supplementary character becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"an encoded surrogate becomes that unit", "\xED\xA0\x80", u"\xD800"},
      {"each byte of an overlong NUL is replaced", std::string("\xC0\x80", 2), u"\xFFFD\xFFFD"},
      {"a cut-short sequence is replaced once", "\xE2\x82", u"\xFFFD"},
      {"decoding resumes on the byte that broke a sequence", "\xE2\x82z", u"\xFFFDz"},
      {"a bad second byte after F0 leaves the rest as lone continuations", "\xF0\x80\x80",
       u"\xFFFD\xFFFD\xFFFD"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.Bytes), c.Text) << c.Sentence;
  }
}

// Each unpaired surrogate becomes its own replacement character, so two lone low surrogates give
// two.
TEST(Utf8Test, EncodesUtf16WithReplacementForUnpairedSurrogates) {
  const std::vector<DecodeCase> cases = {
      {"the last one-byte, two-byte and three-byte units", "\x7F\xDF\xBF\xEF\xBF\xBF",
       u"\u007F\u07FF\uFFFF"},
      {"a surrogate pair becomes one four-byte sequence", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"a high surrogate before a non-surrogate is replaced", "\xEF\xBF\xBDz", u"\xD800z"},
      {"a high surrogate at the end is replaced", "a\xEF\xBF\xBD", u"a\xDBFF"},
      {"a low surrogate without a high one is replaced", "\xEF\xBF\xBD\xEF\xBF\xBD",
       u"\xDC00\xDC00"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.Text), c.Bytes) << c.Sentence;
  }
}

TEST(Utf8Test, EveryCharacterSurvivesTheRoundTrip) {
  std::u16string text;
  // Starts at 1 and skips 0xD800 to 0xDFFF, so the text holds every BMP unit that stands for a
  // character on its own.
  for (char32_t unit = 1; unit < 0x10000; ++unit) {
    if (unit < 0xD800 || unit > 0xDFFF) text.push_back(static_cast<char16_t>(unit));
  }
  // Adds the lowest and the highest surrogate pairs, so the four-byte path is covered at both
  // ends.
  text += u"\xD800\xDC00\xDBFF\xDFFF";
  const std::string bytes = Utf16ToUtf8(text);
  EXPECT_TRUE(IsWellFormedUtf8(bytes));
  EXPECT_EQ(Utf8ToUtf16(bytes), text);
}

}  // namespace
}  // namespace kdt::platform
