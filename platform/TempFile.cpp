#include "platform/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/Exception.h"
#include "platform/FileSystem.h"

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

}  // namespace

TTempFile::TTempFile(const std::u16string& folder, std::uint32_t permissions) {
  // A clash with another file's name is a matter of chance; a few tries settle it.
  constexpr int Attempts = 16;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    std::u16string name = folder + RandomName();
    const auto native = ToSystemPath(name);
    if (!native) break;
    UniqueFd fd(CreateExclusively(*native, permissions));
    if (fd.Valid()) {
      fileName_ = std::move(name);
      stream_ = std::make_unique<TFileStream>(std::move(fd), fileName_);
      return;
    }
    if (errno != EEXIST) break;
  }
  throw EFCreateError(ToNativePath(ExpandFileName(folder.empty() ? u"." : folder)));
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
