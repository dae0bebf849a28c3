#pragma once

#include <functional>
#include <future>

namespace kdt::platform {

// Runs job on a background thread of the process and returns at once; the
// job's end, or its exception, comes back through the future. Jobs run one at
// a time in the order given, so a caller overlaps one piece of its work with
// its own. The job runs before this returns where a second thread gains
// nothing or cannot serve: a process allowed on one core only, a call from a
// job already on the background thread, a child forked after it started.
std::future<void> RunOnSecondCore(std::function<void()> job);

}  // namespace kdt::platform
