// Started by windows_process_test with a STARTUPINFO of its choice: the run
// time starts as telgen's does and the main procedure ends the process with
// the show-window value it was handed.
#include <cstdint>

#include "runtime/program.h"

namespace {

std::uint32_t Main(win32::HMODULE, std::uint32_t, const char*, std::uint32_t showWindow) {
  return showWindow;
}

}  // namespace

int main() {
  telgen::ProgramEntry(Main);
}
