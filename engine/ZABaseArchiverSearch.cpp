// Selection of the open archive's items by masks and attributes.
#include <algorithm>

#include "engine/RestoreOnExit.h"
#include "engine/WildcardMatch.h"
#include "engine/ZABaseArchiver.h"
#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/TextCase.h"

namespace kdt {
namespace {

// Drops one trailing separator, so a name such as "docs/" becomes "docs" and its last part can be
// matched as a name.
std::u16string WithoutTrailingSeparator(std::u16string name) {
  if (!name.empty() && platform::IsNameSeparator(name.back())) name.pop_back();
  return name;
}

// Returns the index just past the last separator, or 0 if there is none. For "a/b/c.txt" it
// returns 4.
std::size_t FileNameStart(std::u16string_view name) {
  const auto separator = std::find_if(name.rbegin(), name.rend(), platform::IsNameSeparator);
  return static_cast<std::size_t>(name.rend() - separator);
}

// The folder part, up to and including the last separator, lower-cased.
std::u16string FolderKey(const std::u16string& name) {
  // The trailing separator is removed first, so a folder entry "a/b/" is keyed by its parent,
  // "a/".
  const std::u16string native = platform::ToNativeSeparators(WithoutTrailingSeparator(name));
  return platform::LowerCase(std::u16string_view(native).substr(0, FileNameStart(native)));
}

}  // namespace

bool TZABaseArchiver::IsItemMatches(std::int32_t index, const TZAArchiveItem& item) const {
  // Property mode matches against the component's mask lists. Mask mode uses the mask stored in
  // the item's search state.
  const TDirItem& dirItem = dirManager_->Directory().GetItemPtr(index);
  const TInternalSearchRec& search = item.SearchState;
  if (search.ByProperties) {
    const std::u16string name = platform::ToNativeSeparators(dirItem.StoredName);
    const auto matches = [&name](const std::u16string& mask) {
      return IsInternalFileMatchMask(name, platform::ToNativeSeparators(mask));
    };
    // An empty fileMasks_ list matches nothing. Exclusions win over any inclusion.
    return std::any_of(fileMasks_.begin(), fileMasks_.end(), matches) &&
           std::none_of(exclusionMasks_.begin(), exclusionMasks_.end(), matches);
  }
  const std::u16string name = WithoutTrailingSeparator(dirItem.StoredName);
  // A mask can match the whole stored path or only its last part. For example, "*.txt" matches
  // "docs/a.txt" through "a.txt".
  const bool matched =
      IsInternalFileMatchMask(name, search.Mask) ||
      IsInternalFileMatchMask(std::u16string_view(name).substr(FileNameStart(name)), search.Mask);
  // The exclusion is tested only against the full path, and only when it is set.
  return matched &&
         !(!search.ExcludeMask.empty() && IsInternalFileMatchMask(name, search.ExcludeMask));
}

// The search resumes at search.Position inclusive. A hit rewrites Position and the item's
// descriptive fields.
bool TZABaseArchiver::InternalFind(TZAArchiveItem& item) {
  TZADirArray& directory = dirManager_->Directory();
  TInternalSearchRec& search = item.SearchState;
  std::int32_t found = -1;
  // An exact, non-recursive name is looked up directly. That path applies neither the attribute
  // nor the exclusion test, and it yields at most one hit, since FindNext moves Position past it.
  if (!search.ByProperties && !search.HasWildcards && !options_.Recurse) {
    std::int32_t index = -1;
    if (directory.FileExists(search.Mask, index) && index >= search.Position) found = index;
  } else {
    // Property mode keeps no mask to take a folder from: it never restricts by folder.
    const bool sameFolderOnly = !options_.Recurse && !search.ByProperties;
    const std::u16string maskFolder = sameFolderOnly ? FolderKey(search.Mask) : std::u16string();
    for (std::int32_t i = std::max(search.Position, 0); i < directory.GetCount(); ++i) {
      const TDirItem& candidate = directory.GetItemPtr(i);
      if (sameFolderOnly && FolderKey(candidate.StoredName) != maskFolder) continue;
      if (IsItemMatches(i, item) &&
          CheckAttributesMatch(candidate.Header.ExternalAttributes,
                               static_cast<std::uint32_t>(search.Attributes))) {
        found = i;
        break;
      }
    }
  }
  if (found < 0) return false;

  // Position stays on the hit. FindNext advances it before searching again.
  search.Position = found;
  const TDirItem& match = directory.GetItemPtr(found);
  const std::u16string name =
      platform::ToNativeSeparators(WithoutTrailingSeparator(match.StoredName));
  // The folder part keeps its trailing separator. The name part is empty for a root-level folder
  // entry only if the stored name was just a separator.
  const std::size_t split = FileNameStart(name);
  item.ItemName = name.substr(split);
  item.ItemFolder = name.substr(0, split);
  item.PackedSize = static_cast<std::int64_t>(match.CompressedSize());
  item.UnpackedSize = static_cast<std::int64_t>(match.UncompressedSize());
  // PackRatio is the percentage saved: 30 packed bytes of 100 gives 70. It is clamped at 0 when
  // the packed size is larger, and set to 100 for empty items.
  item.PackRatio = item.UnpackedSize > 0
                       ? std::max(0.0, (1.0 - static_cast<double>(item.PackedSize) /
                                                  static_cast<double>(item.UnpackedSize)) *
                                           100.0)
                       : 100.0;
  item.IsEncrypted = match.IsEncrypted();
  item.DosDate = match.Header.LastModDate;
  item.DosTime = match.Header.LastModTime;
  item.ItemCrc = match.Header.Crc32;
  item.ExternalAttributes = match.Header.ExternalAttributes;
  item.ItemComment = match.StoredComment;
  return true;
}

// Property mode matches against fileMasks_ and exclusionMasks_ with options_.SearchAttr, starting
// at the first item.
bool TZABaseArchiver::FindFirst(TZAArchiveItem& item) {
  CheckInactive();
  item.SearchState.ByProperties = true;
  item.SearchState.Attributes = options_.SearchAttr;
  item.SearchState.Position = 0;
  return InternalFind(item);
}

bool TZABaseArchiver::FindFirst(const std::u16string& fileMask, TZAArchiveItem& item,
                                std::int32_t searchAttributes,
                                const std::u16string& exclusionMask) {
  CheckInactive();
  std::u16string mask = fileMask;
  if (options_.StorePath != spFullPathWithDrive) {
    // The drive prefix is stripped unless paths are stored with drives.
    mask.erase(0, platform::ExtractFileDrive(mask).size());
  }
  // Backslashes become '/' so the mask has the same form as stored names. The wildcard check on
  // the converted mask then picks the direct lookup or the scan.
  std::replace(mask.begin(), mask.end(), u'\\', u'/');
  TInternalSearchRec& search = item.SearchState;
  search.HasWildcards = HasWildcards(mask);
  search.Mask = std::move(mask);
  search.ExcludeMask = exclusionMask;
  search.ByProperties = false;
  search.Attributes = searchAttributes;
  search.Position = 0;
  return InternalFind(item);
}

// Relies on the search state left in item by a FindFirst overload. Each call resumes one past the
// previous hit.
bool TZABaseArchiver::FindNext(TZAArchiveItem& item) {
  CheckInactive();
  ++item.SearchState.Position;
  return InternalFind(item);
}

void TZABaseArchiver::TagFiles() {
  CheckInactive();
  // Tags are cleared first, so afterwards only the current matches are tagged.
  dirManager_->Directory().ClearTags();
  TZAArchiveItem item;
  TagMatches(item, FindFirst(item));
}

void TZABaseArchiver::TagFiles(const std::u16string& fileMask, std::int32_t searchAttributes,
                               const std::u16string& exclusionMask) {
  CheckInactive();
  dirManager_->Directory().ClearTags();
  TZAArchiveItem item;
  TagMatches(item, FindFirst(fileMask, item, searchAttributes, exclusionMask));
}

void TZABaseArchiver::TagMatches(TZAArchiveItem& item, bool found) {
  for (; found; found = FindNext(item)) {
    // Each hit's Position is its index in the directory, so the item can be tagged in place.
    dirManager_->Directory().GetItemPtr(item.SearchState.Position).IsTagged = true;
  }
}

std::int32_t TZABaseArchiver::GetFileCount() {
  CheckInactive();
  // Recursion is forced for the count. The guard puts the caller's setting back on every exit,
  // including an exception.
  const RestoreOnExit<bool> recurse(options_.Recurse);
  options_.Recurse = true;
  std::int32_t folders = 0;
  TZAArchiveItem item;
  for (bool found = FindFirst(u"*.*", item, platform::FileAttr::faDirectory, u""); found;
       found = FindNext(item)) {
    if ((item.ExternalAttributes & platform::FileAttr::faDirectory) != 0) ++folders;
  }
  // The count is every directory entry minus those found with the directory attribute. For
  // example, 10 entries with 3 folders give 7.
  return dirManager_->Directory().GetCount() - folders;
}

}  // namespace kdt
