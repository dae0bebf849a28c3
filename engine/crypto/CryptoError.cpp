/*
 * Builds exception messages for crypto library failures, appending the reason the library queued
 * when there is one.
 */
#include "engine/crypto/CryptoError.h"

#include <array>

#include <openssl/err.h>

namespace kdt {
namespace {

std::string WithLibraryReason(const std::string& operation) {
  const unsigned long code = ERR_get_error();
  // Only the earliest queued code is reported. The rest are cleared so a later failure does not
  // report a stale reason.
  ERR_clear_error();
  if (code == 0) return operation + " failed";
  std::array<char, 256> reason{};
  // Truncates to the buffer and always ends with a terminator.
  ERR_error_string_n(code, reason.data(), reason.size());
  return operation + " failed: " + reason.data();
}

}  // namespace

ECryptoError::ECryptoError(const std::string& operation)
    : Exception(WithLibraryReason(operation)) {}

void CheckCrypto(int result, const char* operation) {
  if (result != 1) throw ECryptoError(operation);
}

}  // namespace kdt
