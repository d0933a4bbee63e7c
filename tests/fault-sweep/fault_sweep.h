// The fault sweep: the whole program run against an in-memory file store with
// one platform call made to fail, for every fault point in turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/fault_injector.h"

namespace telgen::testing {

// What the memory store holds before a run.
enum class StartingFiles : std::uint8_t {
  None,   // neither file exists
  Stale,  // both exist, longer than what the run writes
};

struct RunResult {
  std::uint32_t status = 0;
  std::optional<std::string> files[2];
  std::int64_t liveTexts = 0;
  std::int64_t liveGlobals = 0;
  std::int64_t openHandles = 0;
  std::size_t storeHandles = 0;
  bool reachedMain = false;
  bool tableEmptyAtReturn = false;
  std::uint32_t locksAtReturn = 0;
  std::uint32_t randomAtReturn = 0;
  std::uint64_t injected = 0;
  std::uint64_t calls[telgen::testing::kServiceCount] = {};
};

RunResult RunWithFault(const std::optional<Fault>& fault, StartingFiles start);

// Every fault point of a run, from the calls of a clean one; or a sample of
// them: every call made outside the record loops, and each call of a record
// at records 1, 2, the middle, the last but one and the last of each file.
std::vector<Fault> FaultPoints(const RunResult& clean, bool everyCall);

// Empty when the run behaved as it must with `fault`; otherwise what went
// wrong.
std::string CheckRun(const Fault& fault, StartingFiles start, const RunResult& clean,
                     const RunResult& run);

std::string Describe(const Fault& fault);

}  // namespace telgen::testing
