#include "engine/WildcardMatch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/FileSystem.h"
#include "platform/TextCase.h"

namespace kdt {
namespace {

constexpr std::u16string_view kAnyName = u"*.*";

// A full Windows path plus the end-of-text state fits without a heap allocation.
constexpr std::size_t kInlineStates = 261;

std::u16string_view UpToZero(std::u16string_view s) {
  return s.substr(0, s.find(u'\0'));
}

// The backtracking walk evaluated bottom-up, so many "*" cost O(text x pattern) instead of an
// exponential search. After the pass for pattern offset j, row[i] is the answer the walk gives
// on reaching text offset i and pattern offset j; passes run from the pattern's end to its
// start and each needs only the previous one.
bool EvaluateStates(std::u16string_view text, std::u16string_view pattern, bool ignoreCase,
                    std::span<bool> row) {
  const std::size_t n = text.size();
  // Past the pattern's end only the end of the text matches.
  std::fill(row.begin(), row.end(), false);
  row[n] = true;
  for (std::size_t j = pattern.size(); j-- > 0;) {
    const char16_t p = pattern[j];
    if (p == u'*' && j + 1 == pattern.size()) {
      std::fill(row.begin(), row.end(), true);
    } else if (p == u'*') {
      // Each non-empty rest of the text is tried against the pattern after the "*" in a
      // fresh walk, whose whole-pattern "*.*" rule applies again.
      const bool restMatchesAll = pattern.substr(j + 1) == kAnyName;
      bool found = false;
      for (std::size_t i = n; i-- > 0;) {
        found = found || restMatchesAll || row[i];
        row[i] = found;
      }
      row[n] = false;
    } else {
      const char16_t wanted = ignoreCase ? platform::UpperChar(p) : p;
      bool afterThis = row[n];
      row[n] = false;
      for (std::size_t i = n; i-- > 0;) {
        const bool here = row[i];
        const char16_t c = ignoreCase ? platform::UpperChar(text[i]) : text[i];
        row[i] = afterThis && (p == u'?' || c == wanted);
        afterThis = here;
      }
    }
  }
  return row[0];
}

// "." alone is no extension either, and a "." before a separator or ":" belongs to a folder
// or drive; names here may carry either separator.
bool HasNoExtension(std::u16string_view name) {
  const std::size_t last = name.find_last_of(u"./\\:");
  return last == std::u16string_view::npos || name[last] != u'.' || last + 1 == name.size();
}

}  // namespace

bool WIsStrMatchPattern(std::u16string_view text, std::u16string_view pattern, bool ignoreCase) {
  text = UpToZero(text);
  pattern = UpToZero(pattern);
  if (pattern == kAnyName) return true;
  const std::size_t states = text.size() + 1;
  if (states <= kInlineStates) {
    std::array<bool, kInlineStates> row;
    return EvaluateStates(text, pattern, ignoreCase, std::span(row).first(states));
  }
  const auto row = std::make_unique<bool[]>(states);
  return EvaluateStates(text, pattern, ignoreCase, std::span(row.get(), states));
}

bool IsInternalFileMatchMask(std::u16string_view fileName, std::u16string_view mask) {
  fileName = UpToZero(fileName);
  mask = UpToZero(mask);
  if (mask.empty()) return false;
  std::u16string pattern(mask);
  if (const std::size_t any = mask.find(kAnyName); any != std::u16string_view::npos) {
    pattern = std::u16string(mask.substr(0, any)) + u'*';
    pattern += mask.substr(any + kAnyName.size());
  }
  // A replaced "*.*" ends in "*", so a mask's final "." is still the pattern's last character.
  const bool wantsNoExtension = mask.back() == u'.';
  if (wantsNoExtension) pattern.pop_back();
  std::u16string_view name = fileName;
  if (!name.empty() && name.back() == u'.') name.remove_suffix(1);
  return WIsStrMatchPattern(name, pattern, true) && (!wantsNoExtension || HasNoExtension(fileName));
}

bool CheckAttributesMatch(std::uint32_t itemAttributes, std::uint32_t searchAttributes) {
  using namespace platform::FileAttr;
  constexpr std::uint32_t kFiltering = faHidden | faSysFile | faVolumeID | faDirectory;
  return (itemAttributes & kFiltering & ~searchAttributes) == 0;
}

}  // namespace kdt
