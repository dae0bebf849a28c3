/*
 * Maps UTF-16 units to lower or upper case: units below 0x80 by a fixed shift over one letter
 * range, all others through a range table, and strings unit by unit, keeping their length.
 */
#include "platform/TextCase.h"

#include <algorithm>
#include <span>

#include "platform/TextCaseTables.h"

namespace kdt::platform {
namespace {

char16_t MapThrough(std::span<const detail::CaseRange> ranges, char16_t c) {
  // upper_bound over a table sorted by First finds the first range starting above c, so the range
  // before it is the only candidate; one with First 0x100, Stride 2 and Delta 1 would map 0x102 to
  // 0x103 and leave 0x101.
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), c,
      [](char16_t key, const detail::CaseRange& range) { return key < range.First; });
  if (after == ranges.begin()) return c;
  const detail::CaseRange& range = *(after - 1);
  if (c > range.Last || (c - range.First) % range.Stride != 0) return c;
  return static_cast<char16_t>(c + range.Delta);
}

template <char16_t First, char16_t Last, int Shift>
char16_t MapAsciiOr(std::span<const detail::CaseRange> ranges, char16_t c) {
  // Below 0x80 only First..Last shift, so with First 'A' (0x41) and Shift 32, 'A' becomes 0x61,
  // 'a'.
  if (c >= 0x80) return MapThrough(ranges, c);
  return c >= First && c <= Last ? static_cast<char16_t>(c + Shift) : c;
}

}  // namespace

char16_t LowerChar(char16_t c) {
  return MapAsciiOr<u'A', u'Z', 32>(detail::kLowerRanges, c);
}

char16_t UpperChar(char16_t c) {
  return MapAsciiOr<u'a', u'z', -32>(detail::kUpperRanges, c);
}

std::u16string LowerCase(std::u16string_view text) {
  std::u16string result(text);
  std::transform(result.begin(), result.end(), result.begin(), LowerChar);
  return result;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string result(text);
  std::transform(result.begin(), result.end(), result.begin(), UpperChar);
  return result;
}

}  // namespace kdt::platform
