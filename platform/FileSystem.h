#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DosDateTime.h"

namespace kdt::platform {

// Windows file attribute bits, as archives store them in their low byte.
namespace FileAttr {
inline constexpr std::uint32_t faReadOnly = 0x0001;
inline constexpr std::uint32_t faHidden = 0x0002;
inline constexpr std::uint32_t faSysFile = 0x0004;
inline constexpr std::uint32_t faVolumeID = 0x0008;
inline constexpr std::uint32_t faDirectory = 0x0010;
inline constexpr std::uint32_t faArchive = 0x0020;
inline constexpr std::uint32_t faNormal = 0x0080;
inline constexpr std::uint32_t faCompressed = 0x0800;
inline constexpr std::uint32_t faNotContentIndexed = 0x2000;
}  // namespace FileAttr

// Wide names to the native form (UTF-8 on POSIX) and back.
std::string ToNativePath(const std::u16string& name);
std::u16string FromNativePath(const std::string& name);
// The native form for system calls; nullopt for a name holding a NUL, which
// the system would silently cut short and so name another file.
std::optional<std::string> ToSystemPath(const std::u16string& name);
// Absolute and lexically normalised ("." and ".." folded); links are not resolved.
std::u16string ExpandFileName(const std::u16string& name);

// Exists and is not a directory.
bool FileExists(const std::u16string& name);
bool DirectoryExists(const std::u16string& name);
// The name itself when it exists or its folder cannot be read; otherwise a file
// of the same folder whose name differs only in letter case, when there is one
// (names derived on a case-insensitive system meet case-sensitive ones here).
std::u16string FindFileIgnoringCase(const std::u16string& name);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::u16string& name);
bool DeleteFile(const std::u16string& name);

// Read-only maps to the owner's write bit, directory to the file type; the
// other attributes have no POSIX counterpart and read as clear.
std::optional<std::uint32_t> FileGetAttr(const std::u16string& name);
bool FileSetAttr(const std::u16string& name, std::uint32_t attributes);

// The last-write time as a local DOS date-time.
std::optional<DosDateTime> FileGetDate(const std::u16string& name);
bool FileSetDate(const std::u16string& name, DosDateTime value);

// Whether the block device behind the path is removable (false when unknown).
bool IsRemovableDrive(const std::u16string& path);
// Bytes available to the user on the file system that holds the path.
std::optional<std::int64_t> DiskFree(const std::u16string& path);
std::u16string GetCurrentDir();

}  // namespace kdt::platform
