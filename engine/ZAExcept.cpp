/*
 * Builds EZAException's text: the native code is looked up in ZANativeToErrorCode, that error code
 * indexes ZAErrorMessages, and the pattern is filled, prefixed with the component's name and
 * suffixed with the native code.
 */
#include "engine/ZAExcept.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "engine/ZAConst.h"

namespace kdt {

namespace {

// Five digits, zero-padded; a negative code keeps its sign in front.
std::string NativeErrorDigits(std::int32_t nativeError) {
  // Negating in 64 bits keeps INT32_MIN from overflowing; -42 gives "-0042" and 42 below gives
  // "00042".
  if (nativeError < 0) return "-" + platform::Format("%.4d", {-std::int64_t{nativeError}});
  return platform::Format("%.5d", {nativeError});
}

}  // namespace

std::int32_t ErrorCodeOfNative(std::int32_t nativeError) {
  for (const TZANativeErrorCode& pair : ZANativeToErrorCode) {
    if (pair.NativeError == nativeError) return pair.ErrorCode;
  }
  return 0;
}

std::string FormatZAMessage(std::int32_t nativeError,
                            std::initializer_list<platform::FormatArg> args,
                            const platform::TComponent* component) {
  // An unknown native code maps to 0 and so reads the message at index 0.
  const std::string_view pattern =
      ZAErrorMessages[static_cast<std::size_t>(ErrorCodeOfNative(nativeError))];
  // Without arguments the pattern is used verbatim and is not run through Format.
  std::string text = args.size() == 0 ? std::string(pattern) : platform::Format(pattern, args);
  if (component != nullptr && !component->Name().empty()) {
    text = component->Name() + ": " + text;
  }
  // For example "Zip1: <message> - Native error: 00042".
  return text + " - Native error: " + NativeErrorDigits(nativeError);
}

EZAException::EZAException(std::int32_t nativeError, const platform::TComponent* component)
    : EZAException(nativeError, {}, component) {}

EZAException::EZAException(std::int32_t nativeError,
                           std::initializer_list<platform::FormatArg> args,
                           const platform::TComponent* component)
    : EZAException(nativeError, ErrorCodeOfNative(nativeError),
                   FormatZAMessage(nativeError, args, component)) {}

// Both public constructors end here, so the stored error code comes from the same lookup as the
// message.
EZAException::EZAException(std::int32_t nativeError, std::int32_t errorCode, std::string message)
    : platform::Exception(std::move(message)), errorCode_(errorCode), nativeError_(nativeError) {}

}  // namespace kdt
