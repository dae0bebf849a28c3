#include "platform/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/Exception.h"
#include "platform/FileSystem.h"

namespace kdt::platform {

static_assert(sizeof(off_t) == sizeof(std::int64_t), "file positions must be 64-bit");

namespace {

std::string AbsoluteName(const std::u16string& fileName) {
  return ToNativePath(ExpandFileName(fileName));
}

std::optional<int> AccessFlags(std::uint16_t mode) {
  switch (mode & 0x3) {
    case OpenMode::fmOpenRead:
      return O_RDONLY;
    case OpenMode::fmOpenWrite:
      return O_WRONLY;
    case OpenMode::fmOpenReadWrite:
      return O_RDWR;
    default:
      return std::nullopt;
  }
}

// The flock operation that denies other openers what the sharing bits deny;
// 0 for none. A deny-none opener takes no lock, so it is admitted even beside
// an exclusive holder, and an exclusive opener beside it: advisory locks only
// bind openers that lock too.
std::optional<int> LockFor(std::uint16_t mode) {
  switch (mode & 0xF0) {
    case OpenMode::fmShareCompat:
    case OpenMode::fmShareExclusive:
      return LOCK_EX;
    case OpenMode::fmShareDenyWrite:
    case OpenMode::fmShareDenyRead:
      return LOCK_SH;
    case OpenMode::fmShareDenyNone:
      return 0;
    default:
      return std::nullopt;
  }
}

int OpenFile(const std::string& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool TakeLock(int fd, int operation) {
  if (operation == 0) return true;
  int result = -1;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // Only another holder's lock refuses the open; a file system that keeps no
  // locks cannot enforce sharing and must not make every file unopenable.
  return result == 0 || errno != EWOULDBLOCK;
}

}  // namespace

TFileStream::TFileStream(const std::u16string& fileName, std::uint16_t mode) : fileName_(fileName) {
  const auto native = ToSystemPath(fileName);
  if (mode == OpenMode::fmCreate) {
    // Emptied only once the lock is ours, so a refused create leaves another
    // holder's data alone.
    if (native) fd_.Reset(OpenFile(*native, O_RDWR | O_CREAT));
    if (!fd_.Valid() || !TakeLock(fd_.Get(), LOCK_EX) || ::ftruncate(fd_.Get(), 0) != 0) {
      throw EFCreateError(AbsoluteName(fileName));
    }
    position_ = 0;
    return;
  }
  const auto flags = AccessFlags(mode);
  const auto lock = LockFor(mode);
  if (native && flags && lock) fd_.Reset(OpenFile(*native, *flags));
  struct stat info {};
  if (!fd_.Valid() || ::fstat(fd_.Get(), &info) != 0 || S_ISDIR(info.st_mode) ||
      !TakeLock(fd_.Get(), *lock)) {
    throw EFOpenError(AbsoluteName(fileName));
  }
  position_ = 0;
}

TFileStream::TFileStream(UniqueFd fd, std::u16string fileName)
    : fileName_(std::move(fileName)), fd_(std::move(fd)) {}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  ssize_t done = -1;
  do {
    done = ::read(fd_.Get(), buffer, count);
  } while (done < 0 && errno == EINTR);
  if (done < 0) throw EReadError();
  if (position_) *position_ += done;
  return static_cast<std::size_t>(done);
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  ssize_t done = -1;
  do {
    done = ::write(fd_.Get(), buffer, count);
  } while (done < 0 && errno == EINTR);
  if (done < 0) throw EWriteError();
  if (position_) *position_ += done;
  return static_cast<std::size_t>(done);
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (position_ && origin != SeekOrigin::End) {
    std::int64_t target = offset;
    if (origin == SeekOrigin::Current && __builtin_add_overflow(*position_, offset, &target)) {
      throw ESeekError();
    }
    if (target == *position_) return target;
  }
  const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t position = ::lseek(fd_.Get(), offset, whence);
  if (position < 0) throw ESeekError();
  position_ = position;
  return position;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_.Get(), size) != 0) throw EWriteError();
  if (Position() > size) SetPosition(size);
}

void TFileStream::Flush() {
  if (::fsync(fd_.Get()) != 0) throw EWriteError();
}

}  // namespace kdt::platform
