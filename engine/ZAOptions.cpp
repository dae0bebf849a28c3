/*
 * Computes size limits for the volumes of a spanned archive and tracks which volume of a set
 * something refers to. TZAVolumeNumberInfo holds a number, the last number when known, and a kind,
 * so first and last volumes can match before their numbers are known.
 */
#include "engine/ZAOptions.h"

#include <algorithm>

namespace kdt {

void TZASpanningOptions::SetCustomVolumeSize(std::int64_t size) {
  customVolumeSize_ = std::max<std::int64_t>(size, 65536);
}

std::int64_t TZASpanningOptions::VolumeSizeOf(std::int32_t volume) const {
  // A positive first-volume size applies to volume 0 only. Later volumes fall through to the
  // preset or the custom size.
  if (volume == 0 && FirstVolumeSize > 0) return FirstVolumeSize;
  switch (VolumeSize) {
    case vsCustom:
      return customVolumeSize_;
    case vs1_44MB:
      return 1457664;
    case vs100MB:
      return 104857600;
    case vs200MB:
      return 209715200;
    case vs250MB:
      return 262144000;
    case vs600MB:
      return 629145600;
    case vs650MB:
      return 681574400;
    case vs700MB:
      return 734003200;
    case vs4700MB:
      return 4928307200;
    case vsAutoDetect:
      // Auto-detect has no fixed size, so it falls through to -1.
      break;
  }
  return -1;
}

void TZAVolumeNumberInfo::Init() {
  Kind = vnkUnknown;
  Number = -1;
  LastNumber = -1;
}

void TZAVolumeNumberInfo::SetVolumeNumber(std::int32_t number) {
  Kind = vnkCustom;
  Number = number;
}

void TZAVolumeNumberInfo::SetFirstVolume(bool value) {
  if (!value) return;
  Number = 0;
  Kind = vnkFirst;
}

void TZAVolumeNumberInfo::SetLastVolume(bool value) {
  if (!value) return;
  Number = LastNumber;
  Kind = vnkLast;
}

bool TZAVolumeNumberInfo::GetLastVolume() const {
  return LastNumber == -1 ? Kind == vnkLast : Number == LastNumber;
}

bool TZAVolumeNumberInfo::IsEqualTo(const TZAVolumeNumberInfo& other) const {
  // Last is tested before first, so a one-volume set, where 0 is also LastNumber, compares as
  // last.
  if (GetLastVolume()) return other.GetLastVolume();
  if (GetFirstVolume()) return other.GetFirstVolume();
  if (Number < 0) return Kind == other.Kind;
  return Number == other.Number;
}

}  // namespace kdt
