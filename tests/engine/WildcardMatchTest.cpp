/*
 * Checks the three matching routines: WIsStrMatchPattern with and without case,
 * IsInternalFileMatchMask for file masks, and CheckAttributesMatch for attribute filters. A row
 * table fixes particular cases. A generated test compares WIsStrMatchPattern with OracleMatch, a
 * recursive backtracking statement of the pattern rule, on 4000 random text/pattern pairs, each
 * tried in both case modes.
 */
#include "engine/WildcardMatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kdt::test {
namespace {

using namespace std::string_literals;

// Chooses which routine Apply calls for a row; the two pattern rules differ only in the
// ignore-case argument.
enum class Rule { PatternIgnoringCase, PatternWithCase, Mask };

struct MatchRow {
  const char* sentence;
  Rule rule;
  std::u16string text;
  std::u16string pattern;
  bool expected;
};

bool Apply(const MatchRow& row) {
  switch (row.rule) {
    case Rule::PatternIgnoringCase:
      return WIsStrMatchPattern(row.text, row.pattern, true);
    case Rule::PatternWithCase:
      return WIsStrMatchPattern(row.text, row.pattern, false);
    case Rule::Mask:
      return IsInternalFileMatchMask(row.text, row.pattern);
  }
  // Reached only for a Rule value outside the three enumerators.
  return false;
}

TEST(WildcardMatchTest, PatternsAndMasksFollowTheMatchingRules) {
  constexpr auto P = Rule::PatternIgnoringCase;
  constexpr auto C = Rule::PatternWithCase;
  constexpr auto M = Rule::Mask;
  // Worked rows: 'a**' fails on 'a' because a star never matches the empty rest of the text, while
  // 'a*' succeeds because a final lone star ends the match. A '*.*' that is all of the pattern, or
  // all that is left after a star as in 'x**.*', matches anything. For masks, '*.' accepts names
  // whose only dot is before '\', '/' or ':'.
  const std::vector<MatchRow> rows = {
      {"a doubled star needs one more character after 'a'", P, u"a", u"a**", false},
      {"a doubled star matches 'ab'", P, u"ab", u"a**", true},
      {"a final star matches nothing at the end of the text", P, u"a", u"a*", true},
      {"'*.*' matches the empty text", P, u"", u"*.*", true},
      {"'*.*' matches a name without a dot", P, u"README", u"*.*", true},
      {"'*.*' after a star matches whatever text is left", P, u"xq", u"x**.*", true},
      {"'.*' after a star needs a dot", P, u"xq", u"x*.*", false},
      {"a star never tries the empty rest of the text", P, u"", u"**", false},
      {"a star followed by more pattern fails on the empty text", P, u"", u"*b", false},
      {"a star inside the pattern may match an empty run", P, u"ab", u"a*b", true},
      {"a star matches separators", P, u"docs\\sub/b.txt", u"d*.txt", true},
      {"the empty pattern matches only the empty text", P, u"a", u"", false},
      {"the empty pattern matches the empty text", P, u"", u"", true},
      {"text left over after the pattern fails", P, u"abc", u"ab", false},
      {"'?' stands for any one character", P, u"a*c", u"a?c", true},
      {"'?' needs a character", P, u"", u"?", false},
      {"'?' stands for exactly one character", P, u"ab", u"?", false},
      {"a star then '?' needs one character", P, u"a", u"*?", true},
      {"letters compare without case when asked", P, u"ReadMe.TXT", u"readme.txt", true},
      {"Cyrillic letters compare without case when asked", P, u"\u042f\u0431", u"\u044f\u0411",
       true},
      {"letters compare with case when asked", C, u"ReadMe.txt", u"readme.txt", false},
      {"a zero code unit ends the text", P, u"ab\0cd"s, u"ab", true},
      {"a zero code unit ends the pattern", P, u"ab", u"ab\0cd"s, true},
      {"many stars before a mismatching last character fail on a long name", P,
       std::u16string(300, u'a'), std::u16string(100, u'*') + u"b", false},
      {"many stars before a matching last character succeed on a long name", P,
       std::u16string(300, u'a') + u"b", std::u16string(100, u'*') + u"b", true},
      {"an empty mask matches nothing", M, u"a", u"", false},
      {"an empty mask does not match the empty name", M, u"", u"", false},
      {"mask '*.' matches a name without an extension", M, u"README", u"*.", true},
      {"mask '*.' matches a name in a folder without an extension", M, u"dir\\Makefile", u"*.",
       true},
      {"mask '*.' rejects a name with an extension", M, u"a.txt", u"*.", false},
      {"mask '*.' takes a dot before a backslash for a folder's", M, u"dir.d\\Makefile", u"*.",
       true},
      {"mask '*.' takes a dot before a slash for a folder's", M, u"dir.d/Makefile", u"*.", true},
      {"mask '*.' takes a dot before a colon for a drive's", M, u"c.d:Makefile", u"*.", true},
      {"mask '*.' takes a trailing dot for no extension", M, u"README.", u"*.", true},
      {"a mask ending in '.' rejects an extension its pattern matched", M, u"a.txt", u"a.txt.",
       false},
      {"a name ending in '.' is matched without it", M, u"abc.", u"abc", true},
      {"mask '*.*' matches a name without a dot", M, u"README", u"*.*", true},
      {"mask '*.txt' matches a nested name ignoring case", M, u"docs\\sub\\b.TXT", u"*.txt", true},
      {"only the first '*.*' of a mask is relaxed", M, u"ab", u"a*.*b*.*", false},
      {"a relaxed '*.*' inside a mask matches a name without a dot", M, u"ab", u"a*.*", true},
  };
  for (const MatchRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(Apply(row), row.expected);
  }
}

// Folds only ASCII letters; the generated strings use only 'a', 'b' and 'A' as letters, so this is
// enough for them, and Cyrillic folding is left to the table.
char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
}

