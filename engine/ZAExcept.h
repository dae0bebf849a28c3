#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace kdt {

// The engine's one exception: ErrorCode selects the English message,
// NativeError names the exact place of failure.
class EZAException : public platform::Exception {
public:
  EZAException(std::int32_t nativeError, const platform::TComponent* component);
  EZAException(std::int32_t nativeError, std::initializer_list<platform::FormatArg> args,
               const platform::TComponent* component);

  std::int32_t ErrorCode() const { return errorCode_; }
  std::int32_t NativeError() const { return nativeError_; }

private:
  EZAException(std::int32_t nativeError, std::int32_t errorCode, std::string message);

  std::int32_t errorCode_;
  std::int32_t nativeError_;
};

// The error code a native code maps to; 0 for a code the table does not hold.
std::int32_t ErrorCodeOfNative(std::int32_t nativeError);

// The finished message text, as the exception carries it.
std::string FormatZAMessage(std::int32_t nativeError,
                            std::initializer_list<platform::FormatArg> args,
                            const platform::TComponent* component);

}  // namespace kdt
