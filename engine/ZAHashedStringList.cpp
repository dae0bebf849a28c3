#include "engine/ZAHashedStringList.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/TextCase.h"

namespace kdt {
namespace {

constexpr std::uint32_t MinValueBuckets = 1000;
constexpr std::uint32_t NameBuckets = 256;
// Past this many entries per bucket the next lookup rebuilds the table with
// one bucket per entry, which keeps chains short at any size.
constexpr std::uint64_t MaxLoad = 5;

// Refills the table with the lowercased key of every entry that has one.
template <class KeyOf>
void Fill(TZAStringHash& hash, const platform::TLargeArray<std::u16string>& strings, KeyOf keyOf) {
  hash.Clear();
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (const std::optional<std::u16string_view> key = keyOf(strings[i])) {
      hash.Add(platform::LowerCase(*key), static_cast<std::int32_t>(i));
    }
  }
}

std::optional<std::u16string_view> NamePart(std::u16string_view entry) {
  const std::size_t equals = entry.find(u'=');
  if (equals == std::u16string_view::npos) return std::nullopt;
  return entry.substr(0, equals);
}

}  // namespace

std::int32_t TZAHashedStringList::Add(std::u16string s) {
  const std::int32_t index = GetCount();
  Strings_.push_back(std::move(s));
  NameHashValid_ = false;
  if (!ValueHash_) return index;
  if (ValueHashValid_) ValueHash_->Add(platform::LowerCase(Strings_.back()), index);
  if (Strings_.size() > MaxLoad * ValueHash_->BucketCount()) {
    ValueHash_.reset();
    ValueHashValid_ = false;
  }
  return index;
}

void TZAHashedStringList::Update(std::int32_t index, std::u16string s) {
  const std::size_t at = CheckedIndex(index);
  UpdateValueHash();
  // Only this entry's node goes: an equal entry elsewhere keeps its own.
  ValueHash_->Remove(platform::LowerCase(Strings_[at]), index);
  Strings_[at] = std::move(s);
  ValueHash_->Add(platform::LowerCase(Strings_[at]), index);
  NameHashValid_ = false;
}

void TZAHashedStringList::Delete(std::int32_t index) {
  Strings_.erase(Strings_.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index)));
  ValueHashValid_ = false;
  NameHashValid_ = false;
}

void TZAHashedStringList::Clear() {
  Strings_.clear();
  if (ValueHash_) ValueHash_->Clear();
  NameHashValid_ = false;
}

std::int32_t TZAHashedStringList::IndexOf(std::u16string_view s) {
  UpdateValueHash();
  return ValueHash_->ValueOf(platform::LowerCase(s));
}

std::int32_t TZAHashedStringList::IndexOfName(std::u16string_view s) {
  UpdateNameHash();
  return NameHash_->ValueOf(platform::LowerCase(s));
}

void TZAHashedStringList::UpdateValueHash() {
  if (!ValueHash_) {
    // Entries added while there was no table are not in the new one yet.
    ValueHash_.emplace(std::max(static_cast<std::uint32_t>(Strings_.size()), MinValueBuckets));
    ValueHashValid_ = false;
  }
  if (ValueHashValid_) return;
  Fill(*ValueHash_, Strings_, [](std::u16string_view entry) { return std::optional(entry); });
  ValueHashValid_ = true;
}

void TZAHashedStringList::UpdateNameHash() {
  if (NameHashValid_) return;
  if (!NameHash_) NameHash_.emplace(NameBuckets);
  Fill(*NameHash_, Strings_, NamePart);
  NameHashValid_ = true;
}

const std::u16string& TZAHashedStringList::Get(std::int32_t index) const {
  return Strings_[CheckedIndex(index)];
}

std::size_t TZAHashedStringList::CheckedIndex(std::int32_t index) const {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("string list index out of bounds");
  return static_cast<std::size_t>(index);
}

}  // namespace kdt
