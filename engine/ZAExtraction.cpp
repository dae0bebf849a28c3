// Extraction and test of the open archive's items: the batch over the tagged
// items, the per-item workers, extraction into memory and the archive probe.
#include <algorithm>
#include <optional>

#include "engine/ExtractPath.h"
#include "engine/NullStream.h"
#include "engine/RestoreOnExit.h"
#include "engine/WildcardMatch.h"
#include "engine/ZABaseArchiver.h"
#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "platform/ConfinedFolders.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/MemoryStream.h"
#include "platform/PathNames.h"
#include "platform/TempFile.h"
#include "platform/Utf8.h"

namespace kdt {
namespace {

// The host is the high byte of VersionMadeBy. The other values are Unix mode bits: the file-type
// mask, the symbolic-link type, the rwx bits, and the mode given to a new file when no Unix bits
// are taken.
constexpr std::uint8_t UnixHost = 3;
constexpr std::uint32_t FileTypeBits = 0170000;
constexpr std::uint32_t SymbolicLinkType = 0120000;
constexpr std::uint32_t PermissionBits = 0777;
constexpr std::uint32_t DefaultPermissions = 0666;

// Holds the process-wide lock for one batch.
class BatchLock {
public:
  // Unlock runs from the destructor, so an exception leaving the batch still releases the lock.
  explicit BatchLock(TZABaseArchiver& archiver) : archiver_(archiver) { archiver_.Lock(); }
  BatchLock(const BatchLock&) = delete;
  BatchLock& operator=(const BatchLock&) = delete;
  ~BatchLock() { archiver_.Unlock(); }

private:
  TZABaseArchiver& archiver_;
};

bool EndsWithSeparator(std::u16string_view name) {
  return !name.empty() && platform::IsNameSeparator(name.back());
}

// The rwx bits of an item made on a Unix host; set-id and sticky bits are never
// taken, and a link's bits (always all set) do not describe the text it holds.
std::optional<std::uint32_t> UnixPermissions(std::uint16_t versionMadeBy,
                                             std::uint32_t attributes) {
  // The Unix mode sits in the upper 16 bits: attributes 0x81A40000 give mode 0100644 and
  // permissions 0644. A zero mode means no Unix bits were stored.
  const std::uint32_t mode = attributes >> 16;
  if ((versionMadeBy >> 8) != UnixHost || mode == 0 || (mode & FileTypeBits) == SymbolicLinkType) {
    return std::nullopt;
  }
  return mode & PermissionBits;
}

std::int32_t CountTagged(const TZADirArray& directory) {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
    if (directory.GetItemPtr(i).IsTagged) ++count;
  }
  return count;
}

// A DOS date-time as one signed number: date in the upper half, time in the lower.
std::int32_t SignedStamp(platform::DosDateTime stamp) {
  // With the date in the upper half, comparing two of these numbers orders them by date and then
  // by time.
  return static_cast<std::int32_t>(stamp.Joined());
}

}  // namespace

void TZABaseArchiver::ExtractFiles() {
  CheckInactive();
  CheckInUpdate();
  TagFiles();
  ProcessTaggedFiles(poExtract, -1);
}

void TZABaseArchiver::ExtractFiles(const std::u16string& fileMask, std::int32_t searchAttributes,
                                   const std::u16string& exclusionMask) {
  CheckInactive();
  CheckInUpdate();
  // A plain name with no recursion, wildcard, exclusion or attribute filter is located directly
  // and only that index is processed. No match returns without firing any event.
  if (!options_.Recurse && !HasWildcards(fileMask) && exclusionMask.empty() &&
      searchAttributes == AnyItemAttributes) {
    TZAArchiveItem item;
    if (!FindFirst(fileMask, item, searchAttributes, exclusionMask)) return;
    const std::int32_t index = item.SearchState.Position;
    dirManager_->Directory().GetItemPtr(index).IsTagged = true;
    ProcessTaggedFiles(poExtract, index);
    return;
  }
  TagFiles(fileMask, searchAttributes, exclusionMask);
  ProcessTaggedFiles(poExtract, -1);
}

