/*
 * Hands out one function-local static mutex, constructed on the first call.
 */
#include "platform/ProcessLock.h"

namespace kdt::platform {

std::recursive_mutex& ProcessLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace kdt::platform
