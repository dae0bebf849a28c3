#pragma once

namespace kdt {

// Gives a setting its earlier value back however the operation ends.
template <typename T>
class RestoreOnExit {
public:
  explicit RestoreOnExit(T& place) : place_(place), saved_(place) {}
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;
  ~RestoreOnExit() { place_ = saved_; }

private:
  T& place_;
  T saved_;
};

}  // namespace kdt
