// Cuts a hang short and names it: a test that stops making progress (a lock
// left held, a wait for an event that never comes) would otherwise spin
// until CTest's own limit, which names only the whole program, or a share of
// its cases.
#pragma once

#include <chrono>
#include <string>

namespace telgen::testing {

// How long one case, or one whole run of a loop of runs, may take before it
// counts as a hang: TELGEN_HANG_SECONDS where that is a positive number, or
// 45, which every case of every suite stays far below.
int HangSeconds();

// From now on, `what` must end, or the watchdog be armed again or disarmed,
// within `limit`; otherwise the process says that `what` hung, on the
// standard error, and ends with kHangStatus. Every case of every test program
// is watched this way from its start (tests/support/watchdog.cpp); a case
// that loops over whole runs arms it again for each, naming the run.
void ArmWatchdog(const std::string& what, std::chrono::milliseconds limit);
inline void ArmWatchdog(const std::string& what, int seconds) {
  ArmWatchdog(what, std::chrono::seconds(seconds));
}
// The same for the GoogleTest case suite.name and HangSeconds(): how every
// case is watched.
void ArmWatchdogForCase(const char* suite, const char* name);
void DisarmWatchdog();
// What the watchdog watches now; empty when it is disarmed.
std::string Watched();

inline constexpr int kHangStatus = 124;  // as timeout(1) ends

}  // namespace telgen::testing