void TZABaseArchiver::TestFiles() {
  CheckInactive();
  CheckInUpdate();
  TagFiles();
  ProcessTaggedFiles(poTest, -1);
}

void TZABaseArchiver::TestFiles(const std::u16string& fileMask, std::int32_t searchAttributes,
                                const std::u16string& exclusionMask) {
  CheckInactive();
  CheckInUpdate();
  TagFiles(fileMask, searchAttributes, exclusionMask);
  ProcessTaggedFiles(poTest, -1);
}

void TZABaseArchiver::ProcessTaggedFiles(TZAProcessOperation operation, std::int32_t itemIndex) {
  const BatchLock lock(*this);
  // The lock and the decompression buffers are held for the whole batch and released on any exit.
  const TDecompressionBuffers::THold buffers(decompressionBuffers_);
  TZADirArray& directory = dirManager_->Directory();
  const bool singleItem = itemIndex >= 0;
  processedCount_ = 0;
  cancelRequested_ = false;
  reportProgress_ = true;
  taggedCount_ = singleItem ? 1 : CountTagged(directory);
  // Clearing the memo keeps the folder creation and the drive probe of a previous batch from being
  // reused.
  folderMemo_ = {};

  TZAAction action = fxaIgnore;
  DoOnOverallProgress(0, operation, ppStart, cancelRequested_);
  if (!cancelRequested_) {
    // With one item the loop starts at that index and stops after one pass.
    for (std::int32_t i = singleItem ? itemIndex : 0; i < directory.GetCount(); ++i) {
      if (directory.GetItemPtr(i).IsTagged) {
        action = ProcessTaggedItem(operation, i);
        if (cancelRequested_ || action == fxaAbort) break;
      }
      if (singleItem) break;
    }
    // A cancel from the opening event skips the closing event as well as every item.
    FireOverallProgressEnd(operation);
  }
  // A cancel or an abort resets updateDepth_ to 0.
  if (cancelRequested_ || action == fxaAbort) updateDepth_ = 0;
}

TZAAction TZABaseArchiver::ProcessTaggedItem(TZAProcessOperation operation, std::int32_t index) {
  TDirItem& item = dirManager_->Directory().GetItemPtr(index);
  item.PendingOperation = operation;
  // The whole item is redone while the failure handler answers fxaRetry. Only EZAException is
  // caught; any other exception leaves the batch.
  for (;;) {
    TZAAction action = fxaIgnore;
    const std::u16string name = platform::ToNativeSeparators(item.StoredName);
    try {
      bool confirm = true;
      DoOnConfirmProcessFile(name, operation, confirm);
      // A declined item returns fxaIgnore and is not counted.
      if (!confirm) return action;
      // The current directory is captured on first use and kept for later items.
      if (workingFolder_.empty()) workingFolder_ = platform::GetCurrentDir();
      std::u16string folder = baseDir_.empty() ? workingFolder_ : baseDir_;
      // An empty folder (no current directory) must not turn into the root.
      if (!folder.empty() && folder.back() != platform::PathDelimiter) {
        folder += platform::PathDelimiter;
      }
      DoOnFileProgress(item.StoredName, 0, operation, ppStart, cancelRequested_);
      // A cancel at the start event skips the item without its end event.
      if (cancelRequested_) return action;
      if (operation == poExtract) {
        ExtractTaggedFile(index, name, folder);
      } else {
        TestTaggedFile(index, name);
      }
      FireFileProgressEnd(item.StoredName, operation);
      if (!cancelRequested_) ++processedCount_;
      return action;
    } catch (const EZAException& error) {
      DoOnProcessFileFailure(name, operation, error.NativeError(), error.ErrorCode(),
                             platform::Utf8ToUtf16(error.Message()), action);
      if (action != fxaRetry) return action;
    }
  }
}

