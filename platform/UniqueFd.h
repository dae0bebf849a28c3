/*
 * Holds one descriptor, -1 meaning none; a move leaves the source at -1, and Reset and the
 * destructor close what is held before taking another.
 */
#pragma once

#include <utility>

namespace kdt::platform {

// Owns a POSIX file descriptor.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);

private:
  int fd_ = -1;
};

}  // namespace kdt::platform
