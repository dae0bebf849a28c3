#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/ZADirArray.h"
#include "engine/ZAOptions.h"
#include "engine/ZipRecords.h"
#include "platform/Stream.h"

namespace kdt {

class TZABaseArchiver;

// Reads the structure of one open archive into its item directory: the end
// records, the central directory, the prefix in front of the ZIP data, or,
// for a damaged archive, what a scan for local headers finds.
class TZADirManager {
public:
  TZADirManager(platform::TStream& stream, bool createNew, TZABaseArchiver& archiver);
  TZADirManager(const TZADirManager&) = delete;
  TZADirManager& operator=(const TZADirManager&) = delete;

  void InitCentralDirEnd();
  // Backward search of the tail for the end record nearest to the end whose
  // comment reaches exactly to the end of the stream.
  bool GetCentralDirEnd(TZAZipCentralDirEnd& record, std::int64_t& position,
                        std::uint32_t signature);
  bool HasCentralDirEnd();
  void LoadDir();

  // Forward searches; the stream position is restored afterwards.
  static bool FindSignature(platform::TStream& stream, std::int64_t& position,
                            std::span<const std::uint8_t> signature);
  std::int64_t FindLocalFileHeader(std::int64_t start);
  void CalculateStubSize(std::int64_t endRecordPosition);
  void ApplyStubOffset();

  bool IsEncrypted() const;
  bool IsSFXArchive() const;
  void OpenVolume(const TZAVolumeNumberInfo& volume);

  platform::TStream& ArchiveStream() const { return *archiveStream_; }
  bool CreateNew() const { return createNew_; }
  bool IsCustomStream() const { return isCustomStream_; }
  TZADirArray& Directory() { return directory_; }
  const TZADirArray& Directory() const { return directory_; }
  const std::string& CommentBytes() const { return commentBytes_; }
  const TZAZip64CentralDirEndLocator& Zip64Locator() const { return zip64Locator_; }
  const TZAZip64CentralDirEnd& Zip64End() const { return zip64End_; }
  const TZAZipCentralDirEnd& EndRecord() const { return endRecord_; }
  std::int64_t StubLength() const { return stubLength_; }
  bool IsZip64() const { return isZip64_; }
  std::int64_t CentralDirStart() const { return centralDirStart_; }

private:
  // Steps of LoadDir; position is the end record's, moved to the Zip64 records when found.
  void ReadZip64Records(std::int64_t& position);
  void ReadEntries(std::int32_t count, TZAVolumeNumberInfo& volume);
  bool OffsetsCountFromZipData() const;
  bool MatchesFirstItem(std::int64_t localHeaderPosition);
  void RebuildFromLocalHeaders();

  platform::TStream* archiveStream_;
  bool createNew_;
  bool isCustomStream_;
  TZABaseArchiver& archiver_;
  TZADirArray directory_;
  std::string commentBytes_;
  TZAZip64CentralDirEndLocator zip64Locator_;
  TZAZip64CentralDirEnd zip64End_;
  TZAZipCentralDirEnd endRecord_;
  std::int64_t stubLength_ = 0;
  bool isZip64_ = false;
  std::int64_t centralDirStart_ = 0;
};

}  // namespace kdt
