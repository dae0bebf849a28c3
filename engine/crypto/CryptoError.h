#pragma once

#include <string>

#include "platform/Exception.h"

namespace kdt {

// A failure inside the crypto library: out of memory, or an algorithm the
// library's configuration does not offer. Never a property of an archive.
class ECryptoError : public platform::Exception {
public:
  // The operation named, followed by the library's own reason when it gave one.
  explicit ECryptoError(const std::string& operation);
};

// Throws ECryptoError for the library's usual failure result (anything but 1).
void CheckCrypto(int result, const char* operation);

}  // namespace kdt
