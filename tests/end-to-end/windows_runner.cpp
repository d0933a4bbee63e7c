// The runner of the end-to-end cases on Windows (or under Wine): telgen.exe
// started as any program starts it.
#include <process.h>
#include <share.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "end-to-end/runner.h"
#include "support/files.h"

namespace telgen::testing {

namespace fs = std::filesystem;

std::optional<int> RunTelgen(const fs::path& directory) {
  const CurrentDirectory current(directory);  // the child inherits it
  const auto status = _spawnl(_P_WAIT, TELGEN_EXECUTABLE, "telgen.exe", nullptr);
  if (status == -1) return std::nullopt;
  return static_cast<int>(status);
}

std::shared_ptr<void> HoldUnshared(const fs::path& path) {
  std::FILE* holder = _fsopen(path.string().c_str(), "rb+", _SH_DENYRW);
  if (holder == nullptr) return nullptr;
  return std::shared_ptr<void>(holder,
                               [](void* file) { std::fclose(static_cast<std::FILE*>(file)); });
}

std::vector<FirstFileCase> PlatformFirstFileCases() {
  return {};
}

}  // namespace telgen::testing