// Oracle: the matching rule exactly as defined, backtracking recursively. Exponential, so only
// for short strings.
bool OracleMatch(std::u16string_view text, std::u16string_view pattern, bool ignoreCase) {
  // Each recursion passes only the rest of the pattern, so this also makes a '*.*' that follows a
  // star match any remaining text.
  if (pattern == u"*.*") return true;
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    if (pattern.substr(j) == u"*") return true;
    // Text used up matches only if the pattern is too, so '?', '*b' and '**' all fail on the empty
    // text.
    if (i == text.size()) return j == pattern.size();
    // Past the pattern's end p is zero, which no generated text character equals, so leftover text
    // fails.
    const char16_t p = j < pattern.size() ? pattern[j] : u'\0';
    if (p == u'*') {
      // The star swallows k = 0, 1, … characters while one is left for the rest; for 'ab' and
      // 'a**' the first star takes none and the lone remaining star returns true at the check
      // above.
      for (std::size_t k = 0; i + k < text.size(); ++k) {
        if (OracleMatch(text.substr(i + k), pattern.substr(j + 1), ignoreCase)) return true;
      }
      return false;
    }
    if (p != u'?') {
      const char16_t t = text[i];
      if (ignoreCase ? AsciiUpper(t) != AsciiUpper(p) : t != p) return false;
    }
    ++i;
    ++j;
  }
}

// Only ASCII is generated, so cutting each unit to a char prints a readable pair.
std::string Narrow(std::u16string_view ascii) {
  return std::string(ascii.begin(), ascii.end());
}

TEST(WildcardMatchTest, AgreesWithTheBacktrackingDefinitionOnGeneratedPairs) {
  // The text alphabet holds '*' and '?' so wildcard characters in the text are compared literally;
  // the star token appears twice to make stars common, and '*.*' is one token so its special case
  // comes up.
  constexpr std::u16string_view kTextChars = u"abA.*?";
  const std::array<std::u16string_view, 8> patternTokens = {u"a", u"b", u"A", u".",
                                                            u"?", u"*", u"*", u"*.*"};
  // A fixed seed makes a failing pair reproducible.
  std::mt19937 random(20240611);
  const auto below = [&random](std::size_t bound) { return std::size_t{random()} % bound; };
  int matches = 0;
  int failures = 0;
  for (int pair = 0; pair < 4000; ++pair) {
    std::u16string text;
    // Text lengths run from 0 to 7 characters and patterns from 0 to 6 tokens, so empty strings
    // occur.
    for (std::size_t n = below(8); n > 0; --n) text += kTextChars[below(kTextChars.size())];
    std::u16string pattern;
    for (std::size_t n = below(7); n > 0; --n)
      pattern += patternTokens[below(patternTokens.size())];
    for (const bool ignoreCase : {false, true}) {
      const bool expected = OracleMatch(text, pattern, ignoreCase);
      ASSERT_EQ(WIsStrMatchPattern(text, pattern, ignoreCase), expected)
          << "text '" << Narrow(text) << "' pattern '" << Narrow(pattern) << "' ignoreCase "
          << ignoreCase;
      // Counts each expected answer, 8000 in all across both case modes.
      ++(expected ? matches : failures);
    }
  }
  // Both answers must be common, or the pairs would prove little.
  EXPECT_GT(matches, 1000);
  EXPECT_GT(failures, 1000);
}

struct AttributeRow {
  const char* sentence;
  std::uint32_t item;
  std::uint32_t search;
  bool expected;
};

// An item is excluded only when it carries one of the directory, hidden, system or label bits
// (0x10, 0x02, 0x04, 0x08) that the search lacks. So 0x12 against 0x10 fails on the hidden bit,
// 0xFFFFFFFF against 0x0E fails on the directory bit, and 0xFFFFFFE1, holding none of the four,
// always passes.
TEST(WildcardMatchTest, AttributeFilterExcludesOnlyUnadmittedKinds) {
  const std::vector<AttributeRow> rows = {
      {"no search attributes keep a plain file", 0x20, 0, true},
      {"no search attributes keep a read-only file", 0x01, 0, true},
      {"no search attributes skip a directory", 0x10, 0, false},
      {"no search attributes skip a hidden file", 0x02, 0, false},
      {"no search attributes skip a system file", 0x04, 0, false},
      {"no search attributes skip a volume label", 0x08, 0, false},
      {"the directory attribute keeps a plain directory", 0x10, 0x10, true},
      {"the directory attribute skips a hidden directory", 0x12, 0x10, false},
      {"the full default set keeps every kind", 0x3F, 10431, true},
      {"bits outside the four kinds never exclude", 0xFFFFFFE1, 0, true},
      {"every bit set passes when the four kinds are admitted", 0xFFFFFFFF, 0x1E, true},
      {"one unadmitted kind excludes an item with every bit set", 0xFFFFFFFF, 0x0E, false},
  };
  for (const AttributeRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(CheckAttributesMatch(row.item, row.search), row.expected);
  }
}

}  // namespace
}  // namespace kdt::test
