/*
 * Checks how the stored name bytes of a zip entry become a UTF-16 item name under the two
 * decoders, DecodeCentralName and DecodeRebuiltName. Each row gives one decoder the stored bytes,
 * the general-purpose flags, the OEM-file-names switch and a list of extra-field blocks, then
 * compares the result with the expected name. The fixture sets 866 as the OEM page and 1251 as the
 * ANSI page before every test, because several expected names depend on those pages. UnicodeBlock
 * builds the Unicode name blocks that the rows use.
 */
#include "engine/ZipNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace kdt::test {
namespace {

using NameDecoder = std::u16string (*)(std::string_view, std::uint16_t, bool,
                                       std::span<const TZAExtraFieldDataBlock>);

// A Unicode name block; announced is the count it claims, which may lie.
TZAExtraFieldDataBlock UnicodeBlock(std::u16string_view name, std::uint32_t announced,
                                    std::uint16_t headerId = ExtraHeaderId::UnicodeName) {
  // The block data starts with the NUCX signature. The loops below append the announced count and
  // then the name, both low byte first.
  TZAExtraFieldDataBlock block{headerId, {'N', 'U', 'C', 'X'}};
  // Shifts of 0, 8, 16 and 24 write the 32-bit count as four bytes, so 6 becomes 06 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) {
    block.BlockData.push_back(static_cast<std::uint8_t>(announced >> shift));
  }
  // Each UTF-16 unit becomes two bytes, low then high, so U+0416 gives 16 04. A count above the
  // number of units asks for more bytes than the block holds.
  for (const char16_t unit : name) {
    block.BlockData.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    block.BlockData.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return block;
}

// The count equals the unit count here, so the block is well formed.
TZAExtraFieldDataBlock UnicodeBlock(std::u16string_view name) {
  return UnicodeBlock(name, static_cast<std::uint32_t>(name.size()));
}

// One case per row, in the order of the column comment below.
struct NameRow {
  const char* sentence;
  NameDecoder decode;
  std::string stored;
  std::uint16_t flags;
  bool oemFileNames;
  std::vector<TZAExtraFieldDataBlock> blocks;
  std::u16string expected;
};

constexpr std::uint16_t Utf8Bit = GeneralFlag::Utf8Name;
// Function pointers let each row choose which of the two decoders it runs.
const NameDecoder Central = DecodeCentralName;
const NameDecoder Rebuilt = DecodeRebuiltName;

class ZipNamesTest : public ::testing::Test {
 protected:
  // Expectations such as a lone 0xFF giving U+044F hold only with 866 as the OEM page and 1251 as
  // the ANSI page.
  void SetUp() override {
    platform::SetSystemCodePages(platform::CodePage::Cp866, platform::CodePage::Cp1251);
  }
};

// The block that announces 6 for the five-unit b.txt needs 8 + 12 bytes but holds 8 + 10, so it
// fails and the stored a.txt stays. In the three-block row, d.txt announced as 9 fails the same
// way, which leaves c.txt as the last block that parses.
TEST_F(ZipNamesTest, StoredBytesBecomeTheItemName) {
  // Columns: decoder, stored bytes, flags, OEM file names, extra blocks, name.
  // clang-format off
  const std::vector<NameRow> rows = {
      {"UTF-8 bytes decode as UTF-8 without OEM names and without bit 11",
       Central, "\xC3\xA9", 0, false, {}, u"\u00E9"},
      {"UTF-8 bytes decode as UTF-8 without OEM names and with bit 11",
       Central, "\xC3\xA9", Utf8Bit, false, {}, u"\u00E9"},
      {"bit 11 skips the OEM step",
       Central, "\xC3\xA9", Utf8Bit, true, {}, u"\u00E9"},
      // 866 C3 (a box-drawing piece) best-fits to 1251 '+', 866 A9 is 1251 E9,
      // and "+\xE9" is cut-short UTF-8.
      {"the OEM step runs first when bit 11 is clear",
       Central, "\xC3\xA9", 0, true, {}, u"+\u0439"},
      {"a CP866 Cyrillic name becomes Cyrillic text through the OEM step",
       Central, "\x8F\xE0\xA8\xA2\xA5\xE2.txt", 0, true, {}, u"\u041F\u0440\u0438\u0432\u0435\u0442.txt"},
      {"a lone 0xFF is not UTF-8 and decodes with the ANSI page",
       Central, "\xFF", 0, false, {}, u"\u044F"},
      {"bit 11 does not force UTF-8 on bytes that are not UTF-8",
       Central, "\xCF\xF0\xE8\xE2\xE5\xF2", Utf8Bit, true, {}, u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"an ASCII name is kept as it is stored, slashes included",
       Central, "dir\\sub/File.txt", 0, true, {}, u"dir\\sub/File.txt"},
      {"a Unicode name field overrides the stored name",
       Central, "\xC3\xA9", 0, true, {UnicodeBlock(u"\u0416.txt")}, u"\u0416.txt"},
      {"a Unicode name field that does not parse is ignored",
       Central, "a.txt", 0, false, {UnicodeBlock(u"b.txt", 6)}, u"a.txt"},
      {"the same data under another header ID is no name",
       Central, "a.txt", 0, false, {UnicodeBlock(u"b.txt", 5, 0x554F)}, u"a.txt"},
      {"of several Unicode name fields the last one that parses wins",
       Central, "a.txt", 0, false,
       {UnicodeBlock(u"b.txt"), UnicodeBlock(u"c.txt"), UnicodeBlock(u"d.txt", 9)}, u"c.txt"},
      {"a rebuilt name ends at the first zero byte",
       Rebuilt, std::string("ab\0\xC3\xA9", 5), 0, false, {}, u"ab"},
      {"a rebuilt name is never decoded as UTF-8",
       Rebuilt, "\xC3\xA9", 0, false, {}, u"\u0413\u00A9"},
      {"a rebuilt name takes the OEM step",
       Rebuilt, "\x8F\xE0\xA8\xA2\xA5\xE2", 0, true, {}, u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"a rebuilt name is overridden by a Unicode name field",
       Rebuilt, "a.txt", 0, false, {UnicodeBlock(u"\u0416.txt")}, u"\u0416.txt"},
  };
  // clang-format on
  for (const NameRow& row : rows) {
    // Labels any failing expectation with the row's sentence.
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(row.decode(row.stored, row.flags, row.oemFileNames, row.blocks), row.expected);
  }
}

}  // namespace
}  // namespace kdt::test
