#include "support/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using nolvex::support::Helpers;

// Many short steps one after another, as a road's batches come: every task
// of every step runs exactly once and is done when run returns, whatever
// number of threads and tasks, and however late a helper wakes.
TEST(Helpers, EveryTaskOfEveryStepRunsOnceBeforeRunReturns) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    Helpers helpers(threads);
    EXPECT_GE(helpers.threads(), 1u);
    EXPECT_LE(helpers.threads(), threads);
    for (std::size_t step = 0; step < 300; ++step) {
      const std::size_t n = step % 7;  // none, one, fewer and more than the threads
      std::vector<std::atomic<int>> runs(n);
      helpers.run(n, [&](std::size_t i) {
        if (step % 50 == 0) std::this_thread::yield();
        runs[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " " << step << " " << i;
    }
  }
}

// The tasks of one step run side by side when helpers are there: a task
// that waits for another to start ends only if someone else takes it.
TEST(Helpers, TasksOfAStepShareTheThreads) {
  Helpers helpers(2);
  if (helpers.threads() < 2) GTEST_SKIP() << "no helper thread could be started";
  std::atomic<int> started{0};
  helpers.run(2, [&](std::size_t) {
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
  });
  EXPECT_EQ(started.load(), 2);
}

// A failing task does not stop the others; the caller gets the first
// failure once all are done, and the helpers serve the next step.
TEST(Helpers, AFailureReachesTheCallerAfterEveryTask) {
  Helpers helpers(3);
  std::atomic<int> done{0};
  EXPECT_THROW(helpers.run(20,
                           [&](std::size_t i) {
                             done.fetch_add(1);
                             if (i % 5 == 3) throw std::runtime_error("task failed");
                           }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 20);
  done = 0;
  helpers.run(20, [&](std::size_t) { done.fetch_add(1); });
  EXPECT_EQ(done.load(), 20);
}

}  // namespace
