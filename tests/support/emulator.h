// How a test starts a program of the build: through the emulator that runs
// the build's programs on this host, or by itself where the host runs them.
// TELGEN_EMULATOR is that emulator's command as string literals, none where
// the host needs no emulator.
#pragma once

#include <string>
#include <vector>

namespace telgen::testing {

inline const std::vector<std::string>& Emulator() {
  static const std::vector<std::string> command = {TELGEN_EMULATOR};
  return command;
}

// What to execute: the file `path` with the argument vector `argv`.
struct ProgramCall {
  std::string path;
  std::vector<std::string> argv;
};

// Runs `program` so that it sees `argv` as its arguments, argv[0] (its name)
// included. The emulator is qemu-user, whose -0 sets the name the program
// sees; it would see its path otherwise.
inline ProgramCall CallProgram(const std::string& program, const std::vector<std::string>& argv) {
  if (Emulator().empty()) return {program, argv};
  ProgramCall call{Emulator().front(), Emulator()};
  if (!argv.empty()) call.argv.insert(call.argv.end(), {"-0", argv.front()});
  call.argv.push_back(program);
  if (!argv.empty()) call.argv.insert(call.argv.end(), argv.begin() + 1, argv.end());
  return call;
}

// The command line that runs `program` under its own path with no arguments.
inline std::vector<std::string> ProgramCommand(const std::string& program) {
  std::vector<std::string> command = Emulator();
  command.push_back(program);
  return command;
}

}  // namespace telgen::testing
