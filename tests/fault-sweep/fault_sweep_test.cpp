// Fails every fault point of a whole run in turn (or, by default, a sample of
// every kind of call at the ends and the middle of both files) and checks the
// run time's promise each time: the failure is recorded and is the exit
// status, the run goes on, nothing leaks, no lock stays held, the random
// sequence is untouched, and every byte not disturbed comes out exact.
#include "fault-sweep/fault_sweep.h"

#include <gtest/gtest.h>

#include "support/expected_files.h"
#include "support/watchdog.h"

namespace telgen::testing {
namespace {

#ifndef TELGEN_FULL_SWEEP
#define TELGEN_FULL_SWEEP 0
#endif
constexpr int kShards = TELGEN_FULL_SWEEP ? 64 : 8;

const RunResult& Clean() {
  static const RunResult clean = RunWithFault(std::nullopt, StartingFiles::None);
  return clean;
}

const std::vector<Fault>& Points() {
  static const std::vector<Fault> points = FaultPoints(Clean(), TELGEN_FULL_SWEEP != 0);
  return points;
}

TEST(FaultSweep, TheCleanRunIsExactAndCountsTheFaultPoints) {
  const RunResult& clean = Clean();
  EXPECT_EQ(clean.status, 0u);
  EXPECT_TRUE(clean.files[0] == testing::Expected().first);
  EXPECT_TRUE(clean.files[1] == testing::Expected().second);
  EXPECT_EQ(clean.calls[static_cast<std::size_t>(Service::WriteFile)], 10000u);
  EXPECT_EQ(clean.liveTexts, 0);
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < telgen::testing::kServiceCount; ++s) {
    if (telgen::testing::CanFail(static_cast<Service>(s))) total += clean.calls[s];
  }
  RecordProperty("fault_points", std::to_string(total));
  RecordProperty("runs", std::to_string(Points().size()));
  std::printf("fault points of a run: %llu; runs in this sweep: %zu per start\n",
              static_cast<unsigned long long>(total), Points().size());
}

class FaultSweepShard : public ::testing::TestWithParam<int> {};

TEST_P(FaultSweepShard, EveryFaultPointBehaves) {
  const std::vector<Fault>& points = Points();
  int failures = 0;
  const std::vector<StartingFiles> starts =
      TELGEN_FULL_SWEEP ? std::vector{StartingFiles::None}
                        : std::vector{StartingFiles::None, StartingFiles::Stale};
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < points.size(); i += kShards) {
    for (const StartingFiles start : starts) {
      // A shard is many runs and may take long; one run that takes long hung.
      testing::ArmWatchdog(std::string("FaultSweepShard/") + std::to_string(GetParam()) +
                               ", the run with " + Describe(points[i]) +
                               (start == StartingFiles::Stale ? " over stale files" : ""),
                           testing::HangSeconds());
      const RunResult run = RunWithFault(points[i], start);
      const std::string problems = CheckRun(points[i], start, Clean(), run);
      if (!problems.empty()) {
        ADD_FAILURE() << Describe(points[i])
                      << (start == StartingFiles::Stale ? " over stale files" : "") << ": "
                      << problems;
        if (++failures >= 20) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSweepShard, ::testing::Range(0, kShards));

}  // namespace
}  // namespace telgen::testing
