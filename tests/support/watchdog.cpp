// The watchdog of tests/support/watchdog.h: linked into every test program,
// with the GoogleTest listener that arms it for every case
// (watchdog_listener.cpp).
#include "support/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

namespace telgen::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: the thread may still wait on it while the process exits.
struct State {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool armed = false;
  std::string what;
  std::chrono::milliseconds limit{0};
  Clock::time_point deadline;
};
State& Shared() {
  static State* const state = new State;
  return *state;
}

[[noreturn]] void Watch() {
  State& state = Shared();
  std::unique_lock<std::mutex> held(state.lock);
  for (;;) {
    if (!state.armed) {
      state.changed.wait(held);
    } else if (state.changed.wait_until(held, state.deadline) == std::cv_status::timeout &&
               state.armed && Clock::now() >= state.deadline) {
      const long long ms = state.limit.count();
      if (ms % 1000 == 0) {
        std::fprintf(stderr, "\nwatchdog: %s ran for more than %lld s: a hang, ended here\n",
                     state.what.c_str(), ms / 1000);
      } else {
        std::fprintf(stderr, "\nwatchdog: %s ran for more than %lld ms: a hang, ended here\n",
                     state.what.c_str(), ms);
      }
      std::fflush(stderr);
      std::_Exit(kHangStatus);
    }
  }
}

// The thread takes no signal meant for the process, which the tests send
// themselves to interrupt a call or end a child.
void Start() {
#ifndef _WIN32
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
  std::thread(Watch).detach();
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

}  // namespace

int HangSeconds() {
  if (const char* text = std::getenv("TELGEN_HANG_SECONDS")) {
    const int seconds = std::atoi(text);
    if (seconds > 0) return seconds;
  }
  return 45;
}

void ArmWatchdog(const std::string& what, std::chrono::milliseconds limit) {
  State& state = Shared();
  const std::lock_guard<std::mutex> held(state.lock);
  if (!state.started) {
    Start();
    state.started = true;
  }
  state.armed = true;
  state.what = what;
  state.limit = limit;
  state.deadline = Clock::now() + limit;
  state.changed.notify_all();
}

void ArmWatchdogForCase(const char* suite, const char* name) {
  ArmWatchdog(std::string(suite) + "." + name, HangSeconds());
}

void DisarmWatchdog() {
  State& state = Shared();
  const std::lock_guard<std::mutex> held(state.lock);
  state.armed = false;
  state.changed.notify_all();
}

std::string Watched() {
  State& state = Shared();
  const std::lock_guard<std::mutex> held(state.lock);
  return state.armed ? state.what : std::string();
}

}  // namespace telgen::testing
