/*
 * Enumerations shared across the engine, each unscoped over std::uint8_t, so values convert to
 * small integers and every enumerator name sits directly in kdt. Values count from 0 in the order
 * listed; poMerge, for one, is 10. Names must stay unique across all the enums, even where
 * prefixes repeat: ca for compression and crypto algorithms, sm for share and spanning modes.
 */
#pragma once

#include <cstdint>

// The engine's enumerations; names and order are part of its interface.
namespace kdt {

enum TZACompressionLevel : std::uint8_t { clNone, clFastest, clNormal, clMax };
enum TZACompressionAlgorithm : std::uint8_t { caZLIB, caBZIP, caPPM };
enum TZACryptoAlgorithm : std::uint8_t { caPkzipClassic, caAES_128, caAES_192, caAES_256 };
enum TZAProcessOperation : std::uint8_t {
  poAdd,
  poMove,
  poDelete,
  poUpdate,
  poExtract,
  poTest,
  poRename,
  poChangeAttr,
  poChangeComment,
  poMakeSFX,
  poMerge
};
enum TZAProgressPhase : std::uint8_t { ppStart, ppProcess, ppEnd };
enum TZAAction : std::uint8_t { fxaRetry, fxaIgnore, fxaAbort };
enum TZAOverwriteMode : std::uint8_t { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
enum TZAFileShareMode : std::uint8_t {
  smShareCompat,
  smShareExclusive,
  smShareDenyWrite,
  smShareDenyRead,
  smShareDenyNone
};
enum TZAStorePathMode : std::uint8_t {
  spNoPath,
  spRelativePath,
  spFullPath,
  spFullPathWithDrive
};
enum TZip64Mode : std::uint8_t { zmDisabled, zmAuto, zmAlways };
enum TZASpanningMode : std::uint8_t { smNone, smSpanning, smSplitting };
enum TZAVolumeSize : std::uint8_t {
  vsAutoDetect,
  vsCustom,
  vs1_44MB,
  vs100MB,
  vs200MB,
  vs250MB,
  vs600MB,
  vs650MB,
  vs700MB,
  vs4700MB
};
enum TZAVolumeNumberKind : std::uint8_t { vnkFirst, vnkLast, vnkCustom, vnkUnknown };

}  // namespace kdt
