#include "platform/SecondCore.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

namespace kdt::platform {
namespace {

bool MayUseTwoCores() {
  // A process pinned to one core (taskset, a container's cpuset) gains nothing
  // from a second thread, however many the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed) >= 2;
  return std::thread::hardware_concurrency() >= 2;
}

// Started with the first job and kept for the process's life, because
// starting a thread costs as much as the small jobs it takes.
class TWorkerThread {
public:
  TWorkerThread() = default;
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  ~TWorkerThread() {
    if (!thread_.joinable()) return;
    if (getpid() != owner_.load()) {
      // A forked child holds a copy of the handle but not the thread.
      thread_.detach();
      return;
    }
    pending_.release();  // with no job queued, the worker's sign to end
    thread_.join();
  }

  std::future<void> Post(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    if (!Serves()) {
      task();
      return done;
    }
    {
      const std::lock_guard lock(mutex_);
      if (!thread_.joinable()) {
        thread_ = std::thread(&TWorkerThread::Run, this);
        worker_ = thread_.get_id();
        owner_ = getpid();
      }
      jobs_.push_back(std::move(task));
    }
    pending_.release();
    return done;
  }

private:
  bool Serves() const {
    static const bool twoCores = MayUseTwoCores();
    if (!twoCores) return false;
    // Read without the lock: a forked child may have copied it locked.
    const pid_t owner = owner_.load();
    if (owner == 0) return true;
    return owner == getpid() && std::this_thread::get_id() != worker_.load();
  }

  void Run() {
    for (;;) {
      pending_.acquire();
      std::unique_lock lock(mutex_);
      if (jobs_.empty()) return;
      std::packaged_task<void()> task = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  // One count per queued job. Not a condition variable: a forked child could
  // not destroy the copy of one the worker was waiting on.
  std::counting_semaphore<> pending_{0};
  std::deque<std::packaged_task<void()>> jobs_;
  std::thread thread_;
  std::atomic<std::thread::id> worker_;
  std::atomic<pid_t> owner_ = 0;
};

}  // namespace

std::future<void> RunOnSecondCore(std::function<void()> job) {
  static TWorkerThread worker;
  return worker.Post(std::move(job));
}

}  // namespace kdt::platform
