#include "support/parallel.hpp"

#include <new>

namespace nolvex::support {

Helpers::Helpers(unsigned threads) {
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

Helpers::~Helpers() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void Helpers::Job::drain() noexcept {
  for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
    try {
      call(task, i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  }
}

void Helpers::post(Job& job) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    job_ = &job;
    ++posted_;
  }
  wake_.notify_all();
}

// No helper enters the job once it is withdrawn, and those inside finish the
// tasks they took before they leave, so when none is left all are done.
void Helpers::retire() {
  std::unique_lock<std::mutex> hold(lock_);
  job_ = nullptr;
  idle_.wait(hold, [&] { return inside_ == 0; });
}

void Helpers::serve() {
  std::uint64_t taken = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return stop_ || (job_ != nullptr && posted_ != taken); });
    if (stop_) return;
    taken = posted_;
    Job* job = job_;
    ++inside_;
    hold.unlock();
    job->drain();
    hold.lock();
    if (--inside_ == 0) idle_.notify_one();
  }
}

}  // namespace nolvex::support
