#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kdt {

// One node of a chain; ChainNext is the position of the next node in the
// table's node store, or TZAStringHash::NoItem.
struct THashItem {
  std::uint32_t ChainNext;
  std::u16string ChainKey;
  std::int32_t ChainValue;
};

// Chained hash table from wide strings to integers. Nodes live in one vector
// linked by position, so a lookup never allocates and freed nodes are reused.
class TZAStringHash {
public:
  static constexpr std::uint32_t NoItem = 0xFFFFFFFF;

  // A count of 0 is taken as 1.
  explicit TZAStringHash(std::uint32_t bucketCount);
  TZAStringHash(const TZAStringHash&) = delete;
  TZAStringHash& operator=(const TZAStringHash&) = delete;
  virtual ~TZAStringHash() = default;

  // Equal keys are not merged: the newest node hides the older ones.
  void Add(std::u16string key, std::int32_t value);
  void Clear();
  // The newest node with exactly this key, or nullptr.
  const THashItem* Find(std::u16string_view key) const;
  virtual std::uint32_t HashOf(std::u16string_view key) const;
  // False when no node has the key.
  bool Modify(std::u16string_view key, std::int32_t value);
  // Removes the newest node with the key.
  void Remove(std::u16string_view key);
  // Removes the newest node with the key and this value.
  void Remove(std::u16string_view key, std::int32_t value);
  // -1 when no node has the key.
  std::int32_t ValueOf(std::u16string_view key) const;

  std::uint32_t BucketCount() const { return static_cast<std::uint32_t>(ChainHeads_.size()); }

private:
  struct Match {
    std::u16string_view Key;
    bool AnyValue;
    std::int32_t Value;
  };
  // The link (chain head or ChainNext) that holds the first matching node,
  // or the empty link at the end of the key's chain.
  template <class Self>
  static auto& LinkOf(Self& self, const Match& match);
  void Unlink(std::uint32_t& link);

  std::vector<std::uint32_t> ChainHeads_;
  std::vector<THashItem> Items_;
  std::uint32_t FreeItems_ = NoItem;
};

}  // namespace kdt
