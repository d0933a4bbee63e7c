// telgen as it runs, but with no records in either file.
#include "generator/directory_files.h"
#include "runtime/program.h"

namespace {

constexpr telgen::Literal kFirstFile{"telephone.txt"};
constexpr telgen::Literal kSecondFile{"telephon2.txt"};

std::uint32_t WriteEmptyFiles(win32::HMODULE, std::uint32_t, const char*, std::uint32_t) {
  telgen::ErrorSlot slot;
  telgen::WriteDirectoryFile(telgen::CopyLiteral(kFirstFile, slot), slot, 0);
  telgen::WriteDirectoryFile(telgen::CopyLiteral(kSecondFile, slot), slot, 0);
  return slot.first;
}

}  // namespace

int main() {
  telgen::ProgramEntry(WriteEmptyFiles);
}
