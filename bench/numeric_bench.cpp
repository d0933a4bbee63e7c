// ns per call of the number text and the random integers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "numeric/number_text.h"
#include "numeric/random.h"
#include "runtime/program.h"

namespace telgen {
namespace {

// The generator's numbers: 1 to 9999, converted from 32-bit integers.
void FormatNumberOfIntegers(benchmark::State& state) {
  ErrorSlot slot;
  std::int32_t i = 1;
  for (auto _ : state) {
    TextValue text = FormatNumber(IntegerToReal(i), slot);
    benchmark::DoNotOptimize(text.data());
    if (++i > 9999) i = 1;
  }
}
BENCHMARK(FormatNumberOfIntegers);

// One digit count at a time, to show what the length costs.
void FormatNumberOfDigitCount(benchmark::State& state) {
  ErrorSlot slot;
  const auto digits = static_cast<std::int32_t>(state.range(0));
  std::int32_t low = 1;
  for (std::int32_t d = 1; d < digits; ++d) low *= 10;
  std::int32_t i = low;
  for (auto _ : state) {
    TextValue text = FormatNumber(IntegerToReal(i), slot);
    benchmark::DoNotOptimize(text.data());
    if (++i >= low * 10) i = low;
  }
}
BENCHMARK(FormatNumberOfDigitCount)->DenseRange(1, 4);

// Finite extended values of every exponent and significand.
void FormatNumberOfRandomValues(benchmark::State& state) {
  std::mt19937_64 random(42);
  std::vector<Extended> values(4096);
  for (Extended& v : values) {
    const auto exponent = static_cast<std::uint16_t>(1 + random() % 0x7FFE);
    const auto sign = static_cast<std::uint16_t>(random() & Extended::kSignBit);
    v = Extended::FromBits(sign | exponent, random() | Extended::kLeadingBit);
  }
  ErrorSlot slot;
  std::size_t i = 0;
  for (auto _ : state) {
    TextValue text = FormatNumber(values[i], slot);
    benchmark::DoNotOptimize(text.data());
    i = (i + 1) % values.size();
  }
}
BENCHMARK(FormatNumberOfRandomValues);

void RandomInRangeOfTheGenerator(benchmark::State& state) {
  ResetRuntimeData();
  for (auto _ : state) benchmark::DoNotOptimize(RandomInRange(9999, 1000));
}
BENCHMARK(RandomInRangeOfTheGenerator);

}  // namespace
}  // namespace telgen

BENCHMARK_MAIN();
