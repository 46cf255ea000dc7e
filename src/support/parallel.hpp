// Work spread over a few threads for the roads that read very long texts.
// Threads are a help, never a need: where one cannot be started its share runs
// on the caller's thread, and an exception thrown by a task reaches the caller
// after every thread has stopped.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace nolvex::support {

// How many threads a road may use at once, the caller's among them: the cores
// less one, at most four, so that a long text does not take the machine.
inline unsigned helper_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

// Calls task(i) for each i below n, on up to `threads` threads.
template <class Task>
void run_in_parallel(std::size_t n, unsigned threads, Task&& task) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&]() noexcept {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> started;
  try {
    for (std::size_t t = 1; t < std::min<std::size_t>(n, threads); ++t) started.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : started) t.join();
  if (failure) std::rethrow_exception(failure);
}

// A few threads kept for a whole call, so that a road with many parallel
// steps wakes them for each step instead of starting them anew. The caller
// takes tasks too, and waits only for tasks a helper has begun: a helper
// that is scheduled late finds them all taken and sleeps again. Helpers
// sleep between steps, so they cost nothing while the caller works alone.
class Helpers {
 public:
  // `threads` counts the caller's; with one, every task runs on the caller.
  explicit Helpers(unsigned threads);
  ~Helpers();
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  // The caller's thread and the helpers that could be started.
  [[nodiscard]] unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // Calls task(i) for each i below n, on the caller's thread and the
  // helpers; returns when all are done, then rethrows the first exception.
  template <class Task>
  void run(std::size_t n, Task&& task) {
    using Fn = std::remove_reference_t<Task>;
    Job job([](void* t, std::size_t i) { (*static_cast<Fn*>(t))(i); },
            const_cast<void*>(static_cast<const void*>(std::addressof(task))), n);
    const bool shared = n > 1 && !helpers_.empty();
    if (shared) post(job);
    job.drain();
    if (shared) retire();
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  struct Job {
    Job(void (*c)(void*, std::size_t), void* t, std::size_t count) : call(c), task(t), n(count) {}
    void (*call)(void*, std::size_t);
    void* task;
    std::size_t n;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    void drain() noexcept;
  };
  void post(Job& job);
  void retire();
  void serve();

  std::mutex lock_;
  std::condition_variable wake_;  // a job is posted, or the helpers must stop
  std::condition_variable idle_;  // the last helper left the job
  Job* job_ = nullptr;
  std::uint64_t posted_ = 0;      // jobs posted so far, so no helper takes one twice
  unsigned inside_ = 0;           // helpers working on job_
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace nolvex::support
