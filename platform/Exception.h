#pragma once

#include <exception>
#include <string>

namespace kdt::platform {

// Base of every exception the project throws; the message is UTF-8 text for display.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

private:
  std::string message_;
};

class EStreamError : public Exception {
  using Exception::Exception;
};

// "Cannot open file %s"
class EFOpenError : public EStreamError {
public:
  explicit EFOpenError(const std::string& fileName);
};

// "Cannot create file %s"
class EFCreateError : public EStreamError {
public:
  explicit EFCreateError(const std::string& fileName);
};

// "Stream read error"
class EReadError : public EStreamError {
public:
  EReadError();
};

// "Stream write error"
class EWriteError : public EStreamError {
public:
  EWriteError();
};

// "Stream seek error": a position before the start or past the 64-bit range.
class ESeekError : public EStreamError {
public:
  ESeekError();
};

}  // namespace kdt::platform
