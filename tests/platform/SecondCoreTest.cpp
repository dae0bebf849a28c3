#include "platform/SecondCore.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace kdt::platform {
namespace {

using namespace std::chrono_literals;

// In a forked child the parent's worker thread is gone; what only its stack
// held (the last job's task, say) would read as leaked at the child's exit.
bool inForkedChild = false;

TEST(SecondCoreTest, JobsRunInTheirOrderAndTheirFaultsComeBack) {
  std::vector<int> order;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 50; ++i) done.push_back(RunOnSecondCore([&order, i] { order.push_back(i); }));
  auto failing = RunOnSecondCore([] { throw std::runtime_error("job failed"); });
  for (auto& job : done) job.get();
  EXPECT_THROW(failing.get(), std::runtime_error);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SecondCoreTest, AJobThatWaitsOnAnotherJobDoesNotDeadlock) {
  bool innerRan = false;
  auto outer = RunOnSecondCore([&innerRan] {
    RunOnSecondCore([&innerRan] { innerRan = true; }).get();
  });
  ASSERT_EQ(outer.wait_for(10s), std::future_status::ready);
  outer.get();
  EXPECT_TRUE(innerRan);
}

TEST(SecondCoreTest, AChildForkedAfterTheWorkerStartedStillGetsItsJobsDone) {
  RunOnSecondCore([] {}).get();  // the worker is running now
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    inForkedChild = true;
    bool ran = false;
    auto job = RunOnSecondCore([&ran] { ran = true; });
    const bool ready = job.wait_for(10s) == std::future_status::ready;
    std::exit(ready && ran ? 0 : 1);  // exit, not _exit: the worker's copy is torn down too
  }
  // A child stuck tearing the worker's copy down is a failure, not a hang.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  pid_t reaped = 0;
  while ((reaped = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (reaped == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked child hung";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kdt::platform

#ifdef __SANITIZE_ADDRESS__
extern "C" int __lsan_is_turned_off() {
  return kdt::platform::inForkedChild ? 1 : 0;
}
#endif
