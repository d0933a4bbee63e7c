// What each platform's runner gives the shared end-to-end cases: telgen run
// in a directory, a file held open without sharing by another opener, and
// the things only that platform can put in the first file's place.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace telgen::testing {

// telgen's exit status after a run in `directory`, which is the current one
// for the run only; nothing when it did not start or end normally.
std::optional<int> RunTelgen(const std::filesystem::path& directory);

// Holds `path` open, sharing nothing, for as long as the object lives; null
// when it could not.
std::shared_ptr<void> HoldUnshared(const std::filesystem::path& path);

// Something in the first file's place that the run cannot write: the run
// still writes the second file exactly and ends with `status`.
struct FirstFileCase {
  const char* what;
  std::function<void(const std::filesystem::path&)> prepare;  // in the run's directory
  int status;
  std::optional<std::string> firstAfter;  // what telephone.txt then holds, where it is a file
  bool directoryAfter = false;            // telephone.txt is still a directory
};
std::vector<FirstFileCase> PlatformFirstFileCases();

}  // namespace telgen::testing
