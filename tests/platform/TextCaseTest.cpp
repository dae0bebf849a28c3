/*
 * Checks that LowerChar and UpperChar map one UTF-16 unit to one unit by Unicode's simple case
 * mappings. It also checks that LowerCase and UpperCase apply these mappings unit by unit, without
 * looking at context.
 */
#include "platform/TextCase.h"

#include <gtest/gtest.h>

#include <vector>

namespace kdt::platform {
namespace {

struct CaseRow {
  const char* Sentence;
  char16_t Unit;
  char16_t Lower;
  char16_t Upper;
};

TEST(TextCaseTest, MapsEachUnitByItsSimpleUnicodeMapping) {
  // Rows whose full mapping needs more than one unit, such as sharp s, or depends on context, such
  // as final sigma, must keep the one-unit simple answer. Each row checks both directions.
  const std::vector<CaseRow> rows = {
      {"ASCII capital", u'A', u'a', u'A'},
      {"ASCII small", u'z', u'z', u'Z'},
      {"the units just outside A-Z have no case", u'@', u'@', u'@'},
      {"nor the unit after Z", u'[', u'[', u'['},
      {"Cyrillic capital A", u'А', u'а', u'А'},
      {"Cyrillic small ya", u'я', u'я', u'Я'},
      {"Cyrillic capital Yo", u'Ё', u'ё', u'Ё'},
      {"Cyrillic capital Ie with grave", u'Ѐ', u'ѐ', u'Ѐ'},
      {"Cyrillic small dzhe", u'џ', u'џ', u'Џ'},
      {"Cyrillic yat, where case pairs alternate", u'Ѣ', u'ѣ', u'Ѣ'},
      {"Greek capital sigma", u'Σ', u'σ', u'Σ'},
      {"Greek final sigma", u'ς', u'ς', u'Σ'},
      {"Greek alpha with ypogegrammeni uses the simple upper mapping", u'ᾳ', u'ᾳ', u'ᾼ'},
      {"capital I with dot lowercases to plain i", u'İ', u'i', u'İ'},
      {"dotless i uppercases to plain I", u'ı', u'ı', u'I'},
      {"y with diaeresis uppercases outside Latin-1", u'ÿ', u'ÿ', u'Ÿ'},
      {"micro sign uppercases to Greek Mu", u'µ', u'µ', u'Μ'},
      {"sharp s has no one-unit uppercase", u'ß', u'ß', u'ß'},
      {"Latin A with macron", u'Ā', u'ā', u'Ā'},
      {"Armenian capital Ayb", u'Ա', u'ա', u'Ա'},
      {"Georgian capital An", u'Ⴀ', u'ⴀ', u'Ⴀ'},
      {"Kelvin sign lowercases to k", u'\u212A', u'k', u'\u212A'},
      {"Latin capital small I far from its lowercase", u'\uA7AE', u'\u026A', u'\uA7AE'},
      {"fullwidth capital A", u'Ａ', u'ａ', u'Ａ'},
      {"a digit has no case", u'7', u'7', u'7'},
      {"a CJK character has no case", u'中', u'中', u'中'},
      {"a surrogate unit stays as it is", u'\xD801', u'\xD801', u'\xD801'},
  };
  for (const CaseRow& row : rows) {
    EXPECT_EQ(LowerChar(row.Unit), row.Lower) << row.Sentence;
    EXPECT_EQ(UpperChar(row.Unit), row.Upper) << row.Sentence;
  }
}

TEST(TextCaseTest, MapsWholeTextsUnitByUnit) {
  // Mapping unit by unit lowercases every capital sigma to the ordinary σ, including the one that
  // ends the word.
  EXPECT_EQ(LowerCase(u"Data/A.TXT Ёлка ΣΊΣΥΦΟΣ"), u"data/a.txt ёлка σίσυφοσ");
  EXPECT_EQ(UpperCase(u"data/a.txt ёлка straße"), u"DATA/A.TXT ЁЛКА STRAßE");
  // The two surrogates are looked up one at a time and neither has a mapping, so the pair stays as
  // written.
  EXPECT_EQ(LowerCase(u"\xD801\xDC00"), u"\xD801\xDC00");
  EXPECT_EQ(LowerCase(u""), u"");
}

}  // namespace
}  // namespace kdt::platform
