/*
 * Checks TZAStringHash, a bucketed chain table from UTF-16 keys to integer values, and
 * TZAHashedStringList, a string list whose case-insensitive lookups go through such a table. The
 * hash tests pin the hash function and check that the newest of equal keys answers lookups, that
 * removed nodes are reused without breaking chains, and that Clear keeps the bucket count. The
 * list tests cover which index a lookup returns, when the table is dropped and rebuilt larger, and
 * that Update, Delete and IndexOfName keep answers in step with the list.
 */
#include "engine/ZAStringHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ZAHashedStringList.h"

namespace kdt {
namespace {

// Every key lands in one chain, so the chain walk itself is under test.
class OneChainHash : public TZAStringHash {
public:
  // The table has 16 buckets and every key hashes to 7, so all entries share one chain.
  OneChainHash() : TZAStringHash(16) {}
  std::uint32_t HashOf(std::u16string_view) const override { return 7; }
};

std::u16string Numbered(std::size_t i) {
  // Keys differ only in length: "filex", "filexx" and so on.
  return u"file" + std::u16string(i + 1, u'x');
}

TEST(ZAStringHashTest, HashOfRotatesByTwoAndXorsEachUnit) {
  const TZAStringHash hash(1000);
  EXPECT_EQ(hash.HashOf(u""), 0u);
  // Each step rotates left by 2 and then XORs the unit. From 0, 'a' (0x61) gives 0x61; 0x61
  // rotated is 0x184, and XOR with 'b' (0x62) gives 0x1E6.
  EXPECT_EQ(hash.HashOf(u"ab"), 0x1E6u);
  EXPECT_EQ(hash.HashOf(u"readme.txt"), 0x01B2DC54u);
  // The bucket is the hash modulo the bucket count: 0x01B2DC54 is 28499028, which leaves 28 for
  // 1000 buckets.
  EXPECT_EQ(hash.HashOf(u"readme.txt") % hash.BucketCount(), 28u);
  // Wide units, with bits rotated out at the top coming back at the bottom.
  EXPECT_EQ(hash.HashOf(u"Папка/Отчёт за год.txt"), 0xEB26E08Cu);
}

TEST(ZAStringHashTest, NewestEqualKeyWinsAndRemoveUncoversOlder) {
  OneChainHash hash;
  hash.Add(u"k", 1);
  hash.Add(u"other", 9);
  // Add keeps earlier equal keys, so the chain now holds "k" with 1, 2 and 3.
  hash.Add(u"k", 2);
  hash.Add(u"k", 3);
  EXPECT_EQ(hash.ValueOf(u"k"), 3);
  // Remove with a value takes out the entry holding 2, and Remove without one takes the newest, 3,
  // which leaves 1.
  hash.Remove(u"k", 2);
  hash.Remove(u"k");
  EXPECT_EQ(hash.ValueOf(u"k"), 1);
  EXPECT_TRUE(hash.Modify(u"k", 5));
  EXPECT_EQ(hash.Find(u"k")->ChainValue, 5);
  hash.Remove(u"k");
  EXPECT_EQ(hash.ValueOf(u"k"), -1);
  EXPECT_EQ(hash.Find(u"k"), nullptr);
  EXPECT_FALSE(hash.Modify(u"k", 6));
  EXPECT_EQ(hash.ValueOf(u"other"), 9);
  hash.Remove(u"absent");
  // A value that matches no entry of the key removes nothing.
  hash.Remove(u"other", 8);
  EXPECT_EQ(hash.ValueOf(u"other"), 9);
}

TEST(ZAStringHashTest, KeysCompareExactly) {
  TZAStringHash hash(1000);
  hash.Add(u"A", 1);
  // The key holds an embedded null, so comparison must use the full length rather than stop at the
  // null.
  hash.Add(std::u16string(u"a\0b", 3), 2);
  EXPECT_EQ(hash.ValueOf(u"a"), -1);
  EXPECT_EQ(hash.ValueOf(u"A"), 1);
  EXPECT_EQ(hash.ValueOf(std::u16string(u"a\0b", 3)), 2);
  EXPECT_EQ(hash.ValueOf(u"a\0c"), -1);
}

TEST(ZAStringHashTest, RemovedNodesAreReusedWithoutLosingOthers) {
  OneChainHash hash;
  for (std::int32_t i = 0; i < 6; ++i) hash.Add(Numbered(static_cast<std::size_t>(i)), i);
  // Removing middle nodes and then adding three keys, which may take the freed nodes, must leave
  // the untouched keys reachable.
  hash.Remove(Numbered(1));
  hash.Remove(Numbered(4));
  hash.Add(u"new", 10);
  hash.Add(u"newer", 11);
  hash.Add(u"newest", 12);
  for (const std::int32_t i : {0, 2, 3, 5}) {
    EXPECT_EQ(hash.ValueOf(Numbered(static_cast<std::size_t>(i))), i);
  }
  EXPECT_EQ(hash.ValueOf(Numbered(1)), -1);
  EXPECT_EQ(hash.ValueOf(Numbered(4)), -1);
  EXPECT_EQ(hash.ValueOf(u"newer"), 11);
  hash.Clear();
  EXPECT_EQ(hash.ValueOf(Numbered(0)), -1);
  // Clear empties the chains but keeps the 16 buckets, and the table stays usable afterwards.
  EXPECT_EQ(hash.BucketCount(), 16u);
  hash.Add(u"again", 1);
  EXPECT_EQ(hash.ValueOf(u"again"), 1);
}

TEST(ZAHashedStringListTest, LookupsIgnoreCaseAndFindEntriesAddedBeforeTheFirstLookup) {
  TZAHashedStringList list;
  EXPECT_EQ(list.Add(u"Data/A.txt"), 0);
  EXPECT_EQ(list.Add(u"readme"), 1);
  // Lookups ignore case, while Get returns the text exactly as added.
  EXPECT_EQ(list.IndexOf(u"DATA/a.TXT"), 0);
  EXPECT_EQ(list.Get(0), u"Data/A.txt");
  EXPECT_EQ(list.Add(u"data/a.txt"), 2);
  // Of two entries that differ only in case, the lookup answers with the later one, index 2.
  EXPECT_EQ(list.IndexOf(u"data/A.txt"), 2);
  EXPECT_EQ(list.IndexOf(u"data"), -1);
}

TEST(ZAHashedStringListTest, TableIsRebuiltWithOneBucketPerEntryPastFivePerBucket) {
  TZAHashedStringList list;
  // The first lookup builds the table, with 1000 buckets.
  ASSERT_EQ(list.IndexOf(u"x"), -1);
  ASSERT_EQ(list.ValueHash()->BucketCount(), 1000u);
  constexpr std::int32_t Count = 5001;
  for (std::int32_t i = 0; i < Count; ++i) {
    // Each name combines one of 26 letters with a run of q's that grows by one every 26 entries,
    // so all 5001 names are distinct.
    list.Add(u"f" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"/" +
             std::u16string(static_cast<std::size_t>(i / 26 + 1), u'q') + u".TXT");
    // The table survives 5000 entries, five per bucket, and is dropped when the 5001st arrives;
    // the next lookup rebuilds it with one bucket per entry.
    EXPECT_EQ(list.ValueHash() == nullptr, i + 1 == Count) << i;
  }
  for (std::int32_t i = 0; i < Count; ++i) ASSERT_EQ(list.IndexOf(list.Get(i)), i) << i;
  EXPECT_EQ(list.ValueHash()->BucketCount(), static_cast<std::uint32_t>(Count));
  EXPECT_EQ(list.IndexOf(u"fA/q.txtx"), -1);
  EXPECT_EQ(list.IndexOf(u"fA/.txt"), -1);
}

TEST(ZAHashedStringListTest, UpdateAndDeleteKeepLookupsTrue) {
  TZAHashedStringList list;
  for (const char16_t* s : {u"a", u"b", u"a", u"c"}) list.Add(s);
  // Renaming the earlier of two equal entries must not unhook the later one.
  list.Update(0, u"z");
  // After index 0 is renamed, the later "a" is still found at 2, and "z" is found at 0 ignoring
  // case.
  EXPECT_EQ(list.IndexOf(u"a"), 2);
  EXPECT_EQ(list.IndexOf(u"Z"), 0);
  list.Update(2, u"y");
  EXPECT_EQ(list.IndexOf(u"a"), -1);
  // Deleting shifts later entries down, so "y" moves from 2 to 1 and "c" from 3 to 2.
  list.Delete(1);
  EXPECT_EQ(list.IndexOf(u"b"), -1);
  EXPECT_EQ(list.IndexOf(u"y"), 1);
  EXPECT_EQ(list.IndexOf(u"c"), 2);
  // Indexes outside 0 to count-1 throw std::out_of_range and leave the list as it was, with three
  // entries.
  EXPECT_THROW(list.Update(3, u"d"), std::out_of_range);
  EXPECT_THROW(list.Delete(-1), std::out_of_range);
  EXPECT_EQ(list.GetCount(), 3);
  list.Clear();
  EXPECT_EQ(list.IndexOf(u"z"), -1);
  EXPECT_EQ(list.Add(u"z"), 0);
  EXPECT_EQ(list.IndexOf(u"z"), 0);
}

TEST(ZAHashedStringListTest, IndexOfNameMatchesTheTextBeforeTheFirstEquals) {
  TZAHashedStringList list;
  for (const char16_t* s : {u"Key=1", u"plain", u"k2=a=b", u"=empty"}) list.Add(s);
  // A name is the text before the first '=', compared ignoring case. "k2=a=b" has the name "k2",
  // "=empty" has the empty name, and "plain", with no '=', has none.
  EXPECT_EQ(list.IndexOfName(u"KEY"), 0);
  EXPECT_EQ(list.IndexOfName(u"k2"), 2);
  EXPECT_EQ(list.IndexOfName(u""), 3);
  EXPECT_EQ(list.IndexOfName(u"plain"), -1);
  EXPECT_EQ(list.IndexOfName(u"k2=a"), -1);
  // Adding "plain=2" gives that name to index 4, and updating index 0 removes the name "Key".
  list.Add(u"plain=2");
  list.Update(0, u"other=1");
  EXPECT_EQ(list.IndexOfName(u"plain"), 4);
  EXPECT_EQ(list.IndexOfName(u"key"), -1);
}

}  // namespace
}  // namespace kdt
