// The process entry: everything happens in ProgramEntry.
#include "generator/directory_files.h"
#include "runtime/program.h"

#ifdef _WIN32
// A GUI-subsystem program starts here and opens no window. ProgramEntry asks
// the system itself for the command line and the show-window value.
extern "C" int __stdcall WinMain(struct HINSTANCE__*, struct HINSTANCE__*, char*, int) {
  telgen::ProgramEntry(telgen::GenerateDirectoryFiles);
}
#else
int main() {
  telgen::ProgramEntry(telgen::GenerateDirectoryFiles);
}
#endif
