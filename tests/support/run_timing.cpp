#include "tests/support/run_timing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_support {

StartCost measure_start_cost(const std::function<RunResult()>& idle_run) {
  StartCost cost{1e9, 0};
  for (int i = 0; i < 3; ++i) {
    const double seconds = idle_run().seconds;
    cost.fastest = std::min(cost.fastest, seconds);
    cost.slowest = std::max(cost.slowest, seconds);
  }
  return cost;
}

StartCost tool_start_cost() {
  return measure_start_cost([] {
    RunOptions options;
    options.args = {"help"};
    return run_tool(options);
  });
}

void expect_ended_at_deadline(const RunResult& result, double limit, const StartCost& cost) {
  // The wait is part of the run, whose clock starts before the program does; a little is
  // allowed for a timer of the system that fires a tick early.
  EXPECT_GE(result.seconds, limit - 0.05);
  EXPECT_LT(result.seconds, limit + 0.5 + 4 * cost.slowest)
      << "a start and end of the program take " << cost.fastest << " to " << cost.slowest
      << " s here now";
}

void expect_did_not_wait(const RunResult& result, double wait, const StartCost& cost) {
  EXPECT_LT(result.seconds, wait + cost.fastest)
      << "a start and end of the program take " << cost.fastest << " to " << cost.slowest
      << " s here now";
}

}  // namespace test_support
