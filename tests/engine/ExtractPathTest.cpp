/*
 * Checks the pure path rules used during extraction. ConfineItemName turns a stored item name into
 * a relative path below the destination, and IsFullPath tells whether a name stands on its own. A
 * table pairs each stored name with its expected result and a sentence that is printed when the
 * row fails.
 */
#include "engine/ExtractPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace kdt::test {
namespace {

// One table row: sentence names the case, stored is the name as kept in the archive, and confined
// is the expected relative path.
struct ConfineRow {
  std::string sentence;
  std::u16string stored;
  std::u16string confined;
};

TEST(ConfineItemNameTest, KeepsEveryNameBelowTheDestination) {
  const std::vector<ConfineRow> rows = {
      {"a plain name stays", u"a.txt", u"a.txt"},
      {"folders are joined with the native separator", u"docs/sub/a.txt", u"docs/sub/a.txt"},
      {"a backslash separates too", u"docs\\sub\\a.txt", u"docs/sub/a.txt"},
      {"parent segments go", u"../../x.txt", u"x.txt"},
      {"parents inside the name go as well", u"a/../../b/./x.txt", u"a/b/x.txt"},
      {"backslash parents go", u"..\\..\\x.txt", u"x.txt"},
      {"a leading separator goes", u"/abs/x.txt", u"abs/x.txt"},
      {"a drive goes", u"C:/x.txt", u"x.txt"},
      {"a drive after a separator goes", u"\\C:\\x.txt", u"x.txt"},
      {"a drive-relative name keeps its text", u"C:x.txt", u"C_x.txt"},
      {"a colon later in the name becomes an underscore", u"a/C:/b:c.txt", u"a/C_/b_c.txt"},
      {"empty segments go", u"a//b.txt", u"a/b.txt"},
      {"a folder keeps its trailing separator", u"docs/sub/", u"docs/sub/"},
      {"a trailing backslash is kept as the native separator", u"docs\\", u"docs/"},
      {"nothing left stays empty, never a root", u"../", u""},
      {"a lone drive leaves nothing", u"C:", u""},
      {"a root leaves nothing", u"/", u""},
      {"dots inside a segment stay", u"..a/b..", u"..a/b.."},
  };
  // Both sides are compared as UTF-8 so a mismatch prints readable text; e.g. "a/../../b/./x.txt"
  // loses every ".." and "." segment and becomes "a/b/x.txt".
  for (const ConfineRow& row : rows) {
    EXPECT_EQ(platform::Utf16ToUtf8(ConfineItemName(row.stored)),
              platform::Utf16ToUtf8(row.confined))
        << row.sentence;
  }
}

// "C_/x.txt" is the form a confined drive-relative name takes, so it must not count as full; an
// empty name is not full either.
TEST(IsFullPathTest, OnlyALeadingSeparatorNamesAPlaceOfItsOwn) {
  EXPECT_TRUE(IsFullPath(u"/out/x.txt"));
  EXPECT_FALSE(IsFullPath(u"out/x.txt"));
  EXPECT_FALSE(IsFullPath(u"C_/x.txt"));
  EXPECT_FALSE(IsFullPath(u""));
}

}  // namespace
}  // namespace kdt::test
