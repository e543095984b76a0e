#pragma once
// Bounds for tests that time a run of the tool: tight from below (a deadline is never cut
// short) and loose from above, by what this machine takes now to start and end the program,
// so that a busy machine or an emulator's slow start is not taken for a fault of the tool.

#include <functional>

#include "tests/support/runner.hpp"

namespace test_support {

/// The fastest and the slowest of a few runs that only start and end the program.
struct StartCost {
  double fastest = 0;
  double slowest = 0;
};

/// Times `idle_run` a few times (one after the other, as the machine is now).
StartCost measure_start_cost(const std::function<RunResult()>& idle_run);

/// The tool's own: `dulma-api help` as run_tool runs it (prefix and launcher included).
StartCost tool_start_cost();

/// A run that had to end at a deadline of `limit` seconds: not before it, and not later than
/// the deadline plus a few starts of the program.
void expect_ended_at_deadline(const RunResult& result, double limit, const StartCost& cost);

/// A run that must not have waited for a deadline of `wait` seconds: it took less than the
/// wait plus the fastest start, which a run that waited cannot.
void expect_did_not_wait(const RunResult& result, double wait, const StartCost& cost);

}  // namespace test_support
