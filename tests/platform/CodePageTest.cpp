/*
 * Tests the 866 and 1251 code pages: decoding bytes to UTF-16, and encoding UTF-16 back by exact
 * match, then best fit, then '?'. It also covers the byte-to-byte OemToAnsi mapping and the
 * engine-wide OEM and ANSI setting that AnsiToUtf16, Utf16ToAnsi and OemToAnsi follow. Because
 * SetSystemCodePages changes shared state, the fixture restores 866 and 1251 after each test. The
 * defaults test, and tests in other files that assume those pages, depend on that restore.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kdt::platform {
namespace {

// All 256 byte values, in order.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The settings are engine-wide: every test leaves the defaults behind.
class CodePageTest : public ::testing::Test {
protected:
  void TearDown() override { SetSystemCodePages(CodePage::Cp866, CodePage::Cp1251); }
};

struct DecodeCase {
  const char* Sentence;
  CodePage Page;
  std::string Bytes;
  std::u16string Text;
};

TEST_F(CodePageTest, DecodesBytesAsWindowsDoes) {
  const std::vector<DecodeCase> cases = {
      {"866 letters of a Russian word", CodePage::Cp866, "\x8F\xE0\xA8\xA2\xA5\xE2", u"Привет"},
      {"866 Yo in both cases and the letters around it", CodePage::Cp866, "\xF0\xF1\x9F\xEF",
       u"ЁёЯя"},
      {"866 box drawing, bullet, root, square and no-break space", CodePage::Cp866,
       "\xC9\xB3\xF9\xFB\xFE\xFF", u"╔│∙√■\u00A0"},
      {"ASCII and control bytes map to themselves", CodePage::Cp866, std::string("A\x01\x7F", 3),
       u"A\u0001\u007F"},
      {"1251 Yo in both cases", CodePage::Cp1251, "\xA8\xB8", u"Ёё"},
      {"1251 first and last letters", CodePage::Cp1251, "\xC0\xDF\xE0\xFF", u"АЯая"},
      {"1251 euro, numero and quotes", CodePage::Cp1251, "\x88\xB9\xAB\x93", u"€№«“"},
      {"1251 byte 0x98 is the C1 control U+0098", CodePage::Cp1251, "\x98", u"\u0098"},
  };
  // The sentence is streamed into the failure message, so a failing case names itself.
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeBytes(c.Page, c.Bytes), c.Text) << c.Sentence;
  }
}

struct EncodeCase {
  const char* Sentence;
  CodePage Page;
  std::u16string Text;
  std::string Bytes;
};

// The last row shows that best fit depends on the page: é fits to e in 1251 but becomes '?' in
// 866.
TEST_F(CodePageTest, EncodesExactlyThenByBestFitThenAsQuestionMark) {
  const std::vector<EncodeCase> cases = {
      {"1251 Cyrillic letters are exact", CodePage::Cp1251, u"Ёжик", "\xA8\xE6\xE8\xEA"},
      {"1251 writes U+0098 back as 0x98", CodePage::Cp1251, u"\u0098", "\x98"},
      {"1251 Latin letters with marks fit the bare letter", CodePage::Cp1251, u"éÅŁǅ", "eAL?"},
      {"1251 box drawing fits look-alikes", CodePage::Cp1251, u"╔═╗│┼", "\xE3=\xAC\xA6+"},
      {"1251 fullwidth forms fit ASCII", CodePage::Cp1251, u"Ａｚ！", "Az!"},
      {"1251 has no fit for a CJK character", CodePage::Cp1251, u"中", "?"},
      {"a lone surrogate has no fit", CodePage::Cp1251, u"a\xD800z", "a?z"},
      {"866 Cyrillic letters and symbols are exact", CodePage::Cp866, u"Ёё№∙", "\xF0\xF1\xFC\xF9"},
      {"866 has no best fit for Latin letters with marks", CodePage::Cp866, u"é", "?"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(EncodeText(c.Page, c.Text), c.Bytes) << c.Sentence;
  }
}

// Every byte of both pages, 1251's 0x98 included, must decode to a unit that encodes back to the
// same byte.
TEST_F(CodePageTest, EveryByteSurvivesDecodingAndEncoding) {
  for (const CodePage page : {CodePage::Cp866, CodePage::Cp1251}) {
    EXPECT_EQ(EncodeText(page, DecodeBytes(page, AllBytes())), AllBytes())
        << static_cast<int>(page);
  }
}

TEST_F(CodePageTest, OemToAnsiTurns866LettersInto1251Letters) {
  std::string oemAlphabet;
  std::string ansiAlphabet;
  // Pairs each 866 byte with the 1251 byte it should become. For example, i = 16 gives 866 0x90
  // and 0xE0 against 1251 0xD0 and 0xF0. The second 866 byte jumps from 0xA0 + i to 0xD0 + i, so
  // its sixteen high values run from 0xE0 to 0xEF.
  for (int i = 0; i < 32; ++i) {
    oemAlphabet += {static_cast<char>(0x80 + i), static_cast<char>(i < 16 ? 0xA0 + i : 0xD0 + i)};
    ansiAlphabet += {static_cast<char>(0xC0 + i), static_cast<char>(0xE0 + i)};
  }
  // F0 and F1 are the Yo pair, which sits outside the block in both pages.
  EXPECT_EQ(OemToAnsi(oemAlphabet + "\xF0\xF1"), ansiAlphabet + "\xA8\xB8");
}

TEST_F(CodePageTest, OemToAnsiFitsPseudographicsAndKeepsTheLength) {
  EXPECT_EQ(OemToAnsi("\xB0\xB3\xB4\xBB\xC0\xC2\xC5\xC9\xCD\xDB\xDD"), "-\xA6+\xACLT+\xE3=-\xA6");
  EXPECT_EQ(OemToAnsi("\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"), "\xB0\x95\xB7v\xB9\xA4\xA6\xA0");
  // Every byte maps to exactly one byte, so the length never changes.
  EXPECT_EQ(OemToAnsi(AllBytes()).size(), 256u);
  // The ASCII half passes through unchanged.
  EXPECT_EQ(OemToAnsi(AllBytes()).substr(0, 128), AllBytes().substr(0, 128));
}

TEST_F(CodePageTest, SystemPagesDefaultTo866And1251AndCanBeChanged) {
  EXPECT_EQ(OemCodePage(), CodePage::Cp866);
  EXPECT_EQ(AnsiCodePage(), CodePage::Cp1251);
  EXPECT_EQ(AnsiToUtf16("\xC0"), u"А");
  EXPECT_EQ(Utf16ToAnsi(u"Ая"), "\xC0\xFF");

  // Swaps the pages, so every conversion below must follow the new setting rather than fixed
  // tables.
  SetSystemCodePages(CodePage::Cp1251, CodePage::Cp866);
  EXPECT_EQ(OemCodePage(), CodePage::Cp1251);
  EXPECT_EQ(AnsiCodePage(), CodePage::Cp866);
  EXPECT_EQ(AnsiToUtf16("\x80"), u"А");
  EXPECT_EQ(Utf16ToAnsi(u"Ая"), "\x80\xEF");
  // With 1251 as OEM and 866 as ANSI, 1251 C0 becomes 866 80 and 1251 A8 becomes 866 F0, the
  // reverse of the default mapping.
  EXPECT_EQ(OemToAnsi("\xC0\xA8"), "\x80\xF0");
}

TEST_F(CodePageTest, OemToAnsiBetweenEqualPagesKeepsEveryByte) {
  for (const CodePage page : {CodePage::Cp866, CodePage::Cp1251}) {
    // With equal pages there is nothing to fit, so even bytes without an exact counterpart in
    // another page are kept.
    SetSystemCodePages(page, page);
    EXPECT_EQ(OemToAnsi(AllBytes()), AllBytes()) << static_cast<int>(page);
  }
}

TEST_F(CodePageTest, AnUnknownPageIsRefusedAndTheSettingStays) {
  // Page 437 is not among the supported pages. The throw comes before any change, so the OEM page
  // is still 866.
  EXPECT_THROW(SetSystemCodePages(static_cast<CodePage>(437), CodePage::Cp1251),
               std::invalid_argument);
  EXPECT_EQ(OemCodePage(), CodePage::Cp866);
}

}  // namespace
}  // namespace kdt::platform
