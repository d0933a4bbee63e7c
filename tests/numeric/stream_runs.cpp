/*
 * Runs one stream from its seed, drawing each sample, evaluating it and folding the outcome into a
 * digest in draw order. Each run starts its own Source from the same seed, so sample i has the
 * same operands in both.
 */
#include "numeric/stream_runs.h"

#include <cstddef>
#include <utility>

namespace telgen::streams {

SoftwareRun RunSoftware(Stream stream) {
  SoftwareRun run;
  Source source(Seed(stream));
  Digest digest;
  for (int i = 0; i < kStreamSamples; ++i) {
    const Operands o = Draw(stream, source);
    Outcome mine = Evaluate<Software>(stream, o);
    digest.Add(mine);
    if (static_cast<std::size_t>(i) < kReferenceRows) {
      run.operands[static_cast<std::size_t>(i)] = o;
      // The move may empty the outcome, so the digest takes it first.
      run.first[static_cast<std::size_t>(i)] = std::move(mine);
    }
  }
  run.digest = digest.value();
  return run;
}

#if defined(TELGEN_HAVE_X87)

X87Run RunAgainstX87(Stream stream, int kept) {
  X87Run run;
  Source source(Seed(stream));
  Digest digest;
  for (int i = 0; i < kStreamSamples; ++i) {
    const Operands o = Draw(stream, source);
    Outcome mine = Evaluate<Software>(stream, o);
    Outcome host = Evaluate<x87::Arithmetic>(stream, o);
    // Every difference counts, but only the first `kept` are stored.
    if (mine != host && ++run.mismatches <= kept) run.kept.push_back({o, mine, host});
    digest.Add(host);
    if (static_cast<std::size_t>(i) < kReferenceRows) {
      run.first[static_cast<std::size_t>(i)] = std::move(host);
    }
  }
  run.digest = digest.value();
  return run;
}

#endif

}  // namespace telgen::streams
