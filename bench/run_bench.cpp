// The record loop of one pass, over far more records than a run writes, into
// the in-memory store's /dev/null: the time per record, and the process's
// peak and current resident set before and after each size. The loop keeps
// nothing from one record to the next, so neither grows with the count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generator/directory_files.h"
#include "runtime/program.h"
#include "testing/memory_store.h"

namespace telgen {
namespace {

constexpr Literal kDevice{"/dev/null"};

// A "Vm…:" line of /proc/self/status, in KiB: VmHWM the peak resident set,
// VmRSS the current one.
double StatusKiB(const char* field) {
  double kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, field, length) == 0) {
        kib = std::strtod(line + length, nullptr);
        break;
      }
    }
    std::fclose(status);
  }
  return kib;
}

void RecordLoop(benchmark::State& state) {
  const auto records = static_cast<std::int32_t>(state.range(0));
  telgen::testing::MemoryStore files;
  ResetRuntimeData();
  const double peakBefore = StatusKiB("VmHWM:");
  const double residentBefore = StatusKiB("VmRSS:");
  ErrorSlot slot;
  for (auto _ : state) {
    WriteDirectoryFile(CopyLiteral(kDevice, slot), slot, records);
  }
  if (slot.first != 0) state.SkipWithError("a pass recorded an error");
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["peak_kib_before"] = peakBefore;
  state.counters["peak_kib_after"] = StatusKiB("VmHWM:");
  state.counters["rss_kib_before"] = residentBefore;
  state.counters["rss_kib_after"] = StatusKiB("VmRSS:");
}
// A fixed few passes per size: the store keeps an entry for every handle it
// has opened, one per pass, which thousands of short passes would show.
BENCHMARK(RecordLoop)
    ->Arg(kRecordsPerFile)
    ->Arg(25'000)
    ->Arg(250'000)
    ->Arg(2'500'000)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telgen

BENCHMARK_MAIN();