void TZABaseArchiver::FireFileProgressEnd(const std::u16string& storedName,
                                          TZAProcessOperation operation) {
  // The handler sees the current flag, and the result is ORed in, so a handler can set a cancel
  // but never clear one.
  bool cancel = cancelRequested_;
  DoOnFileProgress(storedName, 100, operation, ppEnd, cancel);
  cancelRequested_ = cancelRequested_ || cancel;
}

void TZABaseArchiver::FireOverallProgressEnd(TZAProcessOperation operation) {
  bool cancel = cancelRequested_;
  DoOnOverallProgress(100, operation, ppEnd, cancel);
  cancelRequested_ = cancelRequested_ || cancel;
}

void TZABaseArchiver::ExtractTaggedFile(std::int32_t index, const std::u16string& itemName,
                                        const std::u16string& destinationFolder) {
  const TDirItem& item = dirManager_->Directory().GetItemPtr(index);
  // Copied so that the extract handler can change the attributes that get applied.
  std::uint32_t attributes = item.Header.ExternalAttributes;
  std::u16string name = ConfineItemName(itemName);
  DoOnExtractFile(name, attributes, item.StoredComment);

  // Only a handler can name a full path; an archive's names are confined above.
  const bool fullPath = IsFullPath(name);
  const std::u16string folder = fullPath ? std::u16string() : destinationFolder;
  // Without CreateDirs the item's path is dropped and the file lands directly in the folder.
  if (!options_.CreateDirs) {
    name = platform::ExtractFileName(name);
  } else {
    const std::u16string subfolder = platform::ExtractFilePath(name);
    // The memo skips directory creation while consecutive items share a folder.
    if (folderMemo_.Created != folder + subfolder) {
      const bool created = fullPath ? platform::ForceDirectories(subfolder)
                                    : platform::ForceDirectoriesBelow(folder, subfolder);
      if (!created) throw EZAException(NativeError::OutputFolderNotCreated, {folder + subfolder}, this);
      folderMemo_.Created = folder + subfolder;
    }
  }
  // For a directory item only the folder is made. Both the stored name and the handler's name are
  // checked for a trailing separator.
  if (item.IsDirectory() || EndsWithSeparator(item.StoredName) || EndsWithSeparator(name)) return;

  std::u16string target = folder + name;
  if (platform::FileExists(target) && !ConfirmReplace(item, name, target)) return;
  WriteItemFile(index, target, attributes);
}

bool TZABaseArchiver::ConfirmReplace(const TDirItem& item, const std::u16string& name,
                                     std::u16string& target) {
  // With ReplaceReadOnly off, a read-only target is kept whatever OverwriteMode says.
  if (!options_.ReplaceReadOnly) {
    const std::optional<std::uint32_t> existing = platform::FileGetAttr(target);
    if (existing && (*existing & platform::FileAttr::faReadOnly) != 0) return false;
  }
  // Read only for omIfNewer and omIfOlder. An unreadable date gives -1, which is below any
  // non-negative stamp, so omIfNewer replaces such a file and omIfOlder keeps it.
  const auto existingStamp = [&target] {
    const std::optional<platform::DosDateTime> stamp = platform::FileGetDate(target);
    return stamp ? SignedStamp(*stamp) : -1;
  };
  const std::int32_t itemStamp = SignedStamp({item.Header.LastModDate, item.Header.LastModTime});
  switch (options_.OverwriteMode) {
    case omAlways:
      return true;
    case omNever:
      return false;
    case omPrompt: {
      bool confirm = false;
      // The target is passed by reference, so a new path from the handler is where WriteItemFile
      // writes.
      DoOnConfirmOverwrite(name, target, confirm);
      return confirm;
    }
    case omIfNewer:
      return existingStamp() < itemStamp;
    case omIfOlder:
      return existingStamp() > itemStamp;
  }
  // A mode outside the enum keeps the existing file.
  return false;
}

