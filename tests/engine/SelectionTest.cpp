/*
 * Builds one zip archive of twenty entries in a temporary folder, opens it with a TZipArchiver,
 * and checks which directory items the selection calls tag or find. Table rows set Recurse,
 * StorePath or SearchAttr, run TagFiles, and compare the tagged stored names, in directory order,
 * with an expected list. The FindFirst/FindNext tests read the TZAArchiveItem record those calls
 * fill. FileCount is checked on a smaller archive, and each selection call is checked to throw
 * native error 13 once the archive is closed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ZAExcept.h"
#include "engine/ZipArchiver.h"
#include "platform/PathNames.h"
#include "platform/Utf8.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

// Archive attribute bits written as each entry's external attributes; the other bits used below
// (0x02, 0x04, 0x08) are the hidden, system and label kinds the row sentences name.
constexpr std::uint32_t File = 0x20;
constexpr std::uint32_t Folder = 0x10;
// Search attributes passed by most rows; the first row shows they admit every entry, including
// hidden, system, label and folder ones.
constexpr std::int32_t UpdaterAttributes = 10431;

// Both names are 285 units, over the 259 the long-mask rows mention, and differ only in the letter
// before '.txt', so the wildcard row ending in 'a*' must tell them apart.
const std::string LongA = std::string(280, 'l') + "a.txt";
const std::string LongB = std::string(280, 'l') + "b.txt";

struct Entry {
  std::string name;
  std::uint32_t attributes;
};

// Built once as a function-local static; its order is the directory order, which Tagged and
// AllNamesExcept also follow.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"a.txt", File},
      {"README", File},
      {"readme.txt", File},
      {"a.bak", File},
      {"docs/", Folder},
      {"docs/a.txt", File},
      {"docs/readme.txt", File},
      {"docs/sub/", Folder},
      {"docs/sub/b.TXT", File},
      {"x/docs/a.txt", File},
      {"dir/Makefile", File},
      {"d/b.bak", File},
      {"hidden.txt", File | 0x02},
      {"system.sys", File | 0x04},
      {"label", 0x08},
      {"secret/", Folder | 0x02},
      {"/data/x.txt", File},
      {"C:/data/z.txt", File},
      {LongA, File},
      {LongB, File},
  };
  return entries;
}

// Keeps Entries order so a row can state its expected list as what a filter drops;
// AllNamesExcept({}) gives all twenty names.
std::vector<std::string> AllNamesExcept(const std::vector<std::string>& left) {
  std::vector<std::string> names;
  for (const Entry& entry : Entries()) {
    if (std::find(left.begin(), left.end(), entry.name) == left.end()) names.push_back(entry.name);
  }
  return names;
}

class SelectionTest : public ::testing::Test {
protected:
  // Folder entries get empty content and every other entry stores its own name as data; SetUp
  // opens the archive fresh for each test.
  void SetUp() override {
    ZipBuilder builder;
    for (const Entry& entry : Entries()) {
      builder.Item({.name = entry.name,
                    .content = (entry.attributes & Folder) != 0 ? "" : entry.name,
                    .externalAttributes = entry.attributes});
    }
    Open(builder.Finish().Bytes());
  }

  // SetUp has already opened main.zip, so a test that opens a second archive calls CloseArchive
  // before this overwrites the file.
  void Open(const std::string& bytes) {
    WriteFileBytes(dir_.Path() / "main.zip", bytes);
    archiver_.SetFileName(dir_.Wide("main.zip"));
    archiver_.OpenArchive(0);
  }

  // Reads the tag flags straight from the directory, converting each stored name to UTF-8 so it
  // compares with the Entries names, forward slashes included.
  std::vector<std::string> Tagged() const {
    std::vector<std::string> names;
    const TZADirArray& directory = archiver_.DirManager()->Directory();
    for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
      const TDirItem& item = directory.GetItemPtr(i);
      if (item.IsTagged) names.push_back(platform::Utf16ToUtf8(item.StoredName));
    }
    return names;
  }

  TempDir dir_;
  // The component name is the prefix of the exception message checked in the closed-component
  // test.
  TZipArchiver archiver_{"ZipArchiver1"};
};

// One TagFiles call: mask, attributes and exclusion are its arguments, recurse and storePath go
// through Options, and tagged is the expected list in directory order.
struct MaskRow {
  const char* sentence;
  bool recurse;
  TZAStorePathMode storePath;
  std::string mask;
  std::int32_t attributes;
  std::string exclusion;
  std::vector<std::string> tagged;
};

TEST_F(SelectionTest, MasksAttributesAndRecursionChooseTheTaggedItems) {
  constexpr auto Rel = spRelativePath;
  // Worked rows: recursive '*.txt' keeps hidden.txt and the rooted and drive names, while with
  // Recurse off only names without a folder survive, so '/data/x.txt' drops out. A mask without
  // wildcards and Recurse off is a direct name lookup, so attributes 0 and exclusion '*' still
  // leave hidden.txt tagged. With relative paths 'C:\data\*.txt' loses its drive and matches only
  // '/data/x.txt'.
  const std::vector<MaskRow> rows = {
      {"'*.*' with the updater's attributes tags every item", true, Rel, "*.*", UpdaterAttributes,
       "", AllNamesExcept({})},
      {"recursive '*.txt' selects text files in every folder ignoring case",
       true,
       Rel,
       "*.txt",
       UpdaterAttributes,
       "",
       {"a.txt", "readme.txt", "docs/a.txt", "docs/readme.txt", "docs/sub/b.TXT", "x/docs/a.txt",
        "hidden.txt", "/data/x.txt", "C:/data/z.txt", LongA, LongB}},
      {"non-recursive '*.txt' selects only text files at the root",
       false,
       Rel,
       "*.txt",
       UpdaterAttributes,
       "",
       {"a.txt", "readme.txt", "hidden.txt", LongA, LongB}},
      {"'docs\\*.txt' selects by whole stored path below docs",
       true,
       Rel,
       "docs\\*.txt",
       UpdaterAttributes,
       "",
       {"docs/a.txt", "docs/readme.txt", "docs/sub/b.TXT"}},
      {"'docs/*.txt' selects the same as 'docs\\*.txt'",
       true,
       Rel,
       "docs/*.txt",
       UpdaterAttributes,
       "",
       {"docs/a.txt", "docs/readme.txt", "docs/sub/b.TXT"}},
      {"non-recursive 'docs/*.txt' stays directly in docs",
       false,
       Rel,
       "docs/*.txt",
       UpdaterAttributes,
       "",
       {"docs/a.txt", "docs/readme.txt"}},
      {"recursive 'readme.txt' selects it in every folder",
       true,
       Rel,
       "readme.txt",
       UpdaterAttributes,
       "",
       {"readme.txt", "docs/readme.txt"}},
      {"non-recursive 'README.TXT' looks up the one stored name ignoring case",
       false,
       Rel,
       "README.TXT",
       UpdaterAttributes,
       "",
       {"readme.txt"}},
      {"the exact lookup applies neither the attribute filter nor the exclusion",
       false,
       Rel,
       "hidden.txt",
       0,
       "*",
       {"hidden.txt"}},
      {"'*.' selects names without an extension",
       true,
       Rel,
       "*.",
       0,
       "",
       {"README", "dir/Makefile"}},
      {"an exclusion mask tested on the whole path leaves both .bak files", true, Rel, "*.*",
       UpdaterAttributes, "*.bak", AllNamesExcept({"a.bak", "d/b.bak"})},
      {"attributes 0 skip folders and hidden, system and label items", true, Rel, "*.*", 0, "",
       AllNamesExcept({"docs/", "docs/sub/", "hidden.txt", "system.sys", "label", "secret/"})},
      {"the folder attribute keeps plain folders but not a hidden one", true, Rel, "*.*", 0x10, "",
       AllNamesExcept({"hidden.txt", "system.sys", "label", "secret/"})},
      {"an empty mask selects nothing", true, Rel, "", UpdaterAttributes, "", {}},
      {"a drive in the mask is dropped when paths are stored relative",
       true,
       Rel,
       "C:\\data\\*.txt",
       UpdaterAttributes,
       "",
       {"/data/x.txt"}},
      {"a drive in the mask stays when paths are stored with drives",
       true,
       spFullPathWithDrive,
       "C:\\data\\*.txt",
       UpdaterAttributes,
       "",
       {"C:/data/z.txt"}},
      {"a mask longer than 259 units is used whole",
       true,
       Rel,
       LongB,
       UpdaterAttributes,
       "",
       {LongB}},
      {"a wildcard mask longer than 259 units is used whole",
       true,
       Rel,
       std::string(280, 'l') + "a*",
       UpdaterAttributes,
       "",
       {LongA}},
  };
  // All rows share one archive and no row clears tags, so each row's exact list also shows that
  // TagFiles drops the previous row's tags.
  for (const MaskRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Options persist between rows, so each row sets both fields rather than inheriting the last
    // row's mode.
    archiver_.Options().Recurse = row.recurse;
    archiver_.Options().StorePath = row.storePath;
    archiver_.TagFiles(platform::Utf8ToUtf16(row.mask), row.attributes,
                       platform::Utf8ToUtf16(row.exclusion));
    EXPECT_EQ(Tagged(), row.tagged);
  }
}

// Same comparison, but the masks come from the FileMasks and ExclusionMasks lists and the
// attributes from Options().SearchAttr, all read by the argument-less TagFiles.
struct PropertyRow {
  const char* sentence;
  bool recurse;
  std::vector<std::u16string> fileMasks;
  std::vector<std::u16string> exclusionMasks;
  std::int32_t searchAttributes;
  std::vector<std::string> tagged;
};

TEST_F(SelectionTest, PropertyListsChooseTheTaggedItems) {
  // Worked rows: in the exclusion row 'd\*' removes 'd/b.bak' and 'R*' removes 'README', leaving
  // 'a.bak'. In the SearchAttr row attributes 0 drop hidden.txt, and '*l*' drops only the two long
  // names, the only '.txt' names holding an 'l'.
  const std::vector<PropertyRow> rows = {
      {"an empty mask list selects nothing", true, {}, {}, UpdaterAttributes, {}},
      {"any mask of the list selects",
       true,
       {u"*.bak", u"README"},
       {},
       UpdaterAttributes,
       {"README", "a.bak", "d/b.bak"}},
      {"any exclusion mask of the list excludes",
       true,
       {u"*.bak", u"README"},
       {u"d\\*", u"R*"},
       UpdaterAttributes,
       {"a.bak"}},
      {"a mask with a folder matches the folder entry's own name too",
       true,
       {u"docs\\sub\\*"},
       {},
       UpdaterAttributes,
       {"docs/sub/", "docs/sub/b.TXT"}},
      {"SearchAttr filters the items",
       true,
       {u"*.txt"},
       {u"*l*"},
       0,
       {"a.txt", "readme.txt", "docs/a.txt", "docs/readme.txt", "docs/sub/b.TXT", "x/docs/a.txt",
        "/data/x.txt", "C:/data/z.txt"}},
      {"Recurse off does not restrict the lists to the root",
       false,
       {u"*.bak"},
       {},
       UpdaterAttributes,
       {"a.bak", "d/b.bak"}},
  };
  // Every row overwrites SearchAttr and both lists, so nothing from an earlier row leaks in.
  for (const PropertyRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    archiver_.Options().Recurse = row.recurse;
    archiver_.Options().SearchAttr = row.searchAttributes;
    archiver_.FileMasks() = row.fileMasks;
    archiver_.ExclusionMasks() = row.exclusionMasks;
    archiver_.TagFiles();
    EXPECT_EQ(Tagged(), row.tagged);
  }
}

TEST_F(SelectionTest, FindNextWalksTheMatchesAndStopsAfterTheLast) {
  TZAArchiveItem item;
  std::vector<std::u16string> found;
  for (bool more = archiver_.FindFirst(u"docs/*", item, UpdaterAttributes, u""); more;
       more = archiver_.FindNext(item)) {
    found.push_back(item.ItemFolder + u"|" + item.ItemName);
  }
  // ItemFolder ends with the platform delimiter rather than the stored '/', so the expected
  // strings are built from PathDelimiter.
  const std::u16string docs = std::u16string(u"docs") + platform::PathDelimiter;
  const std::u16string sub = docs + u"sub" + platform::PathDelimiter;
  // 'x/docs/a.txt' is absent, so the mask is matched from the start of the stored path. The folder
  // entry 'docs/sub/' is reported as folder 'docs' plus name 'sub'.
  EXPECT_EQ(found, (std::vector<std::u16string>{docs + u"|a.txt", docs + u"|readme.txt",
                                                docs + u"|sub", sub + u"|b.TXT"}));
  EXPECT_EQ(item.ItemName, u"b.TXT") << "the record still describes the last match";
  // docs/sub/b.TXT is directory index 8; when FindNext returns false the record keeps that match's
  // fields, and only SearchState.Position has advanced to 9.
  EXPECT_EQ(item.SearchState.Position, 9) << "only the position moved on";
}

TEST_F(SelectionTest, FoundItemRecordDescribesTheItem) {
  const std::string text(1000, 'a');
  ZipBuilder builder;
  // Deflated data gives a packed size that depends on the compressor, so the test reads it back
  // from the directory instead of fixing a number.
  builder.Item({.name = "dir/packed.txt",
                .content = text,
                .method = MethodDeflated,
                .time = 0x6C4F,
                .date = 0x4A21,
                .externalAttributes = 0x21,
                .comment = "note"});
  // No content but twelve stored bytes and the encrypted flag: unpacked size 0, packed size 12.
  builder.Item({.name = "empty.txt", .packed = "123456789012", .flags = GeneralFlag::Encrypted});
  // SetUp's archive is still open and Open rewrites the same main.zip.
  archiver_.CloseArchive();
  Open(builder.Finish().Bytes());
  const std::uint64_t packed = archiver_.DirManager()->Directory().GetItemPtr(0).CompressedSize();

  TZAArchiveItem item;
  ASSERT_TRUE(archiver_.FindFirst(u"*.txt", item, UpdaterAttributes, u""));
  EXPECT_EQ(item.ItemName, u"packed.txt");
  EXPECT_EQ(item.ItemFolder, std::u16string(u"dir") + platform::PathDelimiter);
  EXPECT_EQ(item.PackedSize, static_cast<std::int64_t>(packed));
  EXPECT_EQ(item.UnpackedSize, 1000);
  // PackRatio is (1 - packed / unpacked) * 100, in percent of the size saved.
  EXPECT_DOUBLE_EQ(item.PackRatio, (1.0 - static_cast<double>(packed) / 1000.0) * 100.0);
  EXPECT_FALSE(item.IsEncrypted);
  EXPECT_EQ(item.DosDate, 0x4A21);
  EXPECT_EQ(item.DosTime, 0x6C4F);
  EXPECT_EQ(item.ItemCrc, Crc32Of(text));
  EXPECT_EQ(item.ExternalAttributes, 0x21u);
  EXPECT_EQ(item.ItemComment, "note");

  ASSERT_TRUE(archiver_.FindNext(item));
  EXPECT_EQ(item.ItemName, u"empty.txt");
  EXPECT_TRUE(item.IsEncrypted);
  EXPECT_EQ(item.PackedSize, 12);
  EXPECT_DOUBLE_EQ(item.PackRatio, 100.0) << "an empty item counts as fully packed";
}

// Three files and two folder entries, two of them nested.
TEST_F(SelectionTest, FileCountLeavesOutFolderEntriesWhateverRecurseSays) {
  archiver_.CloseArchive();
  Open(ZipBuilder()
           .Item({.name = "a.txt", .content = "a"})
           .Item({.name = "f/", .externalAttributes = Folder})
           .Item({.name = "f/b.txt", .content = "b"})
           .Item({.name = "f/g/", .externalAttributes = Folder})
           .Item({.name = "f/g/c.txt", .content = "c"})
           .Finish()
           .Bytes());
  archiver_.Options().Recurse = false;
  // FileCount counts files at every depth, not only the three at the root, and leaves Recurse as
  // it was.
  EXPECT_EQ(archiver_.FileCount(), 3);
  EXPECT_FALSE(archiver_.Options().Recurse);
}

TEST_F(SelectionTest, SelectionOnAClosedComponentReportsTheArchiveNotOpen) {
  archiver_.CloseArchive();
  TZAArchiveItem item;
  // Each row is one selection entry point, in both its mask and property-list forms.
  const std::vector<std::pair<const char*, std::function<void()>>> rows = {
      {"FileCount", [&] { archiver_.FileCount(); }},
      {"FindFirst by mask", [&] { archiver_.FindFirst(u"*.*", item, UpdaterAttributes, u""); }},
      {"FindFirst by properties", [&] { archiver_.FindFirst(item); }},
      {"FindNext", [&] { archiver_.FindNext(item); }},
      {"TagFiles by mask", [&] { archiver_.TagFiles(u"*.*", UpdaterAttributes, u""); }},
      {"TagFiles by properties", [&] { archiver_.TagFiles(); }},
  };
  for (const auto& [sentence, call] : rows) {
    SCOPED_TRACE(sentence);
    try {
      call();
      // Reached only when the call returned instead of throwing.
      ADD_FAILURE() << "no exception";
    } catch (const EZAException& error) {
      // Each entry point must throw EZAException with native 13; the message starts with the
      // component name and pads the code to five digits.
      EXPECT_EQ(error.NativeError(), 13);
      EXPECT_EQ(error.Message(), "ZipArchiver1: Archive is not open - Native error: 00013");
    }
  }
}

}  // namespace
}  // namespace kdt::test
