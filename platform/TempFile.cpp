#include "platform/TempFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/PathNames.h"

namespace kdt::platform {
namespace {

std::u16string RandomName() {
  static constexpr char16_t Digits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t DigitCount = sizeof Digits / sizeof Digits[0] - 1;
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::u16string name = u".~kdt";
  for (int i = 0; i < 12; ++i) name += Digits[generator() % DigitCount];
  return name + u".tmp";
}

int CreateExclusively(const std::string& path, std::uint32_t permissions) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(permissions & 0777));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The name a target's temporary file takes first: a hash of the target's
// file name (FNV-1a), the folder being the same.
std::u16string TargetTempName(std::u16string_view target) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char16_t unit : ExtractFileName(target)) {
    hash = (hash ^ unit) * 0x100000001b3;
  }
  static constexpr char16_t Hex[] = u"0123456789abcdef";
  std::u16string name = u".~kdt";
  for (int shift = 60; shift >= 0; shift -= 4) name += Hex[(hash >> shift) & 0xF];
  return name + u".tmp";
}

// 0 once the exclusive lock is ours, else why it was refused.
int TryLockExclusively(int fd) {
  int result = -1;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// Removes the file when it is a regular file owned by us that nobody holds
// locked: what a writer killed before its rename left. Links are not followed.
bool RemoveIfStale(const std::string& path) {
  UniqueFd fd;
  do {
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  } while (!fd.Valid() && errno == EINTR);
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return false;
  }
  // Where no locks are kept a live writer cannot be told apart, so nothing goes.
  return TryLockExclusively(fd.Get()) == 0 && ::unlink(path.c_str()) == 0;
}

}  // namespace

TTempFile::TTempFile(const std::u16string& folder, std::uint32_t permissions) {
  CreateRandom(folder, permissions);
}

TTempFile::TTempFile(const std::u16string& folder, std::uint32_t permissions,
                     std::u16string_view target) {
  std::u16string name = folder + TargetTempName(target);
  const auto native = ToSystemPath(name);
  if (native) {
    UniqueFd fd(CreateExclusively(*native, permissions));
    if (!fd.Valid() && errno == EEXIST && RemoveIfStale(*native)) {
      fd = UniqueFd(CreateExclusively(*native, permissions));
    }
    if (fd.Valid() && Adopt(std::move(fd), std::move(name))) return;
  }
  CreateRandom(folder, permissions);
}

void TTempFile::CreateRandom(const std::u16string& folder, std::uint32_t permissions) {
  // A clash with another file's name is a matter of chance; a few tries settle it.
  constexpr int Attempts = 16;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    std::u16string name = folder + RandomName();
    const auto native = ToSystemPath(name);
    if (!native) break;
    UniqueFd fd(CreateExclusively(*native, permissions));
    if (fd.Valid() && Adopt(std::move(fd), std::move(name))) return;
    if (errno != EEXIST) break;
  }
  throw EFCreateError(ToNativePath(ExpandFileName(folder.empty() ? u"." : folder)));
}

bool TTempFile::Adopt(UniqueFd fd, std::u16string name) {
  // Only a holder refuses the lock: where no locks are kept, the file goes without.
  if (TryLockExclusively(fd.Get()) == EWOULDBLOCK) {
    DeleteFile(name);
    return false;
  }
  fileName_ = std::move(name);
  stream_ = std::make_unique<TFileStream>(std::move(fd), fileName_);
  return true;
}

TTempFile::~TTempFile() {
  if (renamed_) return;
  stream_.reset();
  DeleteFile(fileName_);
}

bool TTempFile::RenameTo(const std::u16string& target) {
  stream_.reset();
  const auto from = ToSystemPath(fileName_);
  const auto to = ToSystemPath(target);
  renamed_ = from && to && std::rename(from->c_str(), to->c_str()) == 0;
  return renamed_;
}

}  // namespace kdt::platform
