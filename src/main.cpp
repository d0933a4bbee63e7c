// The process entry: everything happens in ProgramEntry.
#include "generator/directory_files.h"
#include "runtime/program.h"

int main() { telgen::ProgramEntry(telgen::GenerateDirectoryFiles); }
