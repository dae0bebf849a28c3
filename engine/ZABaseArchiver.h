#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/DecompressionBuffers.h"
#include "engine/ZADirManager.h"
#include "engine/ZAEvents.h"
#include "engine/ZAOptions.h"
#include "engine/ZATypes.h"
#include "platform/Component.h"
#include "platform/Prompt.h"
#include "platform/Stream.h"

namespace kdt {

// The open mode word that creates a new archive.
inline constexpr std::uint16_t CreateMode = 0xFFFF;

// The search record of FindFirst/FindNext; the caller owns it.
struct TInternalSearchRec {
  std::int32_t Position = 0;
  std::u16string Mask;  // "/" separators, kept whole whatever its length
  bool HasWildcards = false;
  std::int32_t Attributes = 0;
  std::u16string ExcludeMask;
  bool ByProperties = false;
};

struct TZAArchiveItem {
  std::u16string ItemName;
  std::u16string ItemFolder;
  std::int64_t PackedSize = 0;
  std::int64_t UnpackedSize = 0;
  double PackRatio = 0;
  bool IsEncrypted = false;
  std::uint16_t DosDate = 0;
  std::uint16_t DosTime = 0;
  std::uint32_t ItemCrc = 0;
  std::uint32_t ExternalAttributes = 0;
  std::string ItemComment;
  TInternalSearchRec SearchState;
};

// The archive component: its settings, the lifecycle of one open archive, the
// events with their defaults, and the operations on the open archive.
class TZABaseArchiver : public platform::TComponent {
public:
  explicit TZABaseArchiver(std::string name = {});
  ~TZABaseArchiver() override;

  // --- Published properties -------------------------------------------------
  bool ExtractCorruptedFiles() const { return extractCorruptedFiles_; }
  void SetExtractCorruptedFiles(bool value) { extractCorruptedFiles_ = value; }
  TZACompressionLevel CompressionLevel() const { return compressionLevel_; }
  void SetCompressionLevel(TZACompressionLevel level);
  std::uint8_t CompressionMode() const { return compressionMode_; }
  void SetCompressionMode(std::uint8_t mode);
  std::u16string CurrentVersion() const;
  void SetCurrentVersion(const std::u16string& ignored);
  const std::string& Password() const { return password_; }
  virtual void SetPassword(const std::string& password);
  const std::u16string& FileName() const { return fileName_; }
  void SetFileName(std::u16string name) { fileName_ = std::move(name); }
  const std::u16string& BaseDir() const { return baseDir_; }
  void SetBaseDir(std::u16string dir) { baseDir_ = std::move(dir); }
  const std::u16string& TempDir() const { return tempDir_; }
  void SetTempDir(std::u16string dir) { tempDir_ = std::move(dir); }
  TZASpanningMode SpanningMode() const { return spanningMode_; }
  void SetSpanningMode(TZASpanningMode mode);
  TZASpanningOptions& SpanningOptions() { return spanningOptions_; }
  const TZASpanningOptions& SpanningOptions() const { return spanningOptions_; }
  const std::u16string& SFXStub() const { return sfxStub_; }
  void SetSFXStub(std::u16string stub) { sfxStub_ = std::move(stub); }
  TZAOptions& Options() { return options_; }
  const TZAOptions& Options() const { return options_; }
  std::vector<std::u16string>& FileMasks() { return fileMasks_; }
  std::vector<std::u16string>& ExclusionMasks() { return exclusionMasks_; }
  std::vector<std::u16string>& NoCompressionMasks() { return noCompressionMasks_; }
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool value);

