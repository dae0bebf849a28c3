#pragma once

#include <mutex>

namespace kdt::platform {

// The one process-wide re-entrant lock that serialises archive batches.
std::recursive_mutex& ProcessLock();

}  // namespace kdt::platform
