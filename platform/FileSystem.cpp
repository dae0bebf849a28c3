/*
 * Wraps POSIX and std::filesystem calls behind UTF-16 path functions, converting names to UTF-8
 * for the system. ToSystemPath refuses a name with an embedded NUL, which would cut the C string
 * short. Queries stat the path, and setters map a read-only flag to write bits and a DOS stamp to
 * the modification time. Device questions first resolve a not-yet-existing path to its nearest
 * existing parent.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/PathNames.h"
#include "platform/TextCase.h"
#include "platform/Utf8.h"

namespace kdt::platform {

namespace {

namespace fs = std::filesystem;

// Read-only clears all three write bits; clearing read-only restores only the owner's.
constexpr auto kAllWriteBits = static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);

// stat follows links, so a link to a folder counts as a folder in FileExists and DirectoryExists.
bool StatPath(const std::u16string& name, struct stat& info) {
  const auto native = ToSystemPath(name);
  return native && ::stat(native->c_str(), &info) == 0;
}

// The path itself or, when it does not exist yet, its nearest existing parent:
// the questions asked of it (device, free space) concern where it will be.
std::optional<fs::path> NearestExisting(const std::u16string& name, struct stat& info) {
  const auto native = ToSystemPath(ExpandFileName(name));
  if (!native) return std::nullopt;
  // Walks up the absolute path: for /media/usb/new/dir where only /media/usb exists, stat fails
  // twice and /media/usb is returned; reaching the root without success gives nullopt.
  for (fs::path path = *native;; path = path.parent_path()) {
    if (::stat(path.c_str(), &info) == 0) return path;
    if (!path.has_relative_path()) return std::nullopt;
  }
}

}  // namespace

std::string ToNativePath(const std::u16string& name) {
  return Utf16ToUtf8(name);
}

std::u16string FromNativePath(const std::string& name) {
  return Utf8ToUtf16(name);
}

std::optional<std::string> ToSystemPath(const std::u16string& name) {
  if (name.find(u'\0') != std::u16string::npos) return std::nullopt;
  return ToNativePath(name);
}

std::u16string ExpandFileName(const std::u16string& name) {
  if (name.empty()) return {};
  fs::path path = ToNativePath(name);
  if (path.is_relative()) path = fs::path(ToNativePath(GetCurrentDir())) / path;
  // Lexical only, without resolving links: "a/b/.." under /home gives "/home/a/", trimmed below to
  // "/home/a".
  fs::path normal = path.lexically_normal();
  // Folding a final "." or ".." leaves a separator the caller never wrote.
  if (!normal.has_filename() && normal.has_relative_path() && name.back() != u'/') {
    normal = normal.parent_path();
  }
  return FromNativePath(normal.string());
}

bool FileExists(const std::u16string& name) {
  struct stat info {};
  return StatPath(name, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::u16string& name) {
  struct stat info {};
  return StatPath(name, info) && S_ISDIR(info.st_mode);
}

// The exact name wins; otherwise the folder's first non-folder entry whose lowercased name matches
// is returned as folder plus its own spelling. No match or any error returns name unchanged.
std::u16string FindFileIgnoringCase(const std::u16string& name) {
  if (FileExists(name)) return name;
  const std::u16string folder = ExtractFilePath(name);
  const std::u16string wanted = LowerCase(ExtractFileName(name));
  const auto native = ToSystemPath(folder.empty() ? u"." : folder);
  if (!native || wanted.empty()) return name;
  std::error_code error;
  for (fs::directory_iterator it(*native, error), end; !error && it != end; it.increment(error)) {
    const std::u16string candidate = FromNativePath(it->path().filename().string());
    // An error from is_directory sets error and ends the scan at the loop test.
    if (LowerCase(candidate) == wanted && !it->is_directory(error)) return folder + candidate;
  }
  return name;
}

bool ForceDirectories(const std::u16string& name) {
  const auto native = ToSystemPath(ExpandFileName(name));
  if (!native || native->empty()) return false;
  std::error_code ignored;
  // The error is ignored: the DirectoryExists check decides, so a folder that already existed
  // still counts as success.
  fs::create_directories(*native, ignored);
  return DirectoryExists(name);
}

bool DeleteFile(const std::u16string& name) {
  const auto native = ToSystemPath(name);
  return native && ::unlink(native->c_str()) == 0;
}

std::optional<std::uint32_t> FileGetAttr(const std::u16string& name) {
  struct stat info {};
  if (!StatPath(name, info)) return std::nullopt;
  std::uint32_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FileAttr::faDirectory;
  // Only the owner's write bit is consulted; group and other bits do not affect read-only.
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FileAttr::faReadOnly;
  return attributes;
}

bool FileSetAttr(const std::u16string& name, std::uint32_t attributes) {
  const auto native = ToSystemPath(name);
  struct stat info {};
  if (!native || ::stat(native->c_str(), &info) != 0) return false;
  // A read-only Windows folder still takes new files; without its write bits a
  // folder here would refuse the rest of an extraction.
  if (S_ISDIR(info.st_mode)) return true;
  // Keeps permission, setuid, setgid and sticky bits and drops the file type: 0644 with faReadOnly
  // becomes 0444, while 0644 without it is unchanged and no chmod is made.
  const mode_t mode = info.st_mode & static_cast<mode_t>(07777);
  const mode_t wanted = (attributes & FileAttr::faReadOnly) != 0
                            ? mode & static_cast<mode_t>(~kAllWriteBits)
                            : mode | static_cast<mode_t>(S_IWUSR);
  return wanted == mode || ::chmod(native->c_str(), wanted) == 0;
}

std::optional<DosDateTime> FileGetDate(const std::u16string& name) {
  struct stat info {};
  if (!StatPath(name, info)) return std::nullopt;
  return UnixToDosDateTime(info.st_mtime);
}

bool FileSetDate(const std::u16string& name, DosDateTime value) {
  const auto native = ToSystemPath(name);
  const auto time = DosDateTimeToUnix(value);
  // A stamp naming no real moment fails the call without touching the file.
  if (!native || !time) return false;
  // UTIME_OMIT leaves the access time alone; only the modification time is set, to whole seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {*time, 0}};
  return ::utimensat(AT_FDCWD, native->c_str(), times, 0) == 0;
}

bool IsRemovableDrive(const std::u16string& path) {
  struct stat info {};
  if (!NearestExisting(path, info)) return false;
  // Sysfs lists each block device by major:minor; canonical resolves that link to the device's own
  // folder.
  const std::string device = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                             std::to_string(minor(info.st_dev));
  std::error_code error;
  fs::path disk = fs::canonical(device, error);
  if (error) return false;
  // A partition's folder sits inside the folder of its whole disk, which
  // alone says whether the medium is removable.
  if (fs::exists(disk / "partition", error)) disk = disk.parent_path();
  std::ifstream removable(disk / "removable");
  char flag = '0';
  // A missing or unreadable file leaves flag at '0', so the answer is false.
  removable >> flag;
  return flag == '1';
}

std::optional<std::int64_t> DiskFree(const std::u16string& path) {
  struct stat info {};
  const auto existing = NearestExisting(path, info);
  struct statvfs volume {};
  if (!existing || ::statvfs(existing->c_str(), &volume) != 0) return std::nullopt;
  // f_bavail counts blocks available to unprivileged users, scaled by the fragment size.
  return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

std::u16string GetCurrentDir() {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  // An empty name when the current folder cannot be read.
  return error ? std::u16string() : FromNativePath(current.string());
}

}  // namespace kdt::platform