  // Events; raised only through the DoOn dispatch operations below.
  TZAFileProgressEvent OnFileProgress;
  TZAProgressEvent OnOverallProgress;
  TZACopyTempFileProgressEvent OnCopyTempFileProgress;
  TZAConfirmOverwriteEvent OnConfirmOverwrite;
  TZAConfirmProcessFileEvent OnConfirmProcessFile;
  TZANotifyEvent AfterOpen;
  TZAOnPasswordEvent OnPassword;
  TZAProcessFileFailureEvent OnProcessFileFailure;
  TZAOnRequestBlankVolumeEvent OnRequestBlankVolume;
  TZAOnRequestFirstVolumeEvent OnRequestFirstVolume;
  TZAOnRequestLastVolumeEvent OnRequestLastVolume;
  TZAOnRequestMiddleVolumeEvent OnRequestMiddleVolume;
  TZAOnDiskFullEvent OnDiskFull;
  TZAOnStoreFileEvent OnStoreFile;
  TZAOnExtractFileEvent OnExtractFile;
  TZAProcessVolumeFailureEvent OnProcessVolumeFailure;

  // How the defaults of the events ask the user; nobody is asked until an
  // owner installs a prompt.
  void SetPrompt(std::shared_ptr<platform::TPrompt> prompt);
  platform::TPrompt& Prompt() const { return *prompt_; }

  // --- Public properties ----------------------------------------------------
  bool Active() const { return active_; }
  void SetActive(bool value);
  bool InUpdate() const { return updateDepth_ > 0; }
  bool Exists() const;
  std::int64_t ArchiveSize();
  std::int32_t FileCount() { return GetFileCount(); }
  bool Encrypted() const;
  std::string FileComment() const;

  // --- Lifecycle --------------------------------------------------------------
  void OpenArchive();
  void OpenArchive(std::uint16_t mode);
  // The stream must outlive the open archive; the component does not own it.
  void OpenArchive(platform::TStream& stream, bool create);
  void CloseArchive();

  void CheckInactive() const;
  void CheckInUpdate() const;
  void CheckModifySpanning() const;
  void Lock();
  void Unlock();

  // --- Selection --------------------------------------------------------------
  bool FindFirst(TZAArchiveItem& item);
  bool FindFirst(const std::u16string& fileMask, TZAArchiveItem& item,
                 std::int32_t searchAttributes, const std::u16string& exclusionMask);
  bool FindNext(TZAArchiveItem& item);
  void TagFiles();
  void TagFiles(const std::u16string& fileMask, std::int32_t searchAttributes,
                const std::u16string& exclusionMask);
  std::int32_t GetFileCount();

  // --- Extraction and test ----------------------------------------------------
  void ExtractFiles();
  void ExtractFiles(const std::u16string& fileMask, std::int32_t searchAttributes,
                    const std::u16string& exclusionMask);
  void TestFiles();
  void TestFiles(const std::u16string& fileMask, std::int32_t searchAttributes,
                 const std::u16string& exclusionMask);
  // The item's bytes at the stream's current position.
  void ExtractToStream(const std::u16string& itemName, platform::TStream& stream);
  // count bytes of the item from offset on; size and checksum are not verified.
  void ExtractToBuffer(const std::u16string& itemName, void* buffer, std::int32_t count,
                       std::int64_t offset);
  void ExtractToString(const std::u16string& itemName, std::string& text);
  bool IsValidArchiveFile();
  // Whether the password opens the first item matching the mask (true for a plain item).
  bool IsFilePasswordValid(const std::u16string& fileName, const std::string& password);

  // --- Run state of the operation in progress -----------------------------------
  bool CancelRequested() const { return cancelRequested_; }
  bool SkipCurrentFile() const { return skipCurrentFile_; }
  bool PasswordProbe() const { return passwordProbe_; }
  std::int32_t ProcessedCount() const { return processedCount_; }
  std::int32_t TaggedCount() const { return taggedCount_; }
  const std::u16string& WorkingFolder() const { return workingFolder_; }

  // --- Helpers of the lifecycle -----------------------------------------------
  static bool IsSFXArchive(const std::u16string& fileName);
  static std::int32_t ShareModeToInt(TZAFileShareMode mode);
  static bool IsFloppyDrive(const std::u16string& path);
  static bool IsRemovableDrive(const std::u16string& path);
  // The name of volume n (-1: the last) under the spanning settings.
  std::u16string GetDefaultVolumeName(const std::u16string& fileName, std::int32_t volume,
                                      bool probe) const;