// The item is written under a temporary name beside the target and renamed
// over it only once it verified, so a damaged, cancelled or skipped item never
// costs the user an earlier file of that name. A run killed midway leaves only
// the temporary file, named after the target, which the next run replaces.
void TZABaseArchiver::WriteItemFile(std::int32_t index, const std::u16string& target,
                                    std::uint32_t attributes) {
  const TDirItem& item = dirManager_->Directory().GetItemPtr(index);
  // Without SetAttributes, or without Unix bits, the temporary file gets DefaultPermissions.
  const std::optional<std::uint32_t> unixPermissions =
      options_.SetAttributes ? UnixPermissions(item.Header.VersionMadeBy, attributes)
                             : std::nullopt;
  std::optional<platform::TTempFile> file;
  try {
    file.emplace(platform::ExtractFilePath(target), unixPermissions.value_or(DefaultPermissions),
                 target);
  } catch (const platform::EStreamError&) {
    throw EZAException(NativeError::OutputFileNotCreated, {target}, this);
  }
  // Count and offset of 0 are what every whole-item extraction in this file passes.
  ExtractItem(index, file->Stream(), 0, 0);
  if (skipCurrentFile_ || cancelRequested_) return;

  // The date goes onto the temporary file, and the rename carries it to the target.
  platform::FileSetDate(file->FileName(), {item.Header.LastModDate, item.Header.LastModTime});
  if (options_.FlushBuffers) {
    const std::u16string folder = platform::ExtractFilePath(target);
    // Whether the drive is removable is probed once per folder, and only removable drives are
    // flushed.
    if (folderMemo_.Probed != folder) {
      folderMemo_.Removable = IsRemovableDrive(target);
      folderMemo_.Probed = folder;
    }
    if (folderMemo_.Removable) file->Stream().Flush();
  }
  // Bits taken from a Unix host already say whether the owner may write.
  const bool readOnly = (attributes & platform::FileAttr::faReadOnly) != 0;
  if (options_.SetAttributes && (readOnly || !unixPermissions)) {
    platform::FileSetAttr(file->FileName(), attributes);
  }
  // A failed rename reports the same error as a failed create.
  if (!file->RenameTo(target)) {
    throw EZAException(NativeError::OutputFileNotCreated, {target}, this);
  }
}

void TZABaseArchiver::TestTaggedFile(std::int32_t index, const std::u16string&) {
  // Test decompresses into a sink that discards the output. Directory items carry no data to
  // check.
  if (dirManager_->Directory().GetItemPtr(index).IsDirectory()) return;
  TNullStream sink;
  ExtractItem(index, sink, 0, 0);
}

bool TZABaseArchiver::GetFileCendralDirItemNo(const std::u16string& itemName, std::int32_t& index) {
  // An exact name is tried first, then the name as a search pattern over any attributes with no
  // exclusion.
  if (dirManager_->Directory().FileExists(itemName, index)) return true;
  TZAArchiveItem item;
  if (!FindFirst(itemName, item, AnyItemAttributes, u"")) return false;
  index = item.SearchState.Position;
  return true;
}

std::int32_t TZABaseArchiver::FindItemToExtract(const std::u16string& itemName) {
  std::int32_t index = -1;
  // Never returns -1; a missing item throws instead.
  if (!GetFileCendralDirItemNo(itemName, index)) throw EZAException(NativeError::ItemToExtractMissing, {itemName}, this);
  return index;
}

