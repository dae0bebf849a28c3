#pragma once

#include <cstdint>
#include <string_view>

// Selection of archive items by wildcard mask and by file attributes. Both strings end at
// their first zero code unit, if any, as the zero-terminated names they stand for do.
namespace kdt {

// "*" matches any run of characters, separators included, and "?" any one character.
// Kept quirks callers rely on: a whole pattern (or the pattern after a "*") of "*.*" matches
// any text, even an empty one; a "*" followed by more pattern never matches an empty run at
// the end of the text, so "a**" does not match "a" while "a*" does.
bool WIsStrMatchPattern(std::u16string_view text, std::u16string_view pattern, bool ignoreCase);

// Whether the mask holds "*" or "?", rather than naming one item exactly.
inline bool HasWildcards(std::u16string_view mask) {
  return mask.find_first_of(u"*?") != std::u16string_view::npos;
}

// The mask rule for file names, ignoring case: "*.*" also matches names without a dot, and a
// mask ending in "." (such as "*.") matches only names without an extension.
bool IsInternalFileMatchMask(std::u16string_view fileName, std::u16string_view mask);

// False when the item is hidden, system, a volume label or a directory and the search
// attributes do not admit that kind; no other attribute bit excludes an item.
bool CheckAttributesMatch(std::uint32_t itemAttributes, std::uint32_t searchAttributes);

}  // namespace kdt