  // --- State the engine's parts share -----------------------------------------
  bool AllowRepair() const { return allowRepair_; }
  void SetAllowRepair(bool value) { allowRepair_ = value; }
  std::uint16_t OpenMode() const { return openMode_; }
  bool UsesCustomStream() const { return usesCustomStream_; }
  const TZAVolumeNumberInfo& CurrentVolume() const { return currentVolume_; }
  TZADirManager* DirManager() const { return dirManager_.get(); }
  platform::TStream* OpenStream() const { return openStream_; }
  std::uint16_t CompressionMethodCode() const { return compressionMethodCode_; }
  // Makes the volume current, asking for it when the archive spans volumes.
  void OpenVolume(const TZAVolumeNumberInfo& volume);

  // --- Dispatch operations; volume numbers count from 0 -------------------------
  virtual void DoOnOverallProgress(double progress, TZAProcessOperation operation,
                                   TZAProgressPhase phase, bool& cancel);
  virtual void DoOnFileProgress(const std::u16string& fileName, double progress,
                                TZAProcessOperation operation, TZAProgressPhase phase,
                                bool& cancel);
  virtual void DoOnCopyTempFileProgress(double progress, TZAProgressPhase phase, bool& cancel);
  virtual void DoOnConfirmOverwrite(const std::u16string& sourceFileName,
                                    std::u16string& destFileName, bool& confirm);
  virtual void DoOnConfirmProcessFile(const std::u16string& fileName, TZAProcessOperation operation,
                                      bool& confirm);
  virtual void DoOnPassword(const std::u16string& fileName, std::string& newPassword,
                            bool& skipFile);
  virtual void DoOnProcessFileFailure(const std::u16string& fileName, TZAProcessOperation operation,
                                      std::int32_t nativeError, std::int32_t errorCode,
                                      const std::u16string& errorMessage, TZAAction& action);
  virtual void DoOnRequestBlankVolume(std::int32_t volumeNumber, std::u16string& volumeFileName,
                                      bool& cancel);
  virtual void DoOnRequestFirstVolume(std::u16string& volumeFileName, bool& cancel);
  virtual void DoOnRequestLastVolume(std::u16string& volumeFileName, bool& cancel);
  virtual void DoOnRequestMiddleVolume(std::int32_t volumeNumber, std::u16string& volumeFileName,
                                       bool& cancel);
  virtual void DoOnDiskFull(std::int32_t volumeNumber, const std::u16string& volumeFileName,
                            bool& cancel);
  virtual void DoOnProcessVolumeFailure(TZAProcessOperation operation, std::int32_t volumeNumber,
                                        const std::u16string& volumeFileName, bool& cancel);
  virtual void DoOnStoreFile(std::u16string& fileName, std::int32_t& fileAttr, std::string& comment,
                             const std::u16string& originalFileName);
  virtual void DoOnExtractFile(std::u16string& fileName, std::uint32_t& fileAttr,
                               const std::string& comment);
  void DoAfterOpen();

protected:
  virtual void SetCompMethod();
  void SetCompressionMethodCode(std::uint16_t code) { compressionMethodCode_ = code; }
  void SetZip64ModeValue(TZip64Mode mode) { zip64Mode_ = mode; }
  TZip64Mode Zip64ModeValue() const { return zip64Mode_; }

private:
  void InternalOpen();
  void InternalOpenNonSFXArchive();
  void InternalOpenSFXArchive();
  void OpenPlainVolumes(bool testRemovable);
  void DetectSpanning(bool found);
  void OpenOwnedStream(const std::u16string& name);
  void ResetOpenStream();
  void WriteEmptyDirectoryIfNew();
  bool IsItemMatches(std::int32_t index, const TZAArchiveItem& item) const;
  bool InternalFind(TZAArchiveItem& item);
  // Tags the match in item and every later one.
  void TagMatches(TZAArchiveItem& item, bool found);

