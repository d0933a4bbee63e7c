// What each platform's runner gives the shared end-to-end cases: telgen run
// in a directory, and a file held open without sharing by another opener.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace telgen::testing {

// telgen's exit status after a run in `directory`, which is the current one
// for the run only; nothing when it did not start or end normally.
std::optional<int> RunTelgen(const std::filesystem::path& directory);

// Holds `path` open, sharing nothing, for as long as the object lives; null
// when it could not.
std::shared_ptr<void> HoldUnshared(const std::filesystem::path& path);

}  // namespace telgen::testing
