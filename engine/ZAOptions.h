#pragma once

#include <cstdint>

#include "engine/ZATypes.h"

namespace kdt {

// Every kind of item: read-only, hidden, system, volume label, directory, archive,
// normal, compressed and not content-indexed.
inline constexpr std::int32_t AnyItemAttributes = 10431;

// What the component's operations do; every field starts at its published default.
struct TZAOptions {
  bool Recurse = true;
  TZAStorePathMode StorePath = spRelativePath;
  TZAFileShareMode ShareMode = smShareDenyNone;
  TZAOverwriteMode OverwriteMode = omAlways;
  bool CreateDirs = true;
  bool ReplaceReadOnly = true;
  bool SetAttributes = true;
  std::int32_t SearchAttr = AnyItemAttributes;
  bool FlushBuffers = true;
  bool OEMFileNames = true;
};

class TZASpanningOptions {
public:
  bool AdvancedNaming = false;
  std::int64_t FirstVolumeSize = 0;
  TZAVolumeSize VolumeSize = vsAutoDetect;

  std::int64_t CustomVolumeSize() const { return customVolumeSize_; }
  // Values below 64 KiB are raised to 64 KiB.
  void SetCustomVolumeSize(std::int64_t size);

  // The size of volume n (from 0); -1 means no limit (the free space decides).
  std::int64_t VolumeSizeOf(std::int32_t volume) const;

private:
  std::int64_t customVolumeSize_ = 0;
};

// Which volume of a multi-volume archive; numbers count from 0, -1 is unknown.
class TZAVolumeNumberInfo {
public:
  TZAVolumeNumberKind Kind = vnkUnknown;
  std::int32_t Number = -1;
  std::int32_t LastNumber = -1;

  void Init();
  void SetVolumeNumber(std::int32_t number);
  void SetFirstVolume(bool value);
  void SetLastVolume(bool value);
  bool GetFirstVolume() const { return Number == 0; }
  bool GetLastVolume() const;
  bool IsEqualTo(const TZAVolumeNumberInfo& other) const;
};

}  // namespace kdt
