#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Stream.h"
#include "platform/UniqueFd.h"

namespace kdt::platform {

// The open-mode word: 0xFFFF creates; otherwise the low two bits are the access
// and bits 4 to 7 the sharing granted to other openers.
namespace OpenMode {
inline constexpr std::uint16_t fmCreate = 0xFFFF;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;
}  // namespace OpenMode

// A file opened by wide name with the access and sharing of an open-mode word.
// Sharing is enforced between openers on this machine with advisory locks:
// compatible and exclusive take an exclusive lock, deny-write and deny-read a
// shared one, deny-none none. A conflict fails at once with EFOpenError.
class TFileStream : public TStream {
public:
  // Throws EFOpenError, or EFCreateError for fmCreate, with the expanded name.
  TFileStream(const std::u16string& fileName, std::uint16_t mode);
  // Takes over a descriptor opened elsewhere (an exclusively created file),
  // readable and writable, with no sharing lock.
  TFileStream(UniqueFd fd, std::u16string fileName);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

  const std::u16string& FileName() const { return fileName_; }
  // Pushes written data to the device (the flush that removable drives need).
  void Flush();

private:
  std::u16string fileName_;
  UniqueFd fd_;
  // The descriptor's offset as last set or moved through this stream, which
  // alone uses it: asking for it, or moving to it, then costs no system call.
  std::optional<std::int64_t> position_;
};

}  // namespace kdt::platform