  // Extraction; itemIndex -1 processes every tagged item.
  void ProcessTaggedFiles(TZAProcessOperation operation, std::int32_t itemIndex);
  void ExtractTaggedFile(std::int32_t index, const std::u16string& itemName,
                         const std::u16string& destinationFolder);
  void TestTaggedFile(std::int32_t index, const std::u16string& itemName);
  // Makes the item's first volume current, positioned at its local header.
  void SeekItemLocalHeader(const TDirItem& item);
  void ExtractItem(std::int32_t index, platform::TStream& destination, std::int32_t windowLength,
                   std::int64_t windowStart);
  bool GetFileCendralDirItemNo(const std::u16string& itemName, std::int32_t& index);
  bool InternalDecompressFile(platform::TStream& source, platform::TStream& destination,
                              const TDirItem& item, std::int32_t windowLength,
                              std::int64_t windowStart);
  bool WriteToStreamWithOnDiskFull(platform::TStream& destination, const void* buffer,
                                   std::size_t count);
  // Steps of the extraction and test batches and of extraction into memory.
  TZAAction ProcessTaggedItem(TZAProcessOperation operation, std::int32_t index);
  bool ConfirmReplace(const TDirItem& item, const std::u16string& name, std::u16string& target);
  void WriteItemFile(std::int32_t index, const std::u16string& target, std::uint32_t attributes);
  std::int32_t FindItemToExtract(const std::u16string& itemName);
  // The end events keep a cancel already made, which their default answer would clear.
  void FireFileProgressEnd(const std::u16string& storedName, TZAProcessOperation operation);
  void FireOverallProgressEnd(TZAProcessOperation operation);
  // The state of one InternalDecompressFile call.
  class TItemDecompression;

  bool extractCorruptedFiles_ = false;
  TZACompressionLevel compressionLevel_ = clFastest;
  std::uint8_t compressionMode_ = 1;
  std::string password_;
  std::u16string fileName_;
  std::u16string baseDir_;
  std::u16string tempDir_;
  TZASpanningMode spanningMode_ = smNone;
  TZASpanningOptions spanningOptions_;
  std::u16string sfxStub_;
  TZAOptions options_;
  std::vector<std::u16string> fileMasks_;
  std::vector<std::u16string> exclusionMasks_;
  std::vector<std::u16string> noCompressionMasks_;
  bool inMemory_ = false;
  TZip64Mode zip64Mode_ = zmAuto;

  std::shared_ptr<platform::TPrompt> prompt_;

  bool active_ = false;
  bool usesCustomStream_ = false;
  std::uint16_t openMode_ = 0;
  TZAVolumeNumberInfo currentVolume_;
  std::int32_t updateDepth_ = 0;
  bool allowRepair_ = true;
  std::unique_ptr<TZADirManager> dirManager_;
  // Owned through ownedStream_ unless the archive lives in a caller's stream.
  std::unique_ptr<platform::TStream> ownedStream_;
  platform::TStream* openStream_ = nullptr;
  std::uint16_t compressionMethodCode_ = 0xFFFF;

  bool cancelRequested_ = false;
  bool reportProgress_ = false;
  bool skipCurrentFile_ = false;
  bool passwordProbe_ = false;
  std::int64_t progressPosition_ = 0;
  std::int64_t progressTotal_ = 2;
  std::int32_t processedCount_ = 0;
  std::int32_t taggedCount_ = 0;
  std::u16string workingFolder_;
  // What the current batch already learnt of the folder the last file went
  // into, so a run of files in one folder asks the system once.
  struct TFolderMemo {
    std::u16string Created;
    std::u16string Probed;
    bool Removable = false;
  };
  TFolderMemo folderMemo_;
  TDecompressionBuffers decompressionBuffers_;
};

}  // namespace kdt
