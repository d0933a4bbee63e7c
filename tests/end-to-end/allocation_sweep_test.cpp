// Every heap allocation that a dynamically linked telgen makes from main on,
// made to fail in turn by a preloaded library: once alone, and once with every
// later one. Whatever fails, the run ends by itself with a status it
// documents, never by a signal, and leaves files that the failure explains.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_files.h"
#include "support/process.h"
#include "support/program.h"

namespace telgen::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAllocationFaults = ALLOCATION_FAULTS;

struct Outcome {
  std::optional<int> status;  // none when a signal ended it or it did not end
  std::optional<std::string> files[2];
  std::size_t entries = 0;  // everything in the directory afterwards
};

Outcome RunTelgen(std::vector<std::string> environment) {
  TemporaryDirectory dir;
  environment.emplace_back(std::string("LD_PRELOAD=") + kAllocationFaults);
  Outcome outcome;
  outcome.status = RunIn(dir.path(), {TELGEN_EXECUTABLE},
                         {.timeout = std::chrono::seconds(60), .environment = environment});
  for (int pass = 0; pass < 2; ++pass) outcome.files[pass] = ReadBytes(dir / kFileNames[pass]);
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++outcome.entries;
  return outcome;
}

// How many lines of `exact` are missing from `actual`, when `actual` is made
// of whole lines of `exact` in their order; none otherwise.
std::optional<std::size_t> MissingLines(const std::string& actual, const std::string& exact) {
  std::size_t missing = 0;
  std::size_t at = 0;  // in exact
  for (std::size_t start = 0; start < actual.size();) {
    const std::size_t end = actual.find("\r\n", start);
    if (end == std::string::npos) return std::nullopt;
    const std::string_view line(actual.data() + start, end + 2 - start);
    for (;;) {
      if (at >= exact.size()) return std::nullopt;
      const std::size_t next = exact.find("\r\n", at) + 2;
      const bool same = std::string_view(exact.data() + at, next - at) == line;
      at = next;
      if (same) break;
      ++missing;
    }
    start = end + 2;
  }
  for (; at < exact.size(); at = exact.find("\r\n", at) + 2) ++missing;
  return missing;
}

// Empty when the outcome is one the failure can explain; otherwise what is
// wrong with it.
std::string Judge(const Outcome& run, bool onward) {
  if (!run.status) return "ended by a signal or did not end";
  const int status = *run.status;
  if (status != 0 && status != 7 && status != 255) return "exit status " + std::to_string(status);
  const std::size_t present = std::size_t{run.files[0].has_value()} + run.files[1].has_value();
  if (run.entries != present) return "a file other than the two was left";
  if (status == 255) return present == 0 ? "" : "start-up failed, yet a file was made";
  // A file that could not be opened is absent, or empty when the opening had
  // made or emptied it; otherwise whole records are left out, never a part.
  std::size_t defects = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const std::optional<std::string>& file = run.files[pass];
    const std::string& exact = pass == 0 ? Expected().first : Expected().second;
    if (!file || file->empty()) {
      ++defects;
      continue;
    }
    const std::optional<std::size_t> missing = MissingLines(*file, exact);
    if (!missing)
      return std::string(kFileNames[pass]) + " holds more than whole records of its own";
    defects += *missing;
  }
  if (status == 0) return defects == 0 ? "" : "status 0, yet the files are not whole";
  if (defects == 0) return "status 7, yet both files are whole";
  if (!onward && defects > 1) return "one failed allocation cost more than one record or file";
  return "";
}

std::size_t CleanRunAllocations() {
  TemporaryDirectory counts;
  const fs::path countFile = counts / "count";
  const Outcome clean = RunTelgen({"TELGEN_ALLOCATION_COUNT=" + countFile.string()});
  EXPECT_EQ(clean.status, 0);
  EXPECT_TRUE(clean.files[0] == Expected().first);
  EXPECT_TRUE(clean.files[1] == Expected().second);
  const std::optional<std::string> count = ReadBytes(countFile);
  return count ? std::stoul(*count) : 0;
}

TEST(AllocationSweep, EveryFailedAllocationEndsTheRunWithADocumentedStatus) {
  const std::size_t total = CleanRunAllocations();
  ASSERT_GT(total, 0u) << "the preloaded library counted nothing";
  // One past the last fails nothing: the count covers the whole run.
  for (std::size_t n = 1; n <= total + 1; ++n) {
    for (const bool onward : {false, true}) {
      const Outcome run = RunTelgen({"TELGEN_FAIL_ALLOCATION=" + std::to_string(n),
                                     onward ? "TELGEN_FAIL_ONWARD=1" : "TELGEN_FAIL_ONWARD=0"});
      EXPECT_EQ(Judge(run, onward), "")
          << "allocation " << n << " of " << total << (onward ? " and every later one" : " alone");
      if (n == total + 1) {
        EXPECT_EQ(run.status, 0);
      }
    }
  }
}

}  // namespace
}  // namespace telgen::testing
