/*
 * Declares, as compile-time constants, the engine's error messages, a table pairing each native
 * failure code with a message index, names for the native codes the engine raises, and the texts
 * of the default dialogs. A native code is looked up in ZANativeToErrorCode, and its ErrorCode
 * selects an entry of ZAErrorMessages. The dialog texts carry %s and %d placeholders that the
 * event defaults fill through platform::Format.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The engine's texts: error messages, the places of failure (native codes)
// with the map from each to its message, and the texts of the default dialogs.
namespace kdt {

// Indexed by ErrorCode, 0 to 40. Entries with %s or %d need matching arguments when formatted.
inline constexpr std::array<std::string_view, 41> ZAErrorMessages{
    "Unknown error",
    "Index out of bounds",
    "Invalid compression mode. Mode must be in [0-9] range",
    "Unexpected nil pointer",
    "Invalid size or check sum of file or unsupported compression format",
    "File name is blank. Specify appropriate file name",
    "File \"%s\" not found",
    "Archive is not open",
    "SFXStub property is not specified",
    "Cannot create file \"%s\"",
    "Cannot create directory \"%s\"",
    "Internal error. Update is not started",
    "Cannot open file \"%s\"",
    "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    "Cannot delete file \"%s\"",
    "In-memory archive can be created only",
    "File is open in read-only mode",
    "Invalid compressed size, rfs.size = %d, count = %d",
    "Invalid archive file.",
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    "Archive is open. You should close it beore performing this operation.",
    "Unable to create directory",
    "Cannot find 64-bit directory end record",
    "Cannot compress file '%s'. Zip64 mode is not enabled",
    "Cannot open archive file. Opening aborted or invalid file",
    "Write to stream error",
    "Cannot place SFX stub on volume. Volume size limit is too small",
    "Archive is damaged. Open failed",
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation "
    "instead of MakeSFX",
    "Archive already has SFX stub",
    "Multi-volume archive is not allowed for custom stream",
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to "
    "add files several times",
    "Deflate64 compression method is not supported",
    "MakeSFX error",
    "Hashed list of file names is invalid",
    "Cannot delete folder \"%s\"",
    "File name is too long: \r\n\"%s\"",
    "Multiple transactions are not supported for multi-volume archives",
    "Invalid InitVector index = %d. Index should be >= 0 and < %d",
    "Disk is full. There is not enough free space on disk.",
    "Invalid password. Cannot decompress encrypted file.",
};

// In ZANativeToErrorCode, each entry's NativeError equals its position, 0 to 67, and ErrorCode is
// an index into ZAErrorMessages. For example, 65 pairs with 39, the disk-full message, and 13
// pairs with 7, "Archive is not open".
struct TZANativeErrorCode {
  std::int32_t NativeError;
  std::int32_t ErrorCode;
};

// Several native codes share a message; the native code tells where the
// failure happened. Codes of archive writing are kept so the numbering stays
// complete.
inline constexpr std::array<TZANativeErrorCode, 68> ZANativeToErrorCode{{
    {0, 0},   {1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 2},   {6, 3},   {7, 1},   {8, 4},
    {9, 5},   {10, 5},  {11, 6},  {12, 6},  {13, 7},  {14, 7},  {15, 6},  {16, 1},  {17, 8},
    {18, 6},  {19, 9},  {20, 10}, {21, 1},  {22, 11}, {23, 9},  {24, 1},  {25, 11}, {26, 13},
    {27, 14}, {28, 15}, {29, 5},  {30, 6},  {31, 6},  {32, 16}, {33, 12}, {34, 17}, {35, 18},
    {36, 19}, {37, 20}, {38, 6},  {39, 21}, {40, 22}, {41, 23}, {42, 6},  {43, 23}, {44, 24},
    {45, 24}, {46, 25}, {47, 26}, {48, 27}, {49, 28}, {50, 29}, {51, 30}, {52, 31}, {53, 6},
    {54, 6},  {55, 32}, {56, 33}, {57, 27}, {58, 34}, {59, 34}, {60, 35}, {61, 36}, {62, 37},
    {63, 38}, {64, 38}, {65, 39}, {66, 39}, {67, 40},
}};

// The native codes the engine raises, by the place of the failure.
namespace NativeError {
// Distinct places can share one message. Codes 1, 2, 3 and 4 all pair with 1, "Index out of
// bounds".
inline constexpr std::int32_t SetItemIndex = 1;
inline constexpr std::int32_t GetItemIndex = 2;
inline constexpr std::int32_t GetItemPtrIndex = 3;
inline constexpr std::int32_t DeleteItemIndex = 4;
inline constexpr std::int32_t CompressionModeRange = 5;
inline constexpr std::int32_t ItemDoesNotVerify = 8;
inline constexpr std::int32_t OpenWithBlankName = 9;
inline constexpr std::int32_t OpenModeWithBlankName = 10;
inline constexpr std::int32_t ArchiveFileMissing = 12;
inline constexpr std::int32_t ArchiveNotOpen = 13;
inline constexpr std::int32_t ItemToExtractMissing = 15;
inline constexpr std::int32_t ExtractIndexRange = 16;
inline constexpr std::int32_t OutputFileNotCreated = 19;
inline constexpr std::int32_t OutputFolderNotCreated = 20;
inline constexpr std::int32_t UpdateNotEnded = 26;
inline constexpr std::int32_t InMemoryOnlyCreates = 28;
inline constexpr std::int32_t LeaveMemoryWithBlankName = 29;
inline constexpr std::int32_t NoLocalHeader = 35;
inline constexpr std::int32_t NoZip64End = 40;
inline constexpr std::int32_t PasswordItemMissing = 42;
inline constexpr std::int32_t RebuildAcrossVolumes = 44;
// DoOnProcessFileFailure aborts on this code without showing a dialog.
inline constexpr std::int32_t VolumeRequestCancelled = 45;
inline constexpr std::int32_t ArchiveDamaged = 48;
inline constexpr std::int32_t CustomStreamMultiVolume = 51;
inline constexpr std::int32_t SpannedModification = 52;
inline constexpr std::int32_t Deflate64NotSupported = 55;
inline constexpr std::int32_t SizesExceedArchive = 57;
inline constexpr std::int32_t SetItemBeyondNames = 58;
inline constexpr std::int32_t NameIndexedElsewhere = 59;
// Thrown by DoOnDiskFull when spanning is off and no handler is assigned.
inline constexpr std::int32_t DiskFull = 65;
}  // namespace NativeError

// The first %s receives the destination name and the second the source name.
inline constexpr std::string_view SConfirmOverwrite = "Overwrite file \"%s\" with \"%s\"";
inline constexpr std::string_view SPasswordTitle = "Password for \"%s\"";
inline constexpr std::string_view SPasswordPrompt = "Enter password: ";
// The number filled in is the 1-based volume.
inline constexpr std::string_view SOnRequestBlankDisk = "Please insert a blank disk #%d";
inline constexpr std::string_view SOnRequestFirstDisk = "Please insert the first disk";
inline constexpr std::string_view SOnRequestLastDisk = "Please insert the last disk";
inline constexpr std::string_view SOnRequestMiddleDisk = "Please insert disk #%d";
// The first %d is the volume size required, the second the free space, both passed as 64-bit
// values.
inline constexpr std::string_view SOnDiskFull =
    "Disk is full. Required free space: %d bytes, but available only: %d bytes. Clean the disk "
    "or find another blank disk";
// The %s receives the failure's own message text.
inline constexpr std::string_view SOnProcessFileFailure =
    "%s. File processing error, possibly disk is full";
// Shown from the second last-disk prompt on, with the expected volume file name.
inline constexpr std::string_view SWrongDiskRequestLastDisk =
    "File '%s' not found on inserted disk. Please insert last disk with required file";

inline constexpr std::string_view SPasswordButtonOk = "OK";
inline constexpr std::string_view SPasswordButtonCancel = "Cancel";

}  // namespace kdt
