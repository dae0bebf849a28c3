/*
 * Checks TZADirArray, an item list with a name index that ignores case: bounds errors, storage
 * growth, lookup after renames, deletes, Assign and Append, and a large directory whose index
 * rebuilds. Load fills it as the directory reader does, SetCount and then SetItemName in index
 * order. IndexOf looks names up through FileExists and also checks that its result agrees with the
 * index it returns.
 */
#include "engine/ZADirArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ZAExcept.h"

namespace kdt {
namespace {

TDirItem Named(std::u16string name) {
  TDirItem item;
  item.StoredName = std::move(name);
  return item;
}

// Fills the directory the way the directory reader does.
void Load(TZADirArray& dir, const std::vector<std::u16string>& names) {
  // Names go in rising index order because the index only extends to the slot right after the last
  // indexed one, as the native error 58 tests show.
  dir.SetCount(static_cast<std::int32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    dir.SetItemName(static_cast<std::int32_t>(i), names[i]);
}

std::int32_t IndexOf(TZADirArray& dir, std::u16string_view name) {
  // Starts at -2, so the tests that expect -1 show FileExists writes the miss value itself.
  std::int32_t index = -2;
  const bool exists = dir.FileExists(name, index);
  EXPECT_EQ(exists, index >= 0);
  return index;
}

std::vector<std::u16string> Names(const TZADirArray& dir) {
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < dir.GetCount(); ++i) names.push_back(dir.GetItemPtr(i).StoredName);
  return names;
}

template <class F>
void ExpectNative(F&& call, std::int32_t native, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected native " << native;
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError(), native);
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(ZADirArrayTest, IndexOperationsOutsideTheItemsThrowTheirOwnCodeAndChangeNothing) {
  struct Case {
    const char* Sentence;
    std::function<void(TZADirArray&, std::int32_t)> Call;
    std::int32_t Native;
  };
  // Each index operation has its own native code, 1 to 4.
  const std::vector<Case> cases = {
      {"storing an item", [](TZADirArray& d, std::int32_t i) { d.SetItem(i, Named(u"x")); }, 1},
      {"copying an item", [](TZADirArray& d, std::int32_t i) { d.GetItem(i); }, 2},
      {"referencing an item", [](TZADirArray& d, std::int32_t i) { d.GetItemPtr(i); }, 3},
      {"deleting an item", [](TZADirArray& d, std::int32_t i) { d.DeleteItem(i); }, 4},
  };
  for (const Case& c : cases) {
    // -1 and 2 are the indices just outside a two-item list.
    for (const std::int32_t index : {-1, 2}) {
      SCOPED_TRACE(std::string(c.Sentence) + " at " + std::to_string(index));
      TZADirArray dir;
      Load(dir, {u"a", u"b"});
      ExpectNative([&] { c.Call(dir, index); }, c.Native,
                   "Index out of bounds - Native error: 0000" + std::to_string(c.Native));
      // A failed call leaves both the items and their index entries as they were.
      EXPECT_EQ(Names(dir), (std::vector<std::u16string>{u"a", u"b"}));
      EXPECT_EQ(IndexOf(dir, u"b"), 1);
      EXPECT_EQ(IndexOf(dir, u"x"), -1);
    }
  }
}

TEST(ZADirArrayTest, NamesDifferingInCaseAreBothKeptAndTheLaterIsFound) {
  TZADirArray dir;
  Load(dir, {u"readme", u"Data/A.txt", u"data/a.TXT", u"z"});
  EXPECT_EQ(dir.GetCount(), 4);
  EXPECT_EQ(dir.GetItem(1).StoredName, u"Data/A.txt");
  EXPECT_EQ(dir.GetItem(2).StoredName, u"data/a.TXT");
  // Both case variants stay as separate items, and the case-blind lookup returns the later one,
  // index 2.
  EXPECT_EQ(IndexOf(dir, u"DATA/A.TXT"), 2);
  EXPECT_EQ(IndexOf(dir, u"README"), 0);
}

TEST(ZADirArrayTest, AnEmptyNameFollowedByAnotherItemBreaksTheNameIndex) {
  TZADirArray dir;
  dir.SetCount(3);
  dir.SetItemName(0, u"first");
  dir.SetItemName(1, u"");
  // The empty name at slot 1 still takes an index entry, yet naming slot 2 afterwards throws 59,
  // stores no name, and leaves 'third' unfindable.
  ExpectNative([&] { dir.SetItemName(2, u"third"); }, 59,
               "Hashed list of file names is invalid - Native error: 00059");
  EXPECT_EQ(dir.GetItem(2).StoredName, u"");
  EXPECT_EQ(IndexOf(dir, u""), 1);
  EXPECT_EQ(IndexOf(dir, u"third"), -1);
}

TEST(ZADirArrayTest, RenamingAnIndexedItemReplacesItsIndexEntry) {
  TZADirArray dir;
  Load(dir, {u"a", u"b", u"c"});
  dir.SetItemName(1, u"New/B.txt");
  EXPECT_EQ(dir.GetItem(1).StoredName, u"New/B.txt");
  EXPECT_EQ(IndexOf(dir, u"new/b.TXT"), 1);
  // The old name's entry is removed, not left beside the new one.
  EXPECT_EQ(IndexOf(dir, u"b"), -1);
  EXPECT_EQ(IndexOf(dir, u"c"), 2);
}

TEST(ZADirArrayTest, StorageGrowsByADoublingStepUpToTenThousandSlots) {
  struct Row {
    const char* Sentence;
    std::int32_t Count;
    std::int32_t Allocated;
  };
  // Storage grows in steps that start at 1000 and double, capped at 10000: 1→1000, 1001→3000,
  // 3001→7000, 7001→15000, 15001→25000, 25001→35000. From 35000, one step cannot reach 100000, so
  // that count is allocated exactly.
  const std::vector<Row> rows = {
      {"the first growth makes room for a thousand", 1, 1000},
      {"filling the room does not grow it", 1000, 1000},
      {"the next growth adds two thousand", 1001, 3000},
      {"then four thousand", 3001, 7000},
      {"then eight thousand", 7001, 15000},
      {"then the step stops at ten thousand", 15001, 25000},
      {"and stays there", 25001, 35000},
      {"a count beyond the step is taken whole", 100000, 100000},
      {"shrinking above zero keeps the storage", 5, 100000},
      {"a count of zero releases the storage", 0, 0},
  };
  // One array runs through all rows, so each row's allocation builds on the row before.
  TZADirArray dir;
  for (const Row& row : rows) {
    dir.SetCount(row.Count);
    EXPECT_EQ(dir.GetCount(), row.Count) << row.Sentence;
    EXPECT_EQ(dir.AllocatedCount(), row.Allocated) << row.Sentence;
  }
  EXPECT_EQ(dir.GrowBy(), 10000);
}

TEST(ZADirArrayTest, ItemsComingIntoUseAreEmpty) {
  TZADirArray dir;
  dir.SetCount(0);
  dir.SetCount(3);
  // A fresh array's first growth gives 1000 slots.
  EXPECT_EQ(dir.AllocatedCount(), 1000);
  Load(dir, {u"a", u"b", u"c"});
  dir.GetItemPtr(2).IsTagged = true;
  dir.GetItemPtr(2).ExtraBlocks.push_back({0x5455, {1, 2, 3}});

  dir.SetCount(2);
  dir.SetCount(3);
  EXPECT_EQ(dir.GetItem(2).StoredName, u"");
  EXPECT_FALSE(dir.GetItem(2).IsTagged);
  EXPECT_TRUE(dir.GetItem(2).ExtraBlocks.empty());

  dir.Clear();
  // Clear empties the items but keeps 1000 slots, unlike SetCount(0).
  EXPECT_EQ(dir.AllocatedCount(), 1000);
  dir.SetCount(1);
  EXPECT_EQ(dir.GetItem(0).StoredName, u"");
  EXPECT_EQ(IndexOf(dir, u"a"), -1);

  dir.SetCount(0);
  dir.SetCount(3);
  // After a release to zero the step keeps doubling, so this growth gives 2000 rather than 1000.
  EXPECT_EQ(dir.AllocatedCount(), 2000);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(dir.GetItem(i).StoredName, u"") << i;
}

TEST(ZADirArrayTest, SetItemReplacesTheItemAndItsNameButNotBeyondTheIndex) {
  TZADirArray dir;
  dir.SetCount(3);
  TDirItem item = Named(u"Dir/One");
  item.ExtraBlocks.push_back({0x0001, {9, 8}});
  item.Header.Crc32 = 0x1234;
  dir.SetItem(0, item);
  EXPECT_EQ(IndexOf(dir, u"dir/one"), 0);
  // Slot 2 lies past the index, which ends after slot 0, so SetItem throws 58 and stores nothing.
  ExpectNative([&] { dir.SetItem(2, Named(u"three")); }, 58,
               "Hashed list of file names is invalid - Native error: 00058");
  EXPECT_EQ(dir.GetItem(2).StoredName, u"");
  EXPECT_EQ(IndexOf(dir, u"three"), -1);

  dir.SetItem(0, Named(u"Two"));
  EXPECT_EQ(dir.GetItem(0).StoredName, u"Two");
  // SetItem replaces the whole item, so the old extra blocks go with the old name.
  EXPECT_TRUE(dir.GetItem(0).ExtraBlocks.empty());
  EXPECT_EQ(IndexOf(dir, u"dir/one"), -1);
  EXPECT_EQ(IndexOf(dir, u"two"), 0);
  dir.SetItem(1, item);
  EXPECT_EQ(dir.GetItem(1).ExtraBlocks, item.ExtraBlocks);
  EXPECT_EQ(dir.GetItem(1).Header.Crc32, 0x1234u);
  EXPECT_EQ(IndexOf(dir, u"DIR/ONE"), 1);
}

TEST(ZADirArrayTest, DeleteItemMovesLaterItemsAndTheirIndexEntriesDown) {
  TZADirArray dir;
  Load(dir, {u"a", u"b", u"c", u"d"});
  dir.DeleteItem(1);
  EXPECT_EQ(Names(dir), (std::vector<std::u16string>{u"a", u"c", u"d"}));
  EXPECT_EQ(IndexOf(dir, u"b"), -1);
  EXPECT_EQ(IndexOf(dir, u"c"), 1);
  EXPECT_EQ(IndexOf(dir, u"d"), 2);
  // After the shift, renaming slot 2 updates the entry that moved down to it.
  dir.SetItemName(2, u"e");
  EXPECT_EQ(IndexOf(dir, u"e"), 2);
  dir.DeleteItem(0);
  dir.DeleteItem(1);
  dir.DeleteItem(0);
  EXPECT_EQ(dir.GetCount(), 0);
  EXPECT_EQ(IndexOf(dir, u"c"), -1);
}

TEST(ZADirArrayTest, AssignAndAppendCopyItemsAndNames) {
  TZADirArray source;
  Load(source, {u"A", u"b"});
  source.GetItemPtr(1).ExtraBlocks.push_back({0x9901, {1, 2, 3, 4, 5, 6, 7}});

  TZADirArray dir;
  dir.Assign(source);
  EXPECT_EQ(Names(dir), Names(source));
  EXPECT_EQ(dir.GetItem(1).ExtraBlocks, source.GetItem(1).ExtraBlocks);
  EXPECT_EQ(IndexOf(dir, u"a"), 0);
  EXPECT_EQ(IndexOf(dir, u"B"), 1);

  dir.Append(source);
  EXPECT_EQ(Names(dir), (std::vector<std::u16string>{u"A", u"b", u"A", u"b"}));
  // Appended copies repeat the names, so lookup now returns the later copies at 2 and 3.
  EXPECT_EQ(IndexOf(dir, u"a"), 2);
  EXPECT_EQ(IndexOf(dir, u"b"), 3);

  // Appending or assigning the array to itself works from its own items: 4 become 8, and Assign
  // keeps 8.
  dir.Append(dir);
  EXPECT_EQ(dir.GetCount(), 8);
  EXPECT_EQ(IndexOf(dir, u"b"), 7);
  dir.Assign(dir);
  EXPECT_EQ(dir.GetCount(), 8);

  TZADirArray unnamed;
  unnamed.SetCount(2);
  // The target's two slots have no indexed names, so appending after them throws 58 and the count
  // stays 2.
  ExpectNative([&] { unnamed.Append(source); }, 58,
               "Hashed list of file names is invalid - Native error: 00058");
  EXPECT_EQ(unnamed.GetCount(), 2);
}

TEST(ZADirArrayTest, ClearTagsUntagsEveryItemInUse) {
  TZADirArray dir;
  // ClearTags on an empty array does nothing and does not throw.
  dir.ClearTags();
  EXPECT_EQ(dir.GetCount(), 0);
  Load(dir, {u"a", u"b", u"c"});
  for (std::int32_t i = 0; i < 3; ++i) dir.GetItemPtr(i).IsTagged = true;
  dir.ClearTags();
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_FALSE(dir.GetItem(i).IsTagged) << i;
}

// Widens each char on its own, which suits the ASCII names built here.
std::u16string Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(ZADirArrayTest, ALargeDirectoryFindsEveryItemAfterTheIndexRebuilds) {
  // Past 5000 and again past 25005 names the index is rebuilt larger.
  constexpr std::int32_t Count = 30000;
  std::vector<std::u16string> names;
  // Names share long prefixes from i % 37 and i % 1013, but Street_i makes each of the 30000
  // unique.
  for (std::int32_t i = 0; i < Count; ++i) {
    names.push_back(Wide("Base/Region_" + std::to_string(i % 37) + "/City_" +
                         std::to_string(i % 1013) + "/Street_" + std::to_string(i) + ".XML"));
  }
  TZADirArray dir;
  Load(dir, names);
  for (std::int32_t i = 0; i < Count; ++i) {
    std::int32_t found = -1;
    ASSERT_TRUE(dir.FileExists(names[static_cast<std::size_t>(i)], found)) << i;
    ASSERT_EQ(found, i);
  }
  // Lookup ignores case; region 1 with city 0 and street 0 never occurs because i = 0 gives region
  // 0, and street 30000 is one past the last.
  EXPECT_EQ(IndexOf(dir, u"base/region_0/city_0/street_0.xml"), 0);
  EXPECT_EQ(IndexOf(dir, u"base/region_1/city_0/street_0.xml"), -1);
  EXPECT_EQ(IndexOf(dir, u"base/region_0/city_0/street_30000.xml"), -1);
}

}  // namespace
}  // namespace kdt
