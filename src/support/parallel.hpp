// Work spread over a few threads for the roads that read very long texts.
// Threads are a help, never a need: where one cannot be started its share runs
// on the caller's thread, and an exception thrown by a task reaches the caller
// after every thread has stopped.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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

}  // namespace nolvex::support