void TZABaseArchiver::ExtractToStream(const std::u16string& itemName, platform::TStream& stream) {
  CheckInactive();
  CheckInUpdate();
  cancelRequested_ = false;
  reportProgress_ = true;
  processedCount_ = 0;
  // Recurse is off only for the lookup and is restored on every exit, including a throw. Unlike a
  // batch, this path takes no lock and has no retry.
  const RestoreOnExit<bool> recurse(options_.Recurse);
  options_.Recurse = false;
  DoOnOverallProgress(0, poExtract, ppStart, cancelRequested_);
  const std::int32_t index = FindItemToExtract(itemName);
  TDirItem& item = dirManager_->Directory().GetItemPtr(index);
  DoOnFileProgress(item.StoredName, 0, poExtract, ppStart, cancelRequested_);
  taggedCount_ = 1;
  item.PendingOperation = poExtract;
  ExtractItem(index, stream, 0, 0);
  FireFileProgressEnd(item.StoredName, poExtract);
  FireOverallProgressEnd(poExtract);
}

void TZABaseArchiver::ExtractToBuffer(const std::u16string& itemName, void* buffer,
                                      std::int32_t count, std::int64_t offset) {
  CheckInactive();
  CheckInUpdate();
  cancelRequested_ = false;
  // No progress is reported for buffer or string extraction.
  reportProgress_ = false;
  const RestoreOnExit<bool> recurse(options_.Recurse);
  options_.Recurse = false;
  const std::int32_t index = FindItemToExtract(itemName);
  // No count of bytes below zero can be delivered.
  if (count < 0) throw platform::EReadError();
  platform::TMemoryStream memory;
  ExtractItem(index, memory, count, offset);
  // Only a zero offset rewinds the memory stream before the count bytes are read out.
  if (offset == 0) memory.SetPosition(0);
  memory.ReadBuffer(buffer, static_cast<std::size_t>(count));
}

void TZABaseArchiver::ExtractToString(const std::u16string& itemName, std::string& text) {
  CheckInactive();
  CheckInUpdate();
  cancelRequested_ = false;
  reportProgress_ = false;
  const RestoreOnExit<bool> recurse(options_.Recurse);
  options_.Recurse = false;
  const std::int32_t index = FindItemToExtract(itemName);
  platform::TMemoryStream memory;
  ExtractItem(index, memory, 0, 0);
  // The item's bytes are copied unchanged into text, with no text conversion.
  text.assign(reinterpret_cast<const char*>(memory.Memory()),
              static_cast<std::size_t>(memory.Size()));
}

bool TZABaseArchiver::IsValidArchiveFile() {
  // An open archive counts as valid without being examined.
  if (active_) return true;
  if (!platform::FileExists(fileName_)) return false;
  const RestoreOnExit<TZASpanningMode> spanning(spanningMode_);
  const RestoreOnExit<bool> repair(allowRepair_);
  constexpr std::uint16_t SharedReading =
      platform::OpenMode::fmOpenRead | platform::OpenMode::fmShareDenyNone;
  try {
    {
      platform::TFileStream file(fileName_, SharedReading);
      allowRepair_ = false;
      TZADirManager reader(file, false, *this);
      // An end record alone makes the file valid, with no item tested.
      if (reader.HasCentralDirEnd()) return true;
      bool counts = false;
      try {
        // A directory that loads as a split archive counts even with no items. A plain load counts
        // only when it finds at least one.
        spanningMode_ = smSplitting;
        reader.LoadDir();
        counts = true;
      } catch (const platform::Exception&) {
        spanningMode_ = smNone;
        try {
          reader.LoadDir();
          counts = reader.Directory().GetCount() > 0;
        } catch (const platform::Exception&) {
        }
      }
      if (!counts) return false;
    }
    // Repair is on for the full open and test. Both settings return to their earlier values on
    // exit.
    allowRepair_ = true;
    OpenArchive(SharedReading);
    // Testing every item makes any damaged item fail the probe.
    TestFiles(u"*.*", AnyItemAttributes, u"");
    CloseArchive();
    return true;
  } catch (const platform::Exception&) {
    // Closes whatever the failed open or test left behind.
    CloseArchive();
    return false;
  }
}

}  // namespace kdt
